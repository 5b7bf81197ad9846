#pragma once

#include "platform/clouddb/CloudDatabaseOperation.h"
#include "platform/clouddb/CloudQuery.h"
#include "platform/clouddb/CloudQueryCursor.h"
#include "platform/clouddb/CloudRecord.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace tidewell {

// One page of the records a query selects in one zone. When more remain, the
// completion hands over a cursor; an operation made from it delivers the next page.
class CloudQueryOperation : public CloudDatabaseOperation {
 public:
  static constexpr int kServerPageSize = 100;

  explicit CloudQueryOperation(CloudQuery query) : query_(std::move(query)) {}
  // Continues a query where its cursor left off, in the cursor's zone.
  explicit CloudQueryOperation(CloudQueryCursor cursor) : cursor_(std::move(cursor)) {}

  const std::optional<CloudQuery>& query() const { return query_; }
  const std::optional<CloudQueryCursor>& cursor() const { return cursor_; }

  CloudRecordZoneID zoneID;                // the default zone unless set
  std::optional<QStringList> desiredKeys;  // none: every field
  int resultsLimit = 0;                    // records per page; 0 lets the server choose

  std::function<void(const CloudRecord&)> recordFetchedBlock;
  // The cursor is absent after the last page.
  std::function<void(const std::optional<CloudQueryCursor>&, const std::optional<CloudError>&)>
      queryCompletionBlock;

 protected:
  CloudOperationKind operationKind() const override { return CloudOperationKind::Query; }
  void run(CloudDatabase& database, CloudServer& server) override;
  void completeWithError(const CloudError& error) override;

 private:
  std::optional<CloudQuery> query_;
  std::optional<CloudQueryCursor> cursor_;
};

}  // namespace tidewell
