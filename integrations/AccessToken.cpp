/*
 * Turns the token pair into a keyed archive and back. archive builds the property list with
 * libplist: a $top dictionary whose root is UID 1, and an $objects array holding $null, the token
 * dictionary, the two texts and the class description, each reference being a UID into that array.
 * It then writes the list in binary form. unarchive reads the bytes through PropertyList::read and
 * follows the same references back with objectAt, giving nothing when the archiver, class name or
 * value types differ.
 */
#include "integrations/AccessToken.h"

#include "platform/defaults/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>

namespace tidewell {

namespace {

const QString uidKey = QStringLiteral("CF$UID");

std::optional<qint64> uidOf(const QVariant& value) {
  const QVariantMap map = value.toMap();
  // A reference is a map with exactly this key; a bare number, or a map with any other key, is not
  // one.
  if (map.size() != 1 || !map.contains(uidKey)) return std::nullopt;
  return map.value(uidKey).toLongLong();
}

QVariant objectAt(const QVariantList& objects, const QVariant& reference) {
  const std::optional<qint64> index = uidOf(reference);
  // Index 0 holds "$null", and indices past the end fall outside the array, so both give an empty
  // value; the caller's later checks then turn that into no token.
  if (!index || *index <= 0 || *index >= objects.size()) return {};
  return objects.at(*index);
}

plist_t text(const QString& value) {
  return plist_new_string(value.toUtf8().constData());
}

}  // namespace

QByteArray AccessToken::archive() const {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "$version", plist_new_uint(100000));
  plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "root", plist_new_uid(1));
  plist_dict_set_item(root, "$top", top);

  plist_t objects = plist_new_array();
  plist_array_append_item(objects, plist_new_string("$null"));
  plist_t token = plist_new_dict();
  // These are indices into $objects: 2 and 3 are the two texts appended next, and 4 is the class
  // description appended after them. The order of the appends must keep these numbers.
  plist_dict_set_item(token, "$class", plist_new_uid(4));
  plist_dict_set_item(token, accessTokenKey.toUtf8().constData(), plist_new_uid(2));
  plist_dict_set_item(token, accessTokenSecretKey.toUtf8().constData(), plist_new_uid(3));
  plist_array_append_item(objects, token);
  plist_array_append_item(objects, text(accessToken_));
  plist_array_append_item(objects, text(accessTokenSecret_));
  plist_t classInfo = plist_new_dict();
  plist_dict_set_item(classInfo, "$classname", text(archiveClassName));
  plist_t classes = plist_new_array();
  plist_array_append_item(classes, text(archiveClassName));
  plist_array_append_item(classes, plist_new_string("NSObject"));
  plist_dict_set_item(classInfo, "$classes", classes);
  plist_array_append_item(objects, classInfo);
  plist_dict_set_item(root, "$objects", objects);

  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  // When plist_to_bin gives no bytes the result is empty, and AccessTokenManager::save treats an
  // empty archive as failure.
  QByteArray result(bytes, bytes ? qsizetype(length) : 0);
  std::free(bytes);
  return result;
}

std::optional<AccessToken> AccessToken::unarchive(const QByteArray& bytes) {
  const QVariantMap archive = PropertyList::read(bytes).toMap();
  if (archive.value(QStringLiteral("$archiver")).toString() != QStringLiteral("NSKeyedArchiver"))
    return std::nullopt;
  const QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
  const QVariantMap root =
      objectAt(objects, archive.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"))).toMap();
  const QVariantMap classInfo = objectAt(objects, root.value(QStringLiteral("$class"))).toMap();
  if (classInfo.value(QStringLiteral("$classname")).toString() != archiveClassName) return std::nullopt;
  const QVariant token = objectAt(objects, root.value(accessTokenKey));
  const QVariant secret = objectAt(objects, root.value(accessTokenSecretKey));
  // Both references must lead to texts. One that points at a dictionary, such as the class
  // description, fails here.
  if (token.typeId() != QMetaType::QString || secret.typeId() != QMetaType::QString) return std::nullopt;
  return AccessToken(token.toString(), secret.toString());
}

}  // namespace tidewell
