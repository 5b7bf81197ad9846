/*
 * Converts between QVariant trees and libplist node trees, and through libplist between those
 * trees and XML or binary property-list bytes. Writing walks the variant recursively into owned
 * nodes and returns a null node at the first value it cannot carry, so one bad leaf empties the
 * whole result. Reading walks the parsed tree back into plain Qt containers and fails the same way
 * on any node it does not know. Both directions count depth from the root and stop past
 * kMaximumDepth.
 */
#include "platform/defaults/PropertyList.h"

#include <QDateTime>
#include <QStringList>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace tidewell {

namespace {

// Seconds between the Unix epoch and 2001-01-01 UTC, where property-list dates count from.
constexpr qint64 kReferenceDateOffset = 978307200;

// Deeper trees than this are refused rather than risking the stack on a hostile file.
constexpr int kMaximumDepth = 512;

// The key of the one-entry dictionary a UID node reads as; writing has no UID case, so such a
// dictionary is written back as an ordinary dict.
const QString kUidKey = QStringLiteral("CF$UID");

// Frees a whole subtree; once a child is appended with release(), its parent owns it, so this
// deleter frees only a root.
struct NodeDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct MallocDeleter {
  void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Malloced = std::unique_ptr<T, MallocDeleter>;

Node toNode(const QVariant& value, int depth);

// Children are converted at depth + 1; a null child drops the partly built array, whose deleter
// frees the items already appended.
Node arrayNode(const QVariantList& items, int depth) {
  Node array(plist_new_array());
  for (const QVariant& item : items) {
    Node child = toNode(item, depth + 1);
    if (!child) return nullptr;
    plist_array_append_item(array.get(), child.release());
  }
  return array;
}

template <typename Map>
Node dictNode(const Map& entries, int depth) {
  Node dict(plist_new_dict());
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
    Node child = toNode(it.value(), depth + 1);
    if (!child) return nullptr;
    plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
  }
  return dict;
}

Node dateNode(const QDateTime& date) {
  if (!date.isValid()) return nullptr;
  // Shifts to the 2001 reference and splits into whole seconds rounded down plus a non-negative
  // microsecond remainder; for 2001-01-01 00:00:01.250 UTC, milliseconds is 1250, seconds 1 and
  // microseconds 250000.
  const qint64 milliseconds = date.toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
  const qint64 seconds = milliseconds >= 0 ? milliseconds / 1000 : -((-milliseconds + 999) / 1000);
  const qint64 microseconds = (milliseconds - seconds * 1000) * 1000;
  // libplist takes a 32-bit second count, so a date beyond that range gives a null node rather
  // than a wrapped value.
  if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
    return nullptr;
  return Node(plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(microseconds)));
}

Node toNode(const QVariant& value, int depth) {
  if (depth > kMaximumDepth) return nullptr;
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return Node(plist_new_bool(value.toBool()));
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
      // Every signed and narrower type goes through a 64-bit cast; a negative number keeps its
      // two's-complement bits and the PLIST_UINT reader casts back, so -5 reads as -5.
      return Node(plist_new_uint(static_cast<uint64_t>(value.toLongLong())));
    case QMetaType::ULongLong:
      return Node(plist_new_uint(value.toULongLong()));
    case QMetaType::Float:
    case QMetaType::Double:
      return Node(plist_new_real(value.toDouble()));
    case QMetaType::QString:
      return Node(plist_new_string(value.toString().toUtf8().constData()));
    case QMetaType::QByteArray: {
      const QByteArray data = value.toByteArray();
      return Node(plist_new_data(data.constData(), static_cast<uint64_t>(data.size())));
    }
    case QMetaType::QDateTime:
      return dateNode(value.toDateTime());
    case QMetaType::QVariantList:
    // A QStringList goes through toList, so it reads back as a QVariantList of QString, not a
    // QStringList.
    case QMetaType::QStringList:
      return arrayNode(value.toList(), depth);
    case QMetaType::QVariantMap:
      return dictNode(value.toMap(), depth);
    case QMetaType::QVariantHash:
      return dictNode(value.toHash(), depth);
    default:
      return nullptr;
  }
}

// Takes ownership of a malloc'd UTF-8 string; a null pointer gives a null QString.
QString takeUtf8(char* text) {
  Malloced<char> owned(text);
  return owned ? QString::fromUtf8(owned.get()) : QString();
}

QVariant fromNode(plist_t node, int depth);

QVariant fromArray(plist_t node, int depth) {
  QVariantList items;
  const uint32_t count = plist_array_get_size(node);
  items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    QVariant item = fromNode(plist_array_get_item(node, i), depth + 1);
    if (!item.isValid()) return {};
    items.append(std::move(item));
  }
  return items;
}

QVariant fromDict(plist_t node, int depth) {
  QVariantMap entries;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(node, &iterator);
  Malloced<void> ownedIterator(iterator);
  for (;;) {
    char* key = nullptr;
    plist_t child = nullptr;
    // The key is handed to takeUtf8 before the end check, so it is freed on every call, including
    // the one that ends the loop with a null child.
    plist_dict_next_item(node, iterator, &key, &child);
    const QString name = takeUtf8(key);
    if (!child) break;
    QVariant value = fromNode(child, depth + 1);
    if (!value.isValid()) return {};
    entries.insert(name, std::move(value));
  }
  return entries;
}

QVariant fromDate(plist_t node) {
  int32_t seconds = 0;
  int32_t microseconds = 0;
  plist_get_date_val(node, &seconds, &microseconds);
  // libplist splits a date into whole seconds rounded toward zero and the
  // size of the fraction, so before 2001 the fraction counts backwards.
  const qint64 fraction = seconds < 0 ? -qint64(microseconds) : qint64(microseconds);
  // Seconds since 2001 become Unix milliseconds and the signed fraction is cut to milliseconds; 1
  // second and 250000 microseconds give 978307201250.
  const qint64 milliseconds = (kReferenceDateOffset + seconds) * 1000 + fraction / 1000;
  return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

QVariant fromNode(plist_t node, int depth) {
  // A null node, as a failed parse leaves, gives an invalid QVariant, which read() returns as its
  // sign that the bytes were not a property list.
  if (!node || depth > kMaximumDepth) return {};
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return flag != 0;
    }
    case PLIST_UINT: {
      uint64_t number = 0;
      plist_get_uint_val(node, &number);
      return static_cast<qint64>(number);
    }
    case PLIST_REAL: {
      double number = 0;
      plist_get_real_val(node, &number);
      return number;
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      return takeUtf8(text);
    }
    case PLIST_KEY: {
      char* text = nullptr;
      plist_get_key_val(node, &text);
      return takeUtf8(text);
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      Malloced<char> owned(bytes);
      return QByteArray(owned.get(), static_cast<qsizetype>(length));
    }
    case PLIST_DATE:
      return fromDate(node);
    case PLIST_UID: {
      uint64_t number = 0;
      plist_get_uid_val(node, &number);
      return QVariantMap{{kUidKey, static_cast<qint64>(number)}};
    }
    case PLIST_ARRAY:
      return fromArray(node, depth);
    case PLIST_DICT:
      return fromDict(node, depth);
    default:
      return {};
  }
}

}  // namespace

QVariant PropertyList::read(const QByteArray& bytes) {
  // Empty input is refused at once, and the size check keeps the length within the 32-bit count
  // plist_from_memory takes.
  if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return {};
  plist_t root = nullptr;
  plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
  // The parsed tree is freed when read returns; by then fromNode has copied every string and byte
  // buffer into Qt types.
  Node owned(root);
  return fromNode(root, 0);
}

QByteArray PropertyList::writeXml(const QVariant& root) {
  Node node = toNode(root, 0);
  if (!node) return {};
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  QByteArray result(xml, static_cast<qsizetype>(length));
  plist_to_xml_free(xml);
  return result;
}

QByteArray PropertyList::writeBinary(const QVariant& root) {
  Node node = toNode(root, 0);
  if (!node) return {};
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(node.get(), &binary, &length);
  QByteArray result(binary, static_cast<qsizetype>(length));
  plist_to_bin_free(binary);
  return result;
}

// Converts to nodes and straight back without serializing, so the result has the type mapping and
// millisecond dates of both directions with no encode or parse.
QVariant PropertyList::normalized(const QVariant& value) {
  Node node = toNode(value, 0);
  return node ? fromNode(node.get(), 0) : QVariant();
}

}  // namespace tidewell
