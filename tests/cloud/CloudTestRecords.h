#pragma once

#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "tests/cloud/CloudTestDevice.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures of record name sets: the names, sorted.
inline void PrintTo(const QSet<QString>& names, std::ostream* out) {
  QStringList sorted(names.begin(), names.end());
  sorted.sort();
  *out << sorted.join(QLatin1String(", ")).toStdString();
}

namespace tidewell::test {

// Writes records into iCloud as they are, over whatever the server holds.
inline void saveRecords(CloudTestDevice& device, std::vector<CloudRecord> records) {
  auto save = std::make_shared<CloudModifyRecordsOperation>(std::move(records), std::vector<CloudRecordID>{});
  save->savePolicy = CloudSavePolicy::AllKeys;
  std::optional<CloudError> failure;
  save->modifyRecordsCompletionBlock = [&](const auto&, const auto&, const auto& error) { failure = error; };
  device.device->run(save);
  ASSERT_FALSE(failure) << failure->localizedDescription().toStdString();
}

// The records of a type in a zone, every page of them.
inline std::vector<CloudRecord> recordsInCloud(CloudTestDevice& device, const QString& recordType,
                                               const QString& zoneName) {
  std::vector<CloudRecord> records;
  std::optional<CloudQueryCursor> cursor;
  do {
    auto page =
        cursor ? std::make_shared<CloudQueryOperation>(*cursor)
               : std::make_shared<CloudQueryOperation>(CloudQuery(recordType, Predicate::truePredicate()));
    page->zoneID = CloudRecordZoneID(zoneName);
    page->recordFetchedBlock = [&records](const CloudRecord& record) { records.push_back(record); };
    page->queryCompletionBlock = [&cursor](const auto& next, const auto&) { cursor = next; };
    device.device->run(page);
  } while (cursor);
  return records;
}

}  // namespace tidewell::test
