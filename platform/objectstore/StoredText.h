#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <future>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace tidewell {

// Large texts (the lazy text columns: an article's content, reader extraction and
// summary) lie in the store deflated. They are most of a store's bytes: stored as
// written, an article's HTML and its plain-text summary took about twice the bytes
// of the feed document they came from. A packed text is a BLOB in its TEXT column
// (a tag byte, the UTF-8 length, the zlib stream); a text that does not get smaller
// and every text an older version wrote stay TEXT, and read as they are.
class StoredText {
 public:
  // The storage form of a large text: a packed BLOB, or the text itself.
  static QVariant packed(const QString& text);
  static QVariant packed(QByteArrayView utf8);
  // The text a stored value holds: a packed BLOB unpacked (a damaged one reads as
  // absent), any other value as it is.
  static QVariant unpacked(const QVariant& stored);
  static std::optional<QByteArray> unpackedUtf8(QByteArrayView packed);

  // Puts each text (a QString, or UTF-8 in a QByteArray) in its storage form, on
  // several threads; the task ends when all are. A large save packs hundreds of MB.
  static std::future<void> packAll(std::shared_ptr<std::vector<QVariant>> texts);

  // "tw_text(value)": the text of a stored value in SQL, so predicates on large
  // texts compare the text rather than its packed bytes.
  static bool registerSqlFunction(sqlite3* database);
};

}  // namespace tidewell
