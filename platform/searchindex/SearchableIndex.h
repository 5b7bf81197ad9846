#pragma once

#include "platform/runtime/Error.h"
#include "platform/searchindex/SearchableItem.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

namespace tidewell {

// A full-text index of articles in one SQLite file of the app-group folder, shared
// with the helper programs that read it. Every call is safe from any thread; calls
// run one at a time and their completions run on the caller's thread before the
// call returns.
//
// A batch (beginIndexBatch … endIndexBatch) is one transaction: its items and its
// client state become visible together, or not at all.
class SearchableIndex {
 public:
  using Completion = std::function<void(const std::optional<Error>& error)>;

  static QString errorDomain();  // "SearchableIndex"
  enum ErrorCode { CannotOpen = 1, WriteFailed = 2, NoBatch = 3, QueryFailed = 4 };

  // The index every part of the program shares.
  static QString defaultName();  // "Tidewell Index"
  // "<app group>/<name>.sqlite"
  static QString pathForName(const QString& name);

  explicit SearchableIndex(const QString& name = defaultName());
  ~SearchableIndex();
  SearchableIndex(const SearchableIndex&) = delete;
  SearchableIndex& operator=(const SearchableIndex&) = delete;

  // False when the index file cannot be opened or made (an unwritable app-group
  // folder); every call then completes with a CannotOpen error.
  bool isIndexingAvailable();

  void beginIndexBatch();
  void indexSearchableItems(const std::vector<SearchableItem>& items, const Completion& completion = {});
  void endIndexBatch(const QByteArray& clientState, const Completion& completion = {});
  // The caller has indexed everything it had: a first full index builds its lookup by
  // identifier now rather than at the next change (until then a lookup reads every row).
  void finishIndexing(const Completion& completion = {});
  // The client state of the last committed batch; empty when none was.
  std::optional<QByteArray> fetchLastClientState(std::optional<Error>* error = nullptr);

  void deleteSearchableItems(const QStringList& identifiers, const Completion& completion = {});
  void deleteSearchableItemsWithDomainIdentifiers(const QStringList& domainIdentifiers,
                                                  const Completion& completion = {});
  void deleteAllSearchableItems(const Completion& completion = {});

  // Best matches first ranks every match, which takes long for a common word in a
  // large index; newest first (in the order they were indexed) stops at the limit,
  // for answers that must come at once, such as the desktop's search as one types.
  enum class SearchOrder { BestMatchesFirst, NewestFirst };

  // Items whose texts hold every word of `text` (words as typed; any FTS syntax in
  // them is taken literally).
  std::vector<SearchableItem> search(const QString& text, int limit, std::optional<Error>* error = nullptr,
                                     SearchOrder order = SearchOrder::BestMatchesFirst);
  std::optional<SearchableItem> item(const QString& identifier, std::optional<Error>* error = nullptr);
  qint64 count(std::optional<Error>* error = nullptr);

 private:
  std::optional<Error> open();
  std::optional<Error> execute(const char* sql);
  bool hasLookup();
  std::optional<Error> prepareBatchLookup();
  std::optional<Error> ensureLookup();
  std::optional<Error> writeItems(const std::vector<SearchableItem>& items);
  std::optional<Error> deleteWhere(const char* sql, const QStringList& keys);
  std::optional<Error> write(const std::function<std::optional<Error>()>& work);
  std::optional<Error> writeOutsideBatch(const std::function<std::optional<Error>()>& work);
  Error sqliteError(int code, const QString& what) const;

  QString path_;
  sqlite3* db_ = nullptr;
  bool inBatch_ = false;
  std::optional<Error> batchError_;
  // During a first full index, which runs without the lookup by identifier: the row
  // of every identifier this connection stored (committed, and in the open batch).
  bool withoutLookup_ = false;
  std::optional<QHash<QString, qint64>> bulkRows_;
  QHash<QString, qint64> batchRows_;
  std::recursive_mutex mutex_;
};

}  // namespace tidewell
