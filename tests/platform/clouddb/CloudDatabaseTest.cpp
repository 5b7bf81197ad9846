/*
 * Tests the cloud database against two backends, a shared folder and a PostgreSQL test server,
 * with two CloudContainer devices on one container, so that whatever one saves the other must
 * read. Each helper builds an operation, gives it callbacks that fill a plain result struct, and
 * calls run, which adds it to the device's private database and blocks until it finishes; the
 * struct is read only after that. SetUp makes both devices and creates the Channel and Item zones
 * before every test, and every test is instantiated once per backend.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <mutex>

#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudFetchDatabaseChangesOperation.h"
#include "platform/clouddb/CloudFetchRecordZoneChangesOperation.h"
#include "platform/clouddb/CloudFetchRecordZonesOperation.h"
#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudModifySubscriptionsOperation.h"
#include "platform/clouddb/CloudQueryNotification.h"
#include "platform/clouddb/CloudQueryOperation.h"
#include "platform/runtime/OperationQueue.h"
#include "tests/platform/clouddb/CloudTestServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

// Both zones are created in SetUp through the first device. Records in any other zone are expected
// to fail with ZoneNotFound.
const CloudRecordZoneID kChannelZone(QStringLiteral("Channel Zone"));
const CloudRecordZoneID kItemZone(QStringLiteral("Item Zone"));

// A Channel record in the channel zone with only a title field, the single field the large-request
// test counts.
CloudRecord channelRecord(const QString& name, const QString& title) {
  CloudRecord record(QStringLiteral("Channel"), CloudRecordID(name, kChannelZone));
  record.setObject(title, QStringLiteral("title"));
  return record;
}

// perRecord and perRecordErrors grow as each record finishes, and tests read them by position in
// request order. saved, deleted and error come from the final callback.
struct SaveResult {
  std::vector<CloudRecord> perRecord;
  std::vector<std::optional<CloudError>> perRecordErrors;
  std::vector<CloudRecord> saved;
  std::vector<CloudRecordID> deleted;
  std::optional<CloudError> error;
};

// Each per-zone completion overwrites token, moreComing and zoneError, so with one zone they hold
// its final values. tokenUpdates counts the token callbacks.
struct ZoneFetch {
  std::vector<CloudRecord> changed;
  std::vector<CloudRecordID> deleted;
  int tokenUpdates = 0;
  ServerChangeToken token;
  bool moreComing = false;
  std::optional<CloudError> zoneError;
  std::optional<CloudError> error;
};

// Zone names in the order the operation reports them; the tests compare them as lists.
struct DatabaseFetch {
  QStringList changed, deleted, purged;
  ServerChangeToken token;
  std::optional<CloudError> error;
};

// cursor is set when more results remain, and the next page's operation is built from it.
struct QueryPage {
  std::vector<CloudRecord> records;
  std::optional<CloudQueryCursor> cursor;
  std::optional<CloudError> error;
};

// Where the shared database lives: a container folder on this machine, or a
// PostgreSQL server.
enum class Backend { Folder, Server };

// Gives the instantiated tests readable suffixes instead of parameter indexes.
std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Folder ? "Folder" : "Server";
}

// Two Macs of one user: two devices with their own handles on one container.
class CloudDatabaseTest : public ::testing::TestWithParam<Backend> {
 protected:
  // A fresh folder is made for every test, but it serves as the container only for the folder
  // backend.
  void SetUp() override {
    folder = test::makeTempFolder(QStringLiteral("cloud"));
    if (GetParam() == Backend::Server) {
      std::optional<PostgresServerAddress> server = test::cloudTestServer();
      // No running server: the test is skipped when the PostgreSQL programs are missing, and fails
      // when they are installed but the server did not start.
      if (!server) {
        if (!test::postgresServerProgramsInstalled()) GTEST_SKIP() << test::kNoTestServer;
        FAIL() << test::kTestServerNotStarted;
      }
      // Each test gets a new database, so no records or tokens carry over from another test.
      address = test::freshTestDatabase(*server);
      // location is how the peer program finds the same store: the folder path, or "postgres:"
      // followed by the database name.
      location = QStringLiteral("postgres:") + address->database;
    } else {
      location = folder;
    }
    first = makeDevice();
    second = makeDevice();
    // Zones exist once per container, so the second device sees these without creating its own.
    createZones(*first, {kChannelZone, kItemZone});
  }

  // Another device on the same container; each keeps its delivered assets apart.
  std::unique_ptr<CloudContainer> makeDevice() {
    // Folder backend: both devices open the same folder. Server backend: records are shared
    // through address, and each device gets its own temporary folder.
    if (!address) return std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"), folder);
    return std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"),
                                            test::makeTempFolder(QStringLiteral("device")), *address);
  }

  // Blocks until the operation finishes. The helpers' callbacks write to locals by reference, so
  // all of them must have run before this returns.
  static void run(CloudContainer& device, const std::shared_ptr<CloudDatabaseOperation>& operation) {
    device.privateCloudDatabase()->addOperation(operation);
    operation->waitUntilFinished();
  }

  static void createZones(CloudContainer& device, const std::vector<CloudRecordZoneID>& zoneIDs) {
    std::vector<CloudRecordZone> zones;
    for (const auto& zoneID : zoneIDs) zones.emplace_back(zoneID);
    auto operation =
        std::make_shared<CloudModifyRecordZonesOperation>(zones, std::vector<CloudRecordZoneID>());
    std::optional<CloudError> error;
    // Only the third argument, the error, is kept. A failed zone creation ends this helper, not
    // the test.
    operation->modifyRecordZonesCompletionBlock = [&](const auto&, const auto&, const auto& failure) {
      error = failure;
    };
    run(device, operation);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
  }

  // Defaults to the changed-keys policy and a non-atomic request, in which one failing record does
  // not stop the others.
  static SaveResult modify(CloudContainer& device, std::vector<CloudRecord> records,
                           std::vector<CloudRecordID> deletions = {},
                           CloudSavePolicy policy = CloudSavePolicy::ChangedKeys, bool atomic = false) {
    auto operation = std::make_shared<CloudModifyRecordsOperation>(std::move(records), std::move(deletions));
    operation->savePolicy = policy;
    operation->atomic = atomic;
    SaveResult result;
    // Called for each record with the error that record got, or none.
    operation->perRecordCompletionBlock = [&](const CloudRecord& record,
                                              const std::optional<CloudError>& error) {
      result.perRecord.push_back(record);
      result.perRecordErrors.push_back(error);
    };
    operation->modifyRecordsCompletionBlock = [&](const auto& saved, const auto& deleted, const auto& error) {
      result.saved = saved;
      result.deleted = deleted;
      result.error = error;
    };
    run(device, operation);
    return result;
  }

  // Checks for an error without stopping the test and returns the records as the save handed them
  // back. Tests reuse them so that a later save starts from the stored state.
  static std::vector<CloudRecord> save(CloudContainer& device, std::vector<CloudRecord> records) {
    SaveResult result = modify(device, std::move(records));
    EXPECT_FALSE(result.error) << result.error->localizedDescription().toStdString();
    return result.saved;
  }

  // Returns nullopt when no record came back, as for an unknown ID. When error is given, it
  // receives that record's failure.
  static std::optional<CloudRecord> fetch(CloudContainer& device, const CloudRecordID& recordID,
                                          std::optional<CloudError>* error = nullptr) {
    auto operation = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{recordID});
    std::optional<CloudRecord> fetched;
    operation->perRecordCompletionBlock = [&](const auto& record, const auto&, const auto& failure) {
      fetched = record;
      // Written even when there is no failure, so a found record leaves the caller's error empty.
      if (error) *error = failure;
    };
    run(device, operation);
    return fetched;
  }

  // With fetchAll the operation keeps fetching pages until no changes remain; without it, it stops
  // after one page and reports moreComing.
  static ZoneFetch fetchZoneChanges(CloudContainer& device, const CloudRecordZoneID& zoneID,
                                    const ServerChangeToken& token, int limit = 0, bool fetchAll = true) {
    CloudFetchRecordZoneChangesOperation::Configuration configuration;
    configuration.previousServerChangeToken = token;
    configuration.resultsLimit = limit;
    auto operation = std::make_shared<CloudFetchRecordZoneChangesOperation>(
        std::vector<CloudRecordZoneID>{zoneID},
        QHash<CloudRecordZoneID, CloudFetchRecordZoneChangesOperation::Configuration>{
            {zoneID, configuration}});
    operation->fetchAllChanges = fetchAll;
    ZoneFetch result;
    operation->recordChangedBlock = [&](const CloudRecord& record) { result.changed.push_back(record); };
    operation->recordWithIDWasDeletedBlock = [&](const CloudRecordID& recordID, const QString&) {
      result.deleted.push_back(recordID);
    };
    operation->recordZoneChangeTokensUpdatedBlock = [&](const auto&, const auto&, const auto&) {
      ++result.tokenUpdates;
    };
    // The per-zone completion gives the zone's final token, whether more changes are waiting, and
    // an error for this zone alone.
    operation->recordZoneFetchCompletionBlock = [&](const auto&, const ServerChangeToken& newToken,
                                                    const auto&, bool moreComing,
                                                    const std::optional<CloudError>& error) {
      result.token = newToken;
      result.moreComing = moreComing;
      result.zoneError = error;
    };
    // The operation-wide error. A zone's failure also shows up here as a partial error for that
    // zone.
    operation->fetchRecordZoneChangesCompletionBlock = [&](const auto& error) { result.error = error; };
    run(device, operation);
    return result;
  }

  // The completion's middle argument, whether more changes are coming, is checked by no test.
  static DatabaseFetch fetchDatabaseChanges(CloudContainer& device, const ServerChangeToken& token) {
    auto operation = std::make_shared<CloudFetchDatabaseChangesOperation>(token);
    DatabaseFetch result;
    operation->recordZoneWithIDChangedBlock = [&](const auto& zoneID) {
      result.changed.append(zoneID.zoneName());
    };
    operation->recordZoneWithIDWasDeletedBlock = [&](const auto& zoneID) {
      result.deleted.append(zoneID.zoneName());
    };
    operation->recordZoneWithIDWasPurgedBlock = [&](const auto& zoneID) {
      result.purged.append(zoneID.zoneName());
    };
    operation->fetchDatabaseChangesCompletionBlock = [&](const ServerChangeToken& newToken, bool,
                                                         const std::optional<CloudError>& error) {
      result.token = newToken;
      result.error = error;
    };
    run(device, operation);
    return result;
  }

  // Takes a prepared operation, so the caller chooses the zone, limit and desired keys, or builds
  // the operation from a cursor.
  static QueryPage query(CloudContainer& device, std::shared_ptr<CloudQueryOperation> operation) {
    QueryPage page;
    operation->recordFetchedBlock = [&](const CloudRecord& record) { page.records.push_back(record); };
    operation->queryCompletionBlock = [&](const auto& cursor, const auto& error) {
      page.cursor = cursor;
      page.error = error;
    };
    run(device, operation);
    return page;
  }

  // The temporary folder made in SetUp; it is the shared container only for the folder backend.
  QString folder;
  // Set only for the server backend; makeDevice checks it to decide how a device connects.
  std::optional<PostgresServerAddress> address;
  QString location;  // as the peer process takes it
  std::unique_ptr<CloudContainer> first;
  std::unique_ptr<CloudContainer> second;
};

// Returns the path, so a file can be made and named in one expression. Failures to open or write
// are not checked.
QString writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(content);
  return path;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every supported field type, and an asset file, must survive a save on one device and a fetch on
// the other, compared with QVariant equality.
TEST_P(CloudDatabaseTest, RecordWithEveryFieldTypeAndAnAssetReachesTheOtherDevice) {
  const QString snapshot = writeFile(test::makeTempFolder() + QStringLiteral("/snapshot.tdwb"), "zip bytes");
  // The 123 milliseconds check that dates keep millisecond precision.
  const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
  const CloudReference reference(
      CloudRecordID(QStringLiteral("folder-1"), CloudRecordZoneID(QStringLiteral("Category Zone"))));
  CloudRecord record(QStringLiteral("File"), CloudRecordID(QStringLiteral("snapshot-1"), kItemZone));
  // Includes an integer beyond 32 bits, bytes holding a zero and 0xff, lists of text and of
  // integers, and a reference into Category Zone. That zone is never created, yet the save
  // succeeds.
  const QVariantMap fields{{QStringLiteral("name"), QStringLiteral("Snapshot ä")},
                           {QStringLiteral("size"), qint64(1) << 40},
                           {QStringLiteral("ratio"), 0.25},
                           {QStringLiteral("created"), date},
                           {QStringLiteral("icon"), QByteArray("\x00\x01\xff", 3)},
                           {QStringLiteral("folder"), QVariant::fromValue(reference)},
                           {QStringLiteral("tags"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
                           {QStringLiteral("counts"), QVariantList{qint64(1), qint64(2)}}};
  for (auto field = fields.cbegin(); field != fields.cend(); ++field)
    record.setObject(field.value(), field.key());
  record.setObject(QVariant::fromValue(CloudAsset(snapshot)), QStringLiteral("data"));

  const std::vector<CloudRecord> saved = save(*first, {record});
  ASSERT_EQ(saved.size(), 1u);
  // A saved record gets a change tag and has no keys left marked as changed.
  EXPECT_FALSE(saved[0].recordChangeTag().isEmpty());
  EXPECT_TRUE(saved[0].changedKeys().isEmpty());
  QFile::remove(snapshot);  // the container holds its own copy

  const std::optional<CloudRecord> fetched = fetch(*second, record.recordID());
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->recordType(), QStringLiteral("File"));
  // The fetched copy has the same change tag and creation date as the saved one.
  EXPECT_EQ(fetched->recordChangeTag(), saved[0].recordChangeTag());
  EXPECT_EQ(fetched->creationDate(), saved[0].creationDate());
  EXPECT_TRUE(fetched->modificationDate().isValid());
  for (auto field = fields.cbegin(); field != fields.cend(); ++field)
    EXPECT_EQ(fetched->objectForKey(field.key()), field.value()) << field.key().toStdString();
  // The asset comes back as a file path of its own that holds the original bytes.
  const QString assetCopy = fetched->objectForKey(QStringLiteral("data")).value<CloudAsset>().filePath();
  EXPECT_EQ(readFile(assetCopy), "zip bytes");

  // A receiver may delete what it was given; the next fetch still gets the file.
  QFile::remove(assetCopy);
  const std::optional<CloudRecord> again = fetch(*first, record.recordID());
  ASSERT_TRUE(again);
  EXPECT_EQ(readFile(again->objectForKey(QStringLiteral("data")).value<CloudAsset>().filePath()),
            "zip bytes");

  // Desired keys limit what comes back.
  auto partial = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{record.recordID()});
  partial->desiredKeys = QStringList{QStringLiteral("name"), QStringLiteral("size")};
  QStringList keys;
  partial->perRecordCompletionBlock = [&](const auto& fetchedRecord, const auto&, const auto&) {
    keys = fetchedRecord->allKeys();
  };
  run(*second, partial);
  // allKeys lists only the desired keys, in the order they were asked for.
  EXPECT_EQ(keys, (QStringList{QStringLiteral("name"), QStringLiteral("size")}));
}

// Five records fetched with a limit of two all arrive, with two token updates and nothing more
// coming.
TEST_P(CloudDatabaseTest, ZoneChangesComeInPagesWithTokensAndReportDeletions) {
  std::vector<CloudRecord> records;
  for (int index = 0; index < 5; ++index)
    records.push_back(
        channelRecord(QStringLiteral("feed-%1").arg(index), QStringLiteral("Feed %1").arg(index)));
  save(*first, records);

  const ZoneFetch everything = fetchZoneChanges(*second, kChannelZone, {}, 2);
  ASSERT_FALSE(everything.error);
  EXPECT_EQ(everything.changed.size(), 5u);
  EXPECT_EQ(everything.tokenUpdates, 2);
  EXPECT_FALSE(everything.moreComing);
  EXPECT_TRUE(everything.deleted.empty());

  // One page from the start stops after two records with moreComing set, and its token resumes at
  // the third record, so the other three follow.
  const ZoneFetch onePage = fetchZoneChanges(*second, kChannelZone, {}, 2, false);
  EXPECT_EQ(onePage.changed.size(), 2u);
  EXPECT_TRUE(onePage.moreComing);
  const ZoneFetch rest = fetchZoneChanges(*second, kChannelZone, onePage.token, 0);
  EXPECT_EQ(rest.changed.size(), 3u);

  CloudRecord renamed = everything.changed[1];
  renamed.setObject(QStringLiteral("Renamed"), QStringLiteral("title"));
  // One request renames record 1 and deletes record 3, so the fetch from the earlier token must
  // show exactly one change and one deletion.
  modify(*first, {renamed}, {everything.changed[3].recordID()});

  const ZoneFetch changes = fetchZoneChanges(*second, kChannelZone, everything.token);
  ASSERT_EQ(changes.changed.size(), 1u);
  EXPECT_EQ(changes.changed[0].objectForKey(QStringLiteral("title")), QStringLiteral("Renamed"));
  ASSERT_EQ(changes.deleted.size(), 1u);
  EXPECT_EQ(changes.deleted[0], everything.changed[3].recordID());

  const ZoneFetch nothing = fetchZoneChanges(*second, kChannelZone, changes.token);
  EXPECT_TRUE(nothing.changed.empty());
  EXPECT_TRUE(nothing.deleted.empty());
  // When nothing has changed, the token returned equals the token passed in.
  EXPECT_EQ(nothing.token, changes.token);

  // The database changes name the zone that changed, once per fetch.
  const DatabaseFetch zones = fetchDatabaseChanges(*second, {});
  // From no token both zones are named, Item Zone included although it holds no records. After one
  // more channel save, only Channel Zone is named, and only once.
  EXPECT_EQ(zones.changed, (QStringList{QStringLiteral("Item Zone"), QStringLiteral("Channel Zone")}));
  save(*first, {channelRecord(QStringLiteral("feed-9"), QStringLiteral("New"))});
  EXPECT_EQ(fetchDatabaseChanges(*second, zones.token).changed, QStringList{QStringLiteral("Channel Zone")});
}

// One request may reach several zones and name a record twice: the record keeps
// what its last save left, and the other device gets it once.
TEST_P(CloudDatabaseTest, RecordSavedTwiceInOneRequestKeepsItsLastSave) {
  CloudRecord item(QStringLiteral("Item"), CloudRecordID(QStringLiteral("item"), kItemZone));
  item.setObject(QStringLiteral("Article"), QStringLiteral("title"));
  // The same feed ID comes first and third in one all-keys request, and all three saves are
  // reported.
  const SaveResult result = modify(*first,
                                   {channelRecord(QStringLiteral("feed"), QStringLiteral("First")), item,
                                    channelRecord(QStringLiteral("feed"), QStringLiteral("Second"))},
                                   {}, CloudSavePolicy::AllKeys);
  ASSERT_FALSE(result.error) << result.error->localizedDescription().toStdString();
  ASSERT_EQ(result.saved.size(), 3u);

  const ZoneFetch feeds = fetchZoneChanges(*second, kChannelZone, {});
  ASSERT_EQ(feeds.changed.size(), 1u);
  EXPECT_EQ(feeds.changed[0].objectForKey(QStringLiteral("title")), QStringLiteral("Second"));
  // The other device gets the feed once, with the title and change tag of the third and last save.
  EXPECT_EQ(feeds.changed[0].recordChangeTag(), result.saved[2].recordChangeTag());
  const ZoneFetch items = fetchZoneChanges(*second, kItemZone, {});
  ASSERT_EQ(items.changed.size(), 1u);
  EXPECT_EQ(items.changed[0].objectForKey(QStringLiteral("title")), QStringLiteral("Article"));
}

// In a request of many records, each record is stored as the rules leave it: as
// sent when it is new or all its keys are written, merged with the server's copy
// when only its changed keys are, and as its last save left it when named twice.
TEST_P(CloudDatabaseTest, LargeRequestStoresEachRecordAsItsSaveLeftIt) {
  // Builds a conflict for the large request: stale is fetched before the other device changes the
  // title, and is then given its own position.
  save(*first, {channelRecord(QStringLiteral("merged"), QStringLiteral("Original"))});
  const CloudRecordID mergedID(QStringLiteral("merged"), kChannelZone);
  CloudRecord stale = *fetch(*first, mergedID);
  CloudRecord newer = *fetch(*second, mergedID);
  newer.setObject(QStringLiteral("From the other Mac"), QStringLiteral("title"));
  ASSERT_FALSE(modify(*second, {newer}, {}, CloudSavePolicy::IfServerRecordUnchanged).error);
  stale.setObject(qint64(7), QStringLiteral("position"));

  // Appends 60 new Channel records named prefix0 to prefix59, titled Feed 0 to Feed 59.
  auto manyWith = [](std::vector<CloudRecord> records, const QString& prefix) {
    for (int index = 0; index < 60; ++index)
      records.push_back(channelRecord(prefix + QString::number(index), QStringLiteral("Feed %1").arg(index)));
    return records;
  };
  // The changed-keys request carries stale plus 60 new records, and stale is merged into the
  // server copy instead of being refused.
  const SaveResult changedKeys =
      modify(*first, manyWith({stale}, QStringLiteral("feed-")), {}, CloudSavePolicy::ChangedKeys);
  ASSERT_FALSE(changedKeys.error) << changedKeys.error->localizedDescription().toStdString();
  // The all-keys request has the twice ID at its start and its end, around 60 other records.
  std::vector<CloudRecord> allKeys = manyWith({channelRecord(QStringLiteral("twice"), QStringLiteral("First"))},
                                              QStringLiteral("other-"));
  allKeys.push_back(channelRecord(QStringLiteral("twice"), QStringLiteral("Second")));
  const SaveResult overwritten = modify(*first, allKeys, {}, CloudSavePolicy::AllKeys);
  ASSERT_FALSE(overwritten.error) << overwritten.error->localizedDescription().toStdString();

  QHash<QString, CloudRecord> stored;
  for (const CloudRecord& record : fetchZoneChanges(*second, kChannelZone, {}).changed)
    stored.insert(record.recordID().recordName(), record);
  // merged, 60 feed- records, 60 other- records and twice make 1 + 60 + 60 + 1 = 122 distinct
  // records.
  ASSERT_EQ(stored.size(), 1 + 60 + 60 + 1);
  EXPECT_EQ(stored.value(QStringLiteral("merged")).objectForKey(QStringLiteral("title")),
            QStringLiteral("From the other Mac"));
  // The merge keeps the other Mac's title and adds stale's position.
  EXPECT_EQ(stored.value(QStringLiteral("merged")).objectForKey(QStringLiteral("position")), qint64(7));
  EXPECT_EQ(stored.value(QStringLiteral("twice")).objectForKey(QStringLiteral("title")), QStringLiteral("Second"));
  for (const QString& prefix : {QStringLiteral("feed-"), QStringLiteral("other-")})
    for (int index = 0; index < 60; ++index) {
      const CloudRecord record = stored.value(prefix + QString::number(index));
      EXPECT_EQ(record.objectForKey(QStringLiteral("title")), QStringLiteral("Feed %1").arg(index));
      // Each new record holds only its title, so no field spilled over from another record in the
      // batch.
      EXPECT_EQ(record.fields().size(), 1);
    }
}

// Under IfServerRecordUnchanged, a save from an outdated copy fails with the current server record
// attached, and the changed-keys policy then merges it.
TEST_P(CloudDatabaseTest, StaleRecordIsRefusedWithTheServerRecord) {
  CloudRecord original = channelRecord(QStringLiteral("feed"), QStringLiteral("Original"));
  original.setObject(qint64(3), QStringLiteral("position"));
  save(*first, {original});
  const CloudRecord firstCopy = *fetch(*first, original.recordID());
  // Both copies carry the same change tag until the second device saves.
  CloudRecord secondCopy = *fetch(*second, original.recordID());

  secondCopy.setObject(QStringLiteral("From the other Mac"), QStringLiteral("title"));
  ASSERT_FALSE(modify(*second, {secondCopy}, {}, CloudSavePolicy::IfServerRecordUnchanged).error);

  CloudRecord stale = firstCopy;
  stale.setObject(qint64(7), QStringLiteral("position"));
  // After the second device's save, firstCopy's change tag no longer matches the server, so this
  // save is refused.
  const SaveResult refused = modify(*first, {stale}, {}, CloudSavePolicy::IfServerRecordUnchanged);
  ASSERT_TRUE(refused.error);
  // The request fails as PartialFailure, and the record's own error inside it is
  // ServerRecordChanged, carrying the server copy with the other Mac's title.
  EXPECT_EQ(refused.error->code(), CloudError::PartialFailure);
  const std::optional<CloudError> itemError = refused.error->partialErrorForRecord(stale.recordID());
  ASSERT_TRUE(itemError);
  EXPECT_EQ(itemError->code(), CloudError::ServerRecordChanged);
  ASSERT_TRUE(itemError->serverRecord());
  EXPECT_EQ(itemError->serverRecord()->objectForKey(QStringLiteral("title")),
            QStringLiteral("From the other Mac"));
  ASSERT_EQ(refused.perRecordErrors.size(), 1u);
  // The same error also reaches the per-record callback.
  EXPECT_EQ(refused.perRecordErrors[0]->code(), CloudError::ServerRecordChanged);

  // Changed keys write only what this copy changed, over the other Mac's title.
  ASSERT_FALSE(modify(*first, {stale}, {}, CloudSavePolicy::ChangedKeys).error);
  const CloudRecord merged = *fetch(*second, original.recordID());
  EXPECT_EQ(merged.objectForKey(QStringLiteral("title")), QStringLiteral("From the other Mac"));
  EXPECT_EQ(merged.objectForKey(QStringLiteral("position")), qint64(7));

  // A record made afresh under an ID the server holds "already exists" for changed keys.
  const SaveResult duplicate =
      modify(*first, {channelRecord(QStringLiteral("feed"), QStringLiteral("Again"))});
  ASSERT_TRUE(duplicate.error);
  // The error is looked up by original's ID, which the new record shares; this save used the
  // default changed-keys policy.
  EXPECT_EQ(duplicate.error->partialErrorForRecord(original.recordID())->code(),
            CloudError::ServerRecordChanged);
  // All keys overwrite it.
  ASSERT_FALSE(modify(*first, {channelRecord(QStringLiteral("feed"), QStringLiteral("Again"))}, {},
                      CloudSavePolicy::AllKeys)
                   .error);
  EXPECT_EQ(fetch(*second, original.recordID())->objectForKey(QStringLiteral("title")),
            QStringLiteral("Again"));
}

// A change rewrites the stored record in place: it keeps its creation date and type
// (a query by type still finds it, once) and comes as one change after the last token.
TEST_P(CloudDatabaseTest, ChangedRecordKeepsItsCreationAndIsFoundByTypeOnce) {
  CloudRecord original = channelRecord(QStringLiteral("feed"), QStringLiteral("Original"));
  original.setObject(qint64(3), QStringLiteral("position"));
  const CloudRecord created = save(*first, {original}).at(0);
  // The token is taken after the first save, so a fetch from it shows only the rename.
  const ServerChangeToken token = fetchZoneChanges(*second, kChannelZone, {}).token;

  CloudRecord changed = *fetch(*first, original.recordID());
  changed.setObject(QStringLiteral("Renamed"), QStringLiteral("title"));
  // This copy was fetched fresh, so IfServerRecordUnchanged accepts it.
  ASSERT_FALSE(modify(*first, {changed}, {}, CloudSavePolicy::IfServerRecordUnchanged).error);

  const ZoneFetch changes = fetchZoneChanges(*second, kChannelZone, token);
  ASSERT_EQ(changes.changed.size(), 1u);
  const CloudRecord& stored = changes.changed[0];
  EXPECT_EQ(stored.recordType(), QStringLiteral("Channel"));
  EXPECT_EQ(stored.creationDate(), created.creationDate());
  EXPECT_NE(stored.recordChangeTag(), created.recordChangeTag());
  EXPECT_EQ(stored.objectForKey(QStringLiteral("title")), QStringLiteral("Renamed"));
  EXPECT_EQ(stored.objectForKey(QStringLiteral("position")), qint64(3));

  auto byType = std::make_shared<CloudQueryOperation>(
      CloudQuery(QStringLiteral("Channel"), Predicate::truePredicate()));
  byType->zoneID = kChannelZone;
  // A query for every Channel record in the zone must return the one record, with its new title.
  const QueryPage page = query(*second, byType);
  ASSERT_FALSE(page.error);
  ASSERT_EQ(page.records.size(), 1u);
  EXPECT_EQ(page.records[0].objectForKey(QStringLiteral("title")), QStringLiteral("Renamed"));
}

// Each pass saves good and lost and deletes missing; lost sits in a zone that does not exist, and
// missing was never saved.
TEST_P(CloudDatabaseTest, FailedItemsArePartialFailuresAndAtomicBatchesChangeNothing) {
  const CloudRecord good = channelRecord(QStringLiteral("good"), QStringLiteral("Good"));
  const CloudRecord lost(QStringLiteral("Channel"),
                         CloudRecordID(QStringLiteral("lost"), CloudRecordZoneID(QStringLiteral("No Zone"))));
  const CloudRecordID missing(QStringLiteral("missing"), kChannelZone);

  for (const bool atomic : {false, true}) {
    SCOPED_TRACE(atomic ? "atomic" : "not atomic");
    const SaveResult result = modify(*first, {good, lost}, {missing}, CloudSavePolicy::AllKeys, atomic);
    ASSERT_TRUE(result.error);
    // Atomic or not, the request is a PartialFailure, with ZoneNotFound for lost and UnknownItem
    // for missing.
    EXPECT_EQ(result.error->code(), CloudError::PartialFailure);
    EXPECT_EQ(result.error->partialErrorForRecord(lost.recordID())->code(), CloudError::ZoneNotFound);
    EXPECT_EQ(result.error->partialErrorForRecord(missing)->code(), CloudError::UnknownItem);
    if (atomic) {
      // In an atomic request good fails only because the batch failed, and nothing is saved.
      EXPECT_EQ(result.error->partialErrorForRecord(good.recordID())->code(), CloudError::BatchRequestFailed);
      EXPECT_TRUE(result.saved.empty());
    } else {
      EXPECT_FALSE(result.error->partialErrorForRecord(good.recordID()));
      ASSERT_EQ(result.saved.size(), 1u);
    }
    std::optional<CloudError> fetchError;
    const bool exists = fetch(*second, good.recordID(), &fetchError).has_value();
    // good exists on the other device exactly when the request was not atomic.
    EXPECT_EQ(exists, !atomic);
    if (atomic) {
      EXPECT_EQ(fetchError->code(), CloudError::UnknownItem);
    } else {
      // Deletes good again, so the atomic pass, which runs second, starts without it and can check
      // that it stays absent.
      modify(*first, {}, {good.recordID()});
    }
  }
}

// Seven items alternate between feed-a and feed-b, one minute apart. The feed-a items, indexes 0,
// 2, 4 and 6, come newest first in pages of three.
TEST_P(CloudDatabaseTest, QueryFiltersSortsAndPagesWithCursors) {
  std::vector<CloudRecord> items;
  for (int index = 0; index < 7; ++index) {
    CloudRecord item(QStringLiteral("Item"), CloudRecordID(QStringLiteral("item-%1").arg(index), kItemZone));
    item.setObject(index % 2 == 0 ? QStringLiteral("feed-a") : QStringLiteral("feed-b"),
                   QStringLiteral("channelUrl"));
    item.setObject(QDateTime::fromSecsSinceEpoch(1700000000 + index * 60, Qt::UTC), QStringLiteral("date"));
    item.setObject(QStringLiteral("Title %1").arg(index), QStringLiteral("title"));
    items.push_back(item);
  }
  save(*first, items);

  CloudQuery feedA(QStringLiteral("Item"),
                   Predicate::fromFormat(QStringLiteral("channelUrl == %@"), {QStringLiteral("feed-a")}));
  feedA.sortDescriptors = {SortDescriptor(QStringLiteral("date"), false)};
  auto operation = std::make_shared<CloudQueryOperation>(feedA);
  operation->zoneID = kItemZone;
  // Four matches with a limit of three give three records on the first page and one on the cursor
  // page.
  operation->resultsLimit = 3;
  // The first page returns only date. The cursor page comes from a new operation with no desired
  // keys, so it returns all three fields.
  operation->desiredKeys = QStringList{QStringLiteral("date")};
  QueryPage page = query(*second, operation);
  QStringList names;
  int pages = 1;
  for (;;) {
    ASSERT_FALSE(page.error);
    for (const CloudRecord& record : page.records) {
      names.append(record.recordID().recordName());
      // A page from a cursor asks for what its own operation names: here every field.
      EXPECT_EQ(record.allKeys().size(), pages == 1 ? 1 : 3);
    }
    // The loop ends at the first page that has no cursor.
    if (!page.cursor) break;
    ++pages;
    // The next operation is built from the cursor alone, so the first operation's desired keys do
    // not carry over.
    page = query(*second, std::make_shared<CloudQueryOperation>(*page.cursor));
  }
  EXPECT_EQ(names, (QStringList{QStringLiteral("item-6"), QStringLiteral("item-4"), QStringLiteral("item-2"),
                                QStringLiteral("item-0")}));
  EXPECT_EQ(pages, 2);

  // System keys and lists as arguments, as the clean-up queries use them.
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
  // NOT IN over a list together with the system key modificationDate: the feed-b items 1, 3 and 5
  // all changed within the last hour, which gives three.
  auto orphans = std::make_shared<CloudQueryOperation>(
      CloudQuery(QStringLiteral("Item"),
                 Predicate::fromFormat(QStringLiteral("NOT (channelUrl IN %@) AND modificationDate > %@"),
                                       {QVariantList{QStringLiteral("feed-a")}, before})));
  orphans->zoneID = kItemZone;
  EXPECT_EQ(query(*second, orphans).records.size(), 3u);

  auto wrongZone = std::make_shared<CloudQueryOperation>(feedA);
  wrongZone->zoneID = CloudRecordZoneID(QStringLiteral("No Zone"));
  // A query into an unknown zone fails as a whole with ZoneNotFound.
  EXPECT_EQ(query(*second, wrongZone).error->code(), CloudError::ZoneNotFound);
}

// Two subscriptions watch Channel records: one fires on creation and deletion of any record, the
// other on updates only where lastCount differs from the marker 2147483647. Pushes must reach the
// other device and not the one that saved.
TEST_P(CloudDatabaseTest, SubscriptionPushReachesTheOtherDeviceButNotTheSaver) {
  std::mutex mutex;
  std::vector<CloudQueryNotification> firstPushes, secondPushes;
  // Makes a handler that turns each push into a query notification, skips any payload that is not
  // one, and appends it to the chosen list under the shared mutex.
  auto collectInto = [&](std::vector<CloudQueryNotification>& pushes) {
    return [&mutex, &pushes](const QVariantMap& userInfo) {
      std::lock_guard lock(mutex);
      if (auto notification = CloudQueryNotification::fromRemoteNotification(userInfo))
        pushes.push_back(*notification);
    };
  };
  first->registerForRemoteNotifications(TargetQueue(), collectInto(firstPushes));
  second->registerForRemoteNotifications(TargetQueue(), collectInto(secondPushes));
  // Reads secondPushes under the lock, since the handlers append to it while the test waits.
  auto pushCount = [&] {
    std::lock_guard lock(mutex);
    return secondPushes.size();
  };

  CloudSubscription created(
      QStringLiteral("Channel"), Predicate::truePredicate(), QStringLiteral("channelSubscription"),
      CloudSubscription::FiresOnRecordCreation | CloudSubscription::FiresOnRecordDeletion);
  // Only these keys travel with a push. The record never gets a read field, so only modified
  // arrives.
  created.notificationInfo.desiredKeys = {QStringLiteral("modified"), QStringLiteral("read")};
  CloudSubscription updated(
      QStringLiteral("Channel"), Predicate::fromFormat(QStringLiteral("lastCount <> %d"), {2147483647}),
      QStringLiteral("channelUpdateSubscription"), CloudSubscription::FiresOnRecordUpdate);
  updated.notificationInfo.desiredKeys = {QStringLiteral("modified"), QStringLiteral("read")};
  // Deleting a subscription ID that was never created fails for that ID alone, with UnknownItem.
  auto subscribe = std::make_shared<CloudModifySubscriptionsOperation>(
      std::vector<CloudSubscription>{created, updated}, QStringList{QStringLiteral("unknown")});
  std::optional<CloudError> subscribeError;
  subscribe->modifySubscriptionsCompletionBlock = [&](const auto&, const auto&, const auto& error) {
    subscribeError = error;
  };
  run(*first, subscribe);
  EXPECT_EQ(subscribeError->partialErrorForSubscription(QStringLiteral("unknown"))->code(),
            CloudError::UnknownItem);

  const QDateTime modified = QDateTime::fromMSecsSinceEpoch(978307200000 + 1500, Qt::UTC);  // 2001 + 1.5 s
  CloudRecord feed = channelRecord(QStringLiteral("feed"), QStringLiteral("Feed"));
  feed.setObject(modified, QStringLiteral("modified"));
  feed.setObject(qint64(2147483647), QStringLiteral("lastCount"));
  // Keeps the copy the save handed back, so the next change starts from the stored record.
  feed = save(*first, {feed}).front();
  ASSERT_TRUE(test::waitUntil([&] { return pushCount() == 1; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(secondPushes[0].subscriptionID, QStringLiteral("channelSubscription"));
    EXPECT_EQ(secondPushes[0].queryNotificationReason, CloudQueryNotification::RecordCreated);
    EXPECT_EQ(secondPushes[0].recordID, feed.recordID());
    // modified arrives as 1.5, so pushed dates are sent as seconds since the start of 2001.
    EXPECT_EQ(secondPushes[0].recordFields, (QVariantMap{{QStringLiteral("modified"), 1.5}}));
  }

  // An update that keeps the "no count" marker sends nothing; one with a count does.
  feed.setObject(QStringLiteral("Still no count"), QStringLiteral("title"));
  // The title change keeps lastCount at the marker, so the update subscription does not match and
  // nothing is pushed.
  feed = save(*first, {feed}).front();
  feed.setObject(qint64(0), QStringLiteral("lastCount"));
  feed = save(*first, {feed}).front();
  // The update to a count of 0 and then the deletion bring the other device to three pushes in
  // all.
  modify(*first, {}, {feed.recordID()});
  ASSERT_TRUE(test::waitUntil([&] { return pushCount() == 3; }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(secondPushes[1].subscriptionID, QStringLiteral("channelUpdateSubscription"));
  EXPECT_EQ(secondPushes[1].queryNotificationReason, CloudQueryNotification::RecordUpdated);
  EXPECT_EQ(secondPushes[2].queryNotificationReason, CloudQueryNotification::RecordDeleted);
  // The saving device receives none of them.
  EXPECT_TRUE(firstPushes.empty());
}

// A record saved by a separate peer program into the same store must reach this process's
// subscription as a push.
TEST_P(CloudDatabaseTest, PushFromAnotherProcessArrives) {
  std::mutex mutex;
  std::vector<CloudQueryNotification> pushes;
  first->registerForRemoteNotifications(TargetQueue::main(), [&](const QVariantMap& userInfo) {
    std::lock_guard lock(mutex);
    if (auto notification = CloudQueryNotification::fromRemoteNotification(userInfo))
      pushes.push_back(*notification);
  });
  CloudSubscription system(QStringLiteral("System"), Predicate::truePredicate(),
                           QStringLiteral("systemSubscription"),
                           CloudSubscription::FiresOnRecordCreation | CloudSubscription::FiresOnRecordUpdate);
  system.notificationInfo.desiredKeys = {QStringLiteral("note")};
  // Subscribes to System records that are created or updated, with only note sent along.
  run(*first, std::make_shared<CloudModifySubscriptionsOperation>(std::vector<CloudSubscription>{system},
                                                                  QStringList()));

  QProcess peer;
  // The peer's arguments are the store location, the default zone name, the record type, the
  // record name and one key=value field to save.
  peer.start(QStringLiteral(TIDEWELL_DATABASE_PEER),
             {location, CloudRecordZoneID::kDefaultZoneName, QStringLiteral("System"),
              QStringLiteral("lastArchiveOperation"), QStringLiteral("note=from the peer")});
  ASSERT_TRUE(tidewell::test::waitForExit(peer));
  // A non-zero exit prints the peer's error output.
  ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();

  ASSERT_TRUE(test::waitUntil([&] {
    std::lock_guard lock(mutex);
    return !pushes.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(pushes[0].subscriptionID, QStringLiteral("systemSubscription"));
  EXPECT_EQ(pushes[0].recordID.recordName(), QStringLiteral("lastArchiveOperation"));
  EXPECT_EQ(pushes[0].recordFields.value(QStringLiteral("note")), QStringLiteral("from the peer"));
}

// A token that is forged, that belongs to another zone, or that has expired fails with
// ChangeTokenExpired, and a fetch from no token starts over.
TEST_P(CloudDatabaseTest, ExpiredAndForgedTokensAreRefused) {
  save(*first, {channelRecord(QStringLiteral("feed"), QStringLiteral("Feed"))});
  const ZoneFetch fetched = fetchZoneChanges(*second, kChannelZone, {});
  const DatabaseFetch zones = fetchDatabaseChanges(*second, {});
  ASSERT_FALSE(fetched.error);

  const ZoneFetch forged =
      fetchZoneChanges(*second, kChannelZone, ServerChangeToken::fromData("not a token"));
  EXPECT_EQ(forged.zoneError->code(), CloudError::ChangeTokenExpired);
  EXPECT_EQ(forged.error->partialErrorForZone(kChannelZone)->code(), CloudError::ChangeTokenExpired);
  // A refused fetch hands back no token.
  EXPECT_TRUE(forged.token.isNull());
  // Another zone's token is no token of this one.
  EXPECT_EQ(fetchZoneChanges(*second, kItemZone, fetched.token).zoneError->code(),
            CloudError::ChangeTokenExpired);

  // Expiring through the second device's database refuses its tokens for zone changes and for
  // database changes alike.
  second->privateCloudDatabase()->expireChangeTokens();
  EXPECT_EQ(fetchZoneChanges(*second, kChannelZone, fetched.token).zoneError->code(),
            CloudError::ChangeTokenExpired);
  EXPECT_EQ(fetchDatabaseChanges(*second, zones.token).error->code(), CloudError::ChangeTokenExpired);

  const ZoneFetch fresh = fetchZoneChanges(*second, kChannelZone, {});
  EXPECT_FALSE(fresh.error);
  // Starting over returns the one saved record again, and the token it gives is accepted.
  EXPECT_EQ(fresh.changed.size(), 1u);
  EXPECT_FALSE(fetchZoneChanges(*second, kChannelZone, fresh.token).error);
}

// Failures armed on the first device's injector make chosen records answer with their own errors
// while the rest of the request is saved.
TEST_P(CloudDatabaseTest, InjectedRecordFailuresKeepOnlyThoseRecordsFromTheServer) {
  CloudFaultInjector& faults = first->faultInjector();
  const CloudRecord known =
      save(*first, {channelRecord(QStringLiteral("known"), QStringLiteral("Old"))}).front();
  const CloudRecordID tooLarge(QStringLiteral("large"), kChannelZone);
  // Each failNextSave arms one failure for that record ID.
  faults.failNextSave(tooLarge, CloudError(CloudError::LimitExceeded));
  faults.failNextSave(known.recordID(), CloudError(CloudError::ServerRecordChanged));
  CloudRecord renamed = known;
  renamed.setObject(QStringLiteral("New"), QStringLiteral("title"));

  // Each failed record answers in its place; the others are saved.
  const SaveResult partial =
      modify(*first, {channelRecord(QStringLiteral("large"), QStringLiteral("L")),
                      channelRecord(QStringLiteral("fine"), QStringLiteral("F")), renamed});
  ASSERT_TRUE(partial.error);
  EXPECT_EQ(partial.error->code(), CloudError::PartialFailure);
  ASSERT_EQ(partial.perRecordErrors.size(), 3u);
  EXPECT_EQ(partial.perRecordErrors[0]->code(), CloudError::LimitExceeded);
  EXPECT_FALSE(partial.perRecordErrors[1]);
  // The errors come in request order: large, fine, renamed. The injected ServerRecordChanged still
  // carries the stored record, whose title is Old.
  ASSERT_EQ(partial.perRecordErrors[2]->code(), CloudError::ServerRecordChanged);
  ASSERT_TRUE(partial.perRecordErrors[2]->serverRecord());
  EXPECT_EQ(partial.perRecordErrors[2]->serverRecord()->objectForKey(QStringLiteral("title")).toString(),
            QStringLiteral("Old"));
  EXPECT_EQ(partial.error->partialErrorForRecord(tooLarge)->code(), CloudError::LimitExceeded);
  std::optional<CloudError> missing;
  EXPECT_FALSE(fetch(*second, tooLarge, &missing));
  EXPECT_EQ(missing->code(), CloudError::UnknownItem);
  EXPECT_TRUE(fetch(*second, CloudRecordID(QStringLiteral("fine"), kChannelZone)));
  // The failed rename left known unchanged.
  EXPECT_EQ(fetch(*second, known.recordID())->objectForKey(QStringLiteral("title")).toString(),
            QStringLiteral("Old"));

  // An atomic request with one failed record saves nothing.
  faults.failNextSave(tooLarge, CloudError(CloudError::LimitExceeded));
  const SaveResult atomic = modify(*first,
                                   {channelRecord(QStringLiteral("large"), QStringLiteral("L")),
                                    channelRecord(QStringLiteral("other"), QStringLiteral("O"))},
                                   {}, CloudSavePolicy::ChangedKeys, true);
  // The armed record fails with its own error, the other with BatchRequestFailed, and the other
  // record is not stored.
  ASSERT_EQ(atomic.perRecordErrors.size(), 2u);
  EXPECT_EQ(atomic.perRecordErrors[0]->code(), CloudError::LimitExceeded);
  EXPECT_EQ(atomic.perRecordErrors[1]->code(), CloudError::BatchRequestFailed);
  EXPECT_FALSE(fetch(*second, CloudRecordID(QStringLiteral("other"), kChannelZone)));

  // Only the next save fails; a rate makes a share of every request fail.
  EXPECT_FALSE(modify(*first, {channelRecord(QStringLiteral("large"), QStringLiteral("L"))}).error);
  // Half the records fail with InternalError. Out of 100, the saved count must fall strictly
  // between 20 and 80.
  faults.setRecordFailureRate(0.5, {CloudError(CloudError::InternalError)}, 7);
  std::vector<CloudRecord> many;
  for (int index = 0; index < 100; ++index)
    many.push_back(channelRecord(QStringLiteral("many%1").arg(index), QStringLiteral("M")));
  const SaveResult share = modify(*first, many);
  EXPECT_GT(share.saved.size(), 20u);
  EXPECT_LT(share.saved.size(), 80u);
  // A rate of 0 turns the random failures off again.
  faults.setRecordFailureRate(0, {});
  EXPECT_FALSE(modify(*first, {channelRecord(QStringLiteral("last"), QStringLiteral("L"))}).error);
}

// Each operation kind can be made to fail once with a chosen error, and the quota and account
// states stop whole requests.
TEST_P(CloudDatabaseTest, InjectedFailuresAndAccountStatesReachTheCallers) {
  CloudFaultInjector& faults = first->faultInjector();
  const CloudRecordID feedID(QStringLiteral("feed"), kChannelZone);
  save(*first, {channelRecord(QStringLiteral("feed"), QStringLiteral("Feed"))});

  struct Case {
    CloudOperationKind kind;
    int code;
    std::function<std::optional<CloudError>()> attempt;
  };
  // Each case names the operation kind to fail, the error code to expect, and a way to run one
  // such operation and return its overall error.
  const std::vector<Case> cases{
      {CloudOperationKind::FetchRecords, CloudError::NetworkFailure,
       [&] {
         std::optional<CloudError> error;
         auto operation = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{feedID});
         operation->fetchRecordsCompletionBlock = [&](const auto&, const auto& failure) { error = failure; };
         run(*first, operation);
         return error;
       }},
      {CloudOperationKind::ModifyRecords, CloudError::NetworkUnavailable,
       [&] {
         return modify(*first, {channelRecord(QStringLiteral("other"), QStringLiteral("Other"))}).error;
       }},
      {CloudOperationKind::FetchDatabaseChanges, CloudError::NetworkUnavailable,
       [&] { return fetchDatabaseChanges(*first, {}).error; }},
      {CloudOperationKind::FetchRecordZoneChanges, CloudError::NetworkFailure,
       [&] { return fetchZoneChanges(*first, kChannelZone, {}).error; }},
      {CloudOperationKind::Query, CloudError::NetworkFailure,
       [&] {
         auto operation = std::make_shared<CloudQueryOperation>(
             CloudQuery(QStringLiteral("Channel"), Predicate::truePredicate()));
         operation->zoneID = kChannelZone;
         return query(*first, operation).error;
       }},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.code);
    faults.failNextOperation(testCase.kind, CloudError(testCase.code));
    const std::optional<CloudError> failed = testCase.attempt();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code(), testCase.code);
    // Run again straight away, the same operation succeeds, so the armed failure was used up.
    EXPECT_FALSE(testCase.attempt()) << "only the next operation fails";
  }

  // The storage quota stops a save whole, and nothing of it is kept.
  first->privateCloudDatabase()->setQuotaLimit(1000);
  // The 2000-character title exceeds the 1000 limit set through the first device, and the limit
  // also stops this save from the second device.
  CloudRecord large = channelRecord(QStringLiteral("large"), QString(2000, QLatin1Char('x')));
  const SaveResult overQuota = modify(*second, {large});
  ASSERT_TRUE(overQuota.error);
  EXPECT_EQ(overQuota.error->code(), CloudError::QuotaExceeded);
  std::optional<CloudError> fetchError;
  // Nothing of the refused save can be fetched afterwards.
  EXPECT_FALSE(fetch(*first, large.recordID(), &fetchError));
  // nullopt removes the limit.
  first->privateCloudDatabase()->setQuotaLimit(std::nullopt);

  // Account states: the status request answers them, and operations cannot run.
  for (const CloudAccountStatus status : {CloudAccountStatus::NoAccount, CloudAccountStatus::Restricted,
                                          CloudAccountStatus::TemporarilyUnavailable}) {
    faults.setAccountStatus(status);
    // -1 means no answer yet, so the wait relies on no status converting to -1.
    std::atomic<int> reported{-1};
    first->accountStatus(
        [&](CloudAccountStatus answer, const std::optional<CloudError>&) { reported = int(answer); });
    ASSERT_TRUE(test::waitUntil([&] { return reported != -1; }));
    EXPECT_EQ(reported, int(status));
    // While the account is not available, a save fails with NotAuthenticated.
    EXPECT_EQ(modify(*first, {large}).error->code(), CloudError::NotAuthenticated);
  }
  faults.setAccountStatus(CloudAccountStatus::Available);
  // With the account available but the status lookup failing, the answer is CouldNotDetermine
  // along with that error.
  faults.setAccountStatusError(CloudError(CloudError::NetworkUnavailable));
  std::optional<CloudError> statusError;
  std::atomic<bool> answered{false};
  first->accountStatus([&](CloudAccountStatus answer, const std::optional<CloudError>& error) {
    EXPECT_EQ(answer, CloudAccountStatus::CouldNotDetermine);
    statusError = error;
    answered = true;
  });
  ASSERT_TRUE(test::waitUntil([&] { return answered.load(); }));
  EXPECT_EQ(statusError->code(), CloudError::NetworkUnavailable);
}

// A zone the user deleted is reported as purged in the database changes, and fetches and saves in
// it fail with UserDeletedZone until it is created again, empty.
TEST_P(CloudDatabaseTest, ZoneDeletedByTheUserIsReportedUntilCreatedAgain) {
  save(*first, {channelRecord(QStringLiteral("feed"), QStringLiteral("Feed"))});
  const DatabaseFetch before = fetchDatabaseChanges(*second, {});
  // Marked through the second device; the first device then finds the zone in the same state.
  second->privateCloudDatabase()->markZoneDeletedByUser(kChannelZone);

  // Reported as purged rather than deleted.
  EXPECT_EQ(fetchDatabaseChanges(*second, before.token).purged, QStringList{QStringLiteral("Channel Zone")});
  auto zones = std::make_shared<CloudFetchRecordZonesOperation>(
      std::vector<CloudRecordZoneID>{kChannelZone, kItemZone});
  std::optional<QHash<CloudRecordZoneID, CloudRecordZone>> found;
  std::optional<CloudError> zonesError;
  zones->fetchRecordZonesCompletionBlock = [&](const auto& map, const auto& error) {
    found = map;
    zonesError = error;
  };
  run(*first, zones);
  ASSERT_TRUE(found);
  // Only the item zone is found, and the channel zone's failure sits inside a PartialFailure.
  EXPECT_EQ(found->keys(), QList<CloudRecordZoneID>{kItemZone});
  EXPECT_EQ(zonesError->code(), CloudError::PartialFailure);
  EXPECT_EQ(zonesError->partialErrorForZone(kChannelZone)->code(), CloudError::UserDeletedZone);
  EXPECT_EQ(fetchZoneChanges(*first, kChannelZone, {}).zoneError->code(), CloudError::UserDeletedZone);
  const SaveResult refused = modify(*first, {channelRecord(QStringLiteral("feed"), QStringLiteral("Feed"))});
  EXPECT_EQ(refused.error->partialErrorForRecord(CloudRecordID(QStringLiteral("feed"), kChannelZone))->code(),
            CloudError::UserDeletedZone);

  // Creating the zone again ends that state, and its old record is gone.
  createZones(*first, {kChannelZone});
  const ZoneFetch empty = fetchZoneChanges(*first, kChannelZone, {});
  EXPECT_FALSE(empty.error);
  EXPECT_TRUE(empty.changed.empty());

  // A zone deleted through the database is reported deleted and then is not found.
  auto remove = std::make_shared<CloudModifyRecordZonesOperation>(std::vector<CloudRecordZone>(),
                                                                  std::vector<CloudRecordZoneID>{kItemZone});
  run(*first, remove);
  const DatabaseFetch after = fetchDatabaseChanges(*second, before.token);
  // From the earlier token, deleted names only the item zone; the channel zone the user deleted is
  // not in that list.
  EXPECT_EQ(after.deleted, QStringList{QStringLiteral("Item Zone")});
  EXPECT_EQ(fetchZoneChanges(*second, kItemZone, {}).zoneError->code(), CloudError::ZoneNotFound);
}

// Cancelling inside the record callback at the second record stops delivery there, and the
// operation ends with OperationCancelled.
TEST_P(CloudDatabaseTest, CancelledFetchStopsAtTheNextRecord) {
  std::vector<CloudRecord> records;
  for (int index = 0; index < 4; ++index)
    records.push_back(channelRecord(QStringLiteral("feed-%1").arg(index), QStringLiteral("Feed")));
  save(*first, records);
  auto operation =
      std::make_shared<CloudFetchRecordZoneChangesOperation>(std::vector<CloudRecordZoneID>{kChannelZone});
  int received = 0;
  std::optional<CloudError> error;
  operation->recordChangedBlock = [&](const CloudRecord&) {
    if (++received == 2) operation->cancel();
  };
  operation->fetchRecordZoneChangesCompletionBlock = [&](const auto& failure) { error = failure; };
  // Any queue of the application runs it once it knows its database.
  OperationQueue queue;
  // The operation reads through the second device's database, and the queue runs it only after it
  // has that database.
  operation->setDatabase(second->privateCloudDatabase());
  queue.addOperation(operation);
  queue.waitUntilAllOperationsAreFinished();
  // Exactly two records arrived, although four were saved.
  EXPECT_EQ(received, 2);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), CloudError::OperationCancelled);
}

// Runs every test once per backend, named Folder and Server.
INSTANTIATE_TEST_SUITE_P(Backends, CloudDatabaseTest, ::testing::Values(Backend::Folder, Backend::Server),
                         backendName);

}  // namespace
}  // namespace tidewell
