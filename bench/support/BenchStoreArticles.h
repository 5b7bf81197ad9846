#pragma once

// The articles of a generated store as the program hands them to the search
// index: the same attributes, filled from the same columns, in the order the
// articles came in.

#include "platform/searchindex/SearchableIndex.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <cstdio>
#include <vector>

#include <sqlite3.h>

namespace tidewell::bench {

// Empty, with a word on standard error, when the store cannot be read.
inline std::vector<SearchableItem> readStoreArticles(const QString& store) {
  std::vector<SearchableItem> items;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  const auto finish = [&] {
    sqlite3_finalize(statement);
    sqlite3_close(db);
  };
  const bool opened =
      sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  if (!opened ||
      sqlite3_prepare_v2(db,
                         "SELECT i.identifier, i.title, i.summary, i.author, c.guid, c.title, c.type, i.date "
                         "FROM Item i JOIN Channel c ON c._pk = i.item_channel ORDER BY i.created, i._pk",
                         -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot read the articles of %s: %s\n", qPrintable(store),
                 db ? sqlite3_errmsg(db) : "out of memory");
    finish();
    return items;
  }
  const auto text = [&](int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
  };
  while (sqlite3_step(statement) == SQLITE_ROW) {
    SearchableItem item;
    item.uniqueIdentifier = text(0);
    item.domainIdentifier = text(4);
    SearchableItemAttributeSet& attributes = item.attributeSet;
    attributes.identifier = item.uniqueIdentifier;
    attributes.title = text(1);
    attributes.contentDescription = text(2);
    attributes.authorNames = {text(3)};
    attributes.containerIdentifier = item.domainIdentifier;
    attributes.containerTitle = text(5);
    attributes.containerDisplayName = text(6).isEmpty() ? QStringLiteral("RSS") : text(6);
    // The store keeps dates in milliseconds.
    if (sqlite3_column_type(statement, 7) != SQLITE_NULL)
      attributes.contentCreationDate =
          QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, 7), Qt::UTC);
    items.push_back(std::move(item));
  }
  finish();
  return items;
}

}  // namespace tidewell::bench
