/*
 * Builds a benchmark store in two steps: a PersistentStoreCoordinator opens the fresh path once so
 * the object layer creates the schema, then it is destroyed and a raw SQLite connection fills
 * Category, Channel, Item and Media rows inside one transaction. All text comes from a fixed word
 * list drawn through a QRandomGenerator with a constant seed, so with the same shape the titles
 * and bodies repeat from run to run, while dates follow the current clock. Feeds are dealt
 * round-robin over folders, articles round-robin over feeds, and every fifth article gets one
 * media row. Any failing statement makes the function return false at once.
 */
#include "StoreGenerator.h"

#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/TidewellDataModel.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

#include <sqlite3.h>

namespace tidewell::bench {

namespace {

// The 24 words every generated title, author, summary and body is built from.
const char* const kWords[] = {"market", "update", "release", "policy", "science", "climate",
                              "league", "music",  "energy",  "report", "vote",    "launch",
                              "study",  "city",   "health",  "design", "review",  "trial",
                              "storm",  "budget", "game",    "open",   "source",  "night"};

// Joins `words` random words with single spaces, no space before the first; zero words gives an
// empty array.
QByteArray sentence(QRandomGenerator& random, int words) {
  QByteArray text;
  for (int i = 0; i < words; ++i) {
    if (i) text += ' ';
    text += kWords[random.bounded(int(std::size(kWords)))];
  }
  return text;
}

// Article HTML of roughly `bytes` bytes.
QByteArray content(QRandomGenerator& random, int bytes) {
  // Whole 40-word paragraphs are appended until the size reaches `bytes`, so the result overshoots
  // by less than one paragraph; the extra 200 bytes of reserve leave room for that.
  QByteArray html;
  html.reserve(bytes + 200);
  while (html.size() < bytes) html += "<p>" + sentence(random, 40) + "</p>\n";
  return html;
}

// Owns the raw connection so it is closed on every return from generateStore, the early false
// returns included; sqlite3_close on a null handle does nothing.
struct Db {
  sqlite3* handle = nullptr;
  ~Db() { sqlite3_close(handle); }
  bool exec(const char* sql) {
    char* message = nullptr;
    // On failure the SQL and SQLite's message go to stderr and the message buffer is freed.
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "generating the store: %s: %s\n", sql, message ? message : "?");
    sqlite3_free(message);
    return false;
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // The error is printed, and the statement, null in that case, is still returned.
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK)
      std::fprintf(stderr, "generating the store: %s\n", sqlite3_errmsg(handle));
    return statement;
  }
};

void bindText(sqlite3_stmt* statement, int index, const QByteArray& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, which the callers need because most
  // arguments are temporaries destroyed before the statement is stepped.
  sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// Runs one INSERT, then resets the statement and clears its bindings whether or not the step
// succeeded. Clearing matters for Item: parameters 10 and 11 are bound only on some rows, and a
// cleared parameter inserts NULL instead of the previous row's read or starred date.
bool stepAndReset(sqlite3_stmt* statement) {
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return done;
}

}  // namespace

bool generateStore(const QString& path, const StoreShape& shape) {
  // Any old file is deleted so the coordinator below creates the schema on an empty database.
  QFile::remove(path);
  {
    // The coordinator lives only in this block, so its connection is closed before the raw
    // connection opens.
    PersistentStoreCoordinator coordinator(tidewellDataModel());
    if (auto error = coordinator.open(path)) {
      std::fprintf(stderr, "generating the store: %s\n", qPrintable(error->message));
      return false;
    }
  }
  Db db;
  if (sqlite3_open(path.toUtf8().constData(), &db.handle) != SQLITE_OK) return false;
  // The whole store is written in one transaction with syncing off; it is committed only at the
  // end.
  if (!db.exec("PRAGMA synchronous = OFF") || !db.exec("BEGIN")) return false;

  // A fixed seed makes every draw below repeat from run to run.
  QRandomGenerator random(20260101);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  constexpr qint64 kDay = 86400000;

  sqlite3_stmt* folder = db.prepare(
      "INSERT INTO \"Category\" (\"_pk\", \"guid\", \"title\", \"position\", \"system\", \"sync\", "
      "\"standard\", "
      "\"created\") VALUES (?, ?, ?, ?, 0, 1, 0, ?)");
  // Folder primary keys and positions are both 1 to shape.folders; guid and title share the string
  // "Folder N".
  for (int f = 1; f <= shape.folders; ++f) {
    const QByteArray title = "Folder " + QByteArray::number(f);
    sqlite3_bind_int64(folder, 1, f);
    bindText(folder, 2, title);
    bindText(folder, 3, title);
    sqlite3_bind_int64(folder, 4, f);
    sqlite3_bind_int64(folder, 5, now - 400 * kDay);
    if (!stepAndReset(folder)) return false;
  }
  sqlite3_finalize(folder);

  sqlite3_stmt* feed = db.prepare(
      "INSERT INTO \"Channel\" (\"_pk\", \"guid\", \"title\", \"url\", \"website\", \"type\", \"position\", "
      "\"system\", \"sync\", \"created\", \"date\", \"channel_category\") "
      "VALUES (?, ?, ?, ?, ?, 'rss', ?, 0, 1, ?, ?, ?)");
  // Feed keys and positions run from 1 to shape.feeds; the guid is the upper-case hex MD5 of the
  // feed URL.
  for (int c = 1; c <= shape.feeds; ++c) {
    const QByteArray url = "https://news" + QByteArray::number(c) + ".example.org/feed.xml";
    sqlite3_bind_int64(feed, 1, c);
    bindText(feed, 2, QCryptographicHash::hash(url, QCryptographicHash::Md5).toHex().toUpper());
    bindText(feed, 3, "Feed " + QByteArray::number(c) + ' ' + sentence(random, 2));
    bindText(feed, 4, url);
    bindText(feed, 5, "https://news" + QByteArray::number(c) + ".example.org/");
    sqlite3_bind_int64(feed, 6, c);
    sqlite3_bind_int64(feed, 7, now - 300 * kDay);
    sqlite3_bind_int64(feed, 8, now);
    // Feeds go round-robin over folders: with 600 feeds and 30 folders, feeds 1, 31, 61 and so on
    // land in folder 1, and every folder gets 20.
    sqlite3_bind_int64(feed, 9, 1 + (c - 1) % shape.folders);
    if (!stepAndReset(feed)) return false;
  }
  sqlite3_finalize(feed);

  sqlite3_stmt* item = db.prepare(
      "INSERT INTO \"Item\" (\"_pk\", \"identifier\", \"author\", \"content\", \"created\", \"date\", "
      "\"guid\", "
      "\"link\", \"modified\", \"read\", \"starred\", \"summary\", \"sync\", \"title\", \"item_channel\") "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)");
  sqlite3_stmt* media = db.prepare(
      "INSERT INTO \"Media\" (\"url\", \"type\", \"width\", \"height\", \"embedded\", \"media_item\") "
      "VALUES (?, 'image/jpeg', 1200, 800, 0, ?)");
  for (int i = 1; i <= shape.articles; ++i) {
    // Articles go round-robin over feeds: with 300,000 articles and 600 feeds, article 601 goes
    // back to feed 1 and every feed holds exactly 500.
    const int channel = 1 + (i - 1) % shape.feeds;
    const QByteArray guid =
        "https://news" + QByteArray::number(channel) + ".example.org/article/" + QByteArray::number(i);
    // The publication date falls anywhere in the last 60 days; creation is up to one hour after
    // it, and modification equals it.
    const qint64 date = now - random.bounded(60 * kDay);
    sqlite3_bind_int64(item, 1, i);
    bindText(item, 2, QByteArray::number(channel) + '_' + QByteArray::number(i));
    bindText(item, 3, sentence(random, 2));
    // The body target is 2,048 up to 2,048 + 18,431 bytes, before the paragraph overshoot in
    // content().
    bindText(item, 4, content(random, 2048 + random.bounded(18 * 1024)));
    sqlite3_bind_int64(item, 5, date + random.bounded(3600000));
    sqlite3_bind_int64(item, 6, date);
    bindText(item, 7, guid);
    bindText(item, 8, guid);
    sqlite3_bind_int64(item, 9, date);
    // About half the articles get a read date and about one in fifty a starred date, both one day
    // after publication; the rest stay NULL because stepAndReset cleared the bindings.
    if (random.bounded(2) == 0) sqlite3_bind_int64(item, 10, date + kDay);
    if (random.bounded(50) == 0) sqlite3_bind_int64(item, 11, date + kDay);
    bindText(item, 12, sentence(random, 30));
    bindText(item, 13, sentence(random, 4 + random.bounded(8)));
    sqlite3_bind_int64(item, 14, channel);
    if (!stepAndReset(item)) return false;
    // Every fifth article gets one image, 60,000 with the default shape.
    if (i % 5 == 0) {
      bindText(media, 1, guid + "/picture.jpg");
      sqlite3_bind_int64(media, 2, i);
      if (!stepAndReset(media)) return false;
    }
  }
  sqlite3_finalize(item);
  sqlite3_finalize(media);
  // After the commit, the checkpoint moves any write-ahead log content into the main file and
  // truncates the log.
  return db.exec("COMMIT") && db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace tidewell::bench
