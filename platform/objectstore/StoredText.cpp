/*
 * Packs large texts for storage as a one-byte tag, a four-byte little-endian UTF-8 length and a
 * zlib stream, and unpacks them again. A text that is too short, too long or does not shrink is
 * returned as plain text, so a column can hold either form and readers tell them apart by type.
 * packAll spreads packing over a few threads that share an atomic index. The registered SQL
 * function applies the same unpacking inside queries.
 */
#include "platform/objectstore/StoredText.h"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tidewell {

namespace {

constexpr char kDeflatedTag = 1;
constexpr qsizetype kHeaderSize = 1 + 4;
// Shorter texts gain too little to be worth a BLOB of their own.
constexpr qsizetype kShortestPacked = 128;
// No text the program stores comes near this; a larger length is a damaged value,
// and reading it must not reserve that much memory.
constexpr quint32 kLongestUnpacked = 256u << 20;
// Threads that pack a large save's texts, beside the one that saves.
constexpr unsigned kPackingThreads = 4;

void appendLength(QByteArray& bytes, quint32 length) {
  // Writes the low byte first; a length of 300 gives the bytes 44, 1, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) bytes.append(char((length >> shift) & 0xff));
}

// The inverse of appendLength, reading four bytes least significant first.
quint32 lengthAt(const char* bytes) {
  quint32 length = 0;
  for (int i = 0; i < 4; ++i) length |= quint32(quint8(bytes[i])) << (8 * i);
  return length;
}

void sqlText(sqlite3_context* context, int, sqlite3_value** arguments) {
  sqlite3_value* value = arguments[0];
  // Plain TEXT and any other non-BLOB value passes through unchanged.
  if (sqlite3_value_type(value) != SQLITE_BLOB) {
    sqlite3_result_value(context, value);
    return;
  }
  const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
  const std::optional<QByteArray> utf8 =
      StoredText::unpackedUtf8(QByteArrayView(bytes, sqlite3_value_bytes(value)));
  // A damaged BLOB gives SQL NULL rather than its raw bytes.
  if (!utf8) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_text64(context, utf8->constData(), sqlite3_uint64(utf8->size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

}  // namespace

QVariant StoredText::packed(const QString& text) {
  // A UTF-16 unit never takes more than three UTF-8 bytes, so a 42-unit text (126 bytes at most)
  // cannot reach 128 bytes and skips the conversion.
  if (text.size() * 3 < kShortestPacked) return text;
  return packed(QByteArrayView(text.toUtf8()));
}

QVariant StoredText::packed(QByteArrayView utf8) {
  if (utf8.size() < kShortestPacked || quint64(utf8.size()) > kLongestUnpacked)
    return QString::fromUtf8(utf8);
  uLongf bound = compressBound(uLong(utf8.size()));
  QByteArray bytes;
  // The header and the worst-case compressed size are reserved at once, and compress2 then writes
  // straight after the header.
  bytes.reserve(kHeaderSize + qsizetype(bound));
  bytes.append(kDeflatedTag);
  appendLength(bytes, quint32(utf8.size()));
  bytes.resize(kHeaderSize + qsizetype(bound));
  // The fastest level: a save of a first download packs hundreds of MB on the
  // store's queue, and the better levels gain a tenth of the size for twice the time.
  if (compress2(reinterpret_cast<Bytef*>(bytes.data() + kHeaderSize), &bound,
                reinterpret_cast<const Bytef*>(utf8.data()), uLong(utf8.size()), Z_BEST_SPEED) != Z_OK ||
      kHeaderSize + qsizetype(bound) >= utf8.size())
    return QString::fromUtf8(utf8);
  // Trims the buffer from the worst-case bound to the stream's actual length.
  bytes.resize(kHeaderSize + qsizetype(bound));
  return bytes;
}

std::optional<QByteArray> StoredText::unpackedUtf8(QByteArrayView packed) {
  // Anything no longer than the header, or without the tag, is not a packed text.
  if (packed.size() <= kHeaderSize || packed.front() != kDeflatedTag) return std::nullopt;
  const quint32 length = lengthAt(packed.data() + 1);
  // The stored length is checked before allocating, so a damaged header cannot ask for a huge
  // buffer.
  if (length > kLongestUnpacked) return std::nullopt;
  QByteArray utf8(qsizetype(length), Qt::Uninitialized);
  uLongf written = length;
  // Both a zlib error and a stream that decompresses to a different length than the header states
  // count as damage.
  if (uncompress(reinterpret_cast<Bytef*>(utf8.data()), &written,
                 reinterpret_cast<const Bytef*>(packed.data() + kHeaderSize),
                 uLong(packed.size() - kHeaderSize)) != Z_OK ||
      written != length)
    return std::nullopt;
  return utf8;
}

QVariant StoredText::unpacked(const QVariant& stored) {
  // Only QByteArray values are treated as packed; text and every other type are returned as they
  // are.
  if (stored.typeId() != QMetaType::QByteArray) return stored;
  const std::optional<QByteArray> utf8 = unpackedUtf8(QByteArrayView(stored.toByteArray()));
  return utf8 ? QVariant(QString::fromUtf8(*utf8)) : QVariant();
}

std::future<void> StoredText::packAll(std::shared_ptr<std::vector<QVariant>> texts) {
  return std::async(std::launch::async, [texts = std::move(texts)] {
    // Every thread claims indexes from this shared counter, so each text is packed by exactly one
    // thread and no element is written twice.
    std::atomic<size_t> next = 0;
    const auto packTexts = [&] {
      for (size_t index = next++; index < texts->size(); index = next++) {
        QVariant& text = (*texts)[index];
        // A QByteArray is taken as UTF-8 and a QString goes through the text overload; invalid
        // values stay as they are.
        if (text.typeId() == QMetaType::QByteArray)
          text = packed(QByteArrayView(text.toByteArray()));
        else if (text.isValid())
          text = packed(text.toString());
      }
    };
    // hardware_concurrency() may report 0; the clamp then gives one thread, and it never uses more
    // than four.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kPackingThreads);
    std::vector<std::future<void>> helpers;
    for (unsigned helper = 1; helper < threads; ++helper)
      helpers.push_back(std::async(std::launch::async, packTexts));
    // The task's own thread packs alongside the helpers.
    packTexts();
    // The helpers use the counter by reference, so they must all finish before the lambda returns
    // and the counter goes away.
    for (auto& helper : helpers) helper.wait();
  });
}

bool StoredText::registerSqlFunction(sqlite3* database) {
  // DETERMINISTIC and INNOCUOUS let SQLite use the function in places it reserves for such
  // functions; true means SQLite accepted the registration.
  return sqlite3_create_function_v2(database, "tw_text", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, sqlText,
                                    nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace tidewell
