/*
 * Runs the PostgreSQL backend of the cloud database against a throw-away server. SetUp gives each
 * test a fresh database, and each device is a CloudContainer on its own temporary folder that
 * reaches that database through operations on its private database. The helpers run one operation,
 * wait for it and turn its completion blocks into an optional error or a fetched record, so the
 * tests read as plain calls. Some tests go below the containers to PostgresCloudServer or
 * PostgresConnection, to batch statements, hold locks or end sessions. When no server was started,
 * a test is skipped if the server programs are absent and fails if they are installed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudFetchRecordsOperation.h"
#include "platform/clouddb/CloudModifyRecordZonesOperation.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"
#include "platform/clouddb/CloudModifySubscriptionsOperation.h"
#include "platform/clouddb/CloudQueryNotification.h"
#include "platform/clouddb/PostgresCloudServer.h"
#include "platform/clouddb/PostgresConnection.h"
#include "tests/platform/clouddb/CloudTestServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

const QString kContainer = QStringLiteral("iCloud.quorvik.Zivi");

TEST(PostgresServerAddressTest, OnlyTheLoopbackInterfaceGoesWithoutVerifiedTls) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {{"127.0.0.1", true},        {"127.3.2.1", true},       {"::1", true},
               {"localhost", true},        {"/run/postgresql", true}, {"db.example.com", false},
               {"127.example.com", false}, {"10.0.0.1", false},       {"127.0.0.1.evil.net", false}};
  for (const auto& item : cases) {
    PostgresServerAddress address;
    address.host = QString::fromLatin1(item.host);
    EXPECT_EQ(address.isLoopback(), item.loopback) << item.host;
    // sslMode follows isLoopback: "prefer" for each loopback host in the table and "verify-full"
    // for every other one.
    EXPECT_STREQ(address.sslMode(), item.loopback ? "prefer" : "verify-full") << item.host;
  }
}

class PostgresCloudServerTest : public ::testing::Test {
 protected:
  // A missing server is a skip only when the server programs are not installed. Otherwise the
  // server should have been started, so the test fails. A fresh database per test keeps one test's
  // records out of the next.
  void SetUp() override {
    std::optional<PostgresServerAddress> server = test::cloudTestServer();
    if (!server) {
      if (!test::postgresServerProgramsInstalled()) GTEST_SKIP() << test::kNoTestServer;
      FAIL() << test::kTestServerNotStarted;
    }
    address = test::freshTestDatabase(*server);
  }

  // Each call makes a new temporary folder, so two devices in one test share only the server's
  // database and none of their local state.
  std::unique_ptr<CloudContainer> makeDevice(const PostgresServerAddress& on) const {
    return std::make_unique<CloudContainer>(kContainer, test::makeTempFolder(QStringLiteral("device")), on);
  }
  std::unique_ptr<CloudContainer> makeDevice() const { return makeDevice(address); }

  // Waiting for the operation means its completion blocks have run before the helper returns,
  // which is why the helpers may capture their locals by reference.
  static void run(CloudContainer& device, const std::shared_ptr<CloudDatabaseOperation>& operation) {
    device.privateCloudDatabase()->addOperation(operation);
    operation->waitUntilFinished();
  }

  // Gives the overall error of the operation, or nothing when the zone was created.
  static std::optional<CloudError> createZone(CloudContainer& device, const CloudRecordZoneID& zoneID) {
    auto operation = std::make_shared<CloudModifyRecordZonesOperation>(
        std::vector<CloudRecordZone>{CloudRecordZone(zoneID)}, std::vector<CloudRecordZoneID>());
    std::optional<CloudError> result;
    operation->modifyRecordZonesCompletionBlock = [&](const auto&, const auto&, const auto& error) {
      result = error;
    };
    run(device, operation);
    return result;
  }

  static std::optional<CloudError> save(CloudContainer& device, const CloudRecord& record) {
    auto operation = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{record},
                                                                   std::vector<CloudRecordID>());
    operation->savePolicy = CloudSavePolicy::AllKeys;
    std::optional<CloudError> result;
    operation->modifyRecordsCompletionBlock = [&](const auto&, const auto&, const auto& error) {
      result = error;
    };
    run(device, operation);
    return result;
  }

  struct Fetch {
    std::optional<CloudRecord> record;
    std::optional<CloudError> error;
  };
  // The per-record block keeps the record and its own error. The overall error is kept only when
  // no per-record error came first, so the more specific one wins.
  static Fetch fetch(CloudContainer& device, const CloudRecordID& recordID) {
    auto operation = std::make_shared<CloudFetchRecordsOperation>(std::vector<CloudRecordID>{recordID});
    Fetch result;
    operation->perRecordCompletionBlock = [&](const auto& record, const auto&, const auto& error) {
      result.record = record;
      result.error = error;
    };
    operation->fetchRecordsCompletionBlock = [&](const auto&, const auto& error) {
      if (error && !result.error) result.error = error;
    };
    run(device, operation);
    return result;
  }

  // The tests compare the "text" field after a fetch to see what reached the server.
  static CloudRecord note(const QString& name, const CloudRecordZoneID& zoneID, const QString& text) {
    CloudRecord record(QStringLiteral("Note"), CloudRecordID(name, zoneID));
    record.setObject(text, QStringLiteral("text"));
    return record;
  }

  PostgresServerAddress address;
};

// A wrong password must make accountStatus answer NoAccount with a NotAuthenticated error whose
// text names the user. A save on the same device must then fail the same way.
TEST_F(PostgresCloudServerTest, RefusedLoginIsNoAccountWithAClearMessage) {
  PostgresServerAddress wrong = address;
  wrong.password = QStringLiteral("not the password");
  const std::unique_ptr<CloudContainer> device = makeDevice(wrong);

  std::mutex mutex;
  std::optional<CloudAccountStatus> status;
  std::optional<CloudError> statusError;
  // The answer comes on another thread, so status and its error are written and read under the
  // mutex and polled with waitUntil.
  device->accountStatus([&](CloudAccountStatus answer, const std::optional<CloudError>& error) {
    std::lock_guard lock(mutex);
    status = answer;
    statusError = error;
  });
  ASSERT_TRUE(test::waitUntil([&] {
    std::lock_guard lock(mutex);
    return status.has_value();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(*status, CloudAccountStatus::NoAccount);
  ASSERT_TRUE(statusError);
  EXPECT_EQ(statusError->code(), CloudError::NotAuthenticated);
  EXPECT_TRUE(statusError->localizedDescription().contains(address.user));

  const std::optional<CloudError> error =
      save(*device, note(QStringLiteral("n"), CloudRecordZoneID(), QStringLiteral("x")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), CloudError::NotAuthenticated);
}

TEST_F(PostgresCloudServerTest, ReachableServerIsAvailable) {
  const std::unique_ptr<CloudContainer> device = makeDevice();
  std::mutex mutex;
  std::optional<CloudAccountStatus> status;
  device->accountStatus([&](CloudAccountStatus answer, const std::optional<CloudError>&) {
    std::lock_guard lock(mutex);
    status = answer;
  });
  ASSERT_TRUE(test::waitUntil([&] {
    std::lock_guard lock(mutex);
    return status.has_value();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(*status, CloudAccountStatus::Available);
}

TEST_F(PostgresCloudServerTest, NamesAndTextsTravelAsValuesNeverAsSql) {
  const std::unique_ptr<CloudContainer> first = makeDevice();
  const std::unique_ptr<CloudContainer> second = makeDevice();
  // The names hold quotes, backslashes, SQL text, placeholder marks, array and NULL syntax, 1000
  // characters, and letters beyond ASCII. Each is used as zone name, record name and text, so any
  // of them spliced into a statement would break it or change it.
  const QString names[] = {QStringLiteral("O'Brien's \"feed\""),
                           QStringLiteral("back\\slash\\\\"),
                           QStringLiteral("x'); DROP TABLE records; --"),
                           QStringLiteral("$1 $2 ?"),
                           QStringLiteral("{a,b}, NULL"),
                           QStringLiteral("NULL"),
                           QString(1000, QLatin1Char('z')),
                           QStringLiteral("ünï ✓")};
  for (const QString& name : names) {
    const CloudRecordZoneID zoneID(name);
    // left(40) keeps the failure message short for the 1000-character name.
    ASSERT_FALSE(createZone(*first, zoneID)) << name.left(40).toStdString();
    ASSERT_FALSE(save(*first, note(name, zoneID, name))) << name.left(40).toStdString();
    // The fetch goes through a second device, so the value must have reached the server and not
    // only the first device's own state.
    const Fetch fetched = fetch(*second, CloudRecordID(name, zoneID));
    ASSERT_TRUE(fetched.record) << name.left(40).toStdString();
    EXPECT_EQ(fetched.record->objectForKey(QStringLiteral("text")).toString(), name);
  }

  // The server keeps no NUL in a name: a clear refusal, and nothing else changes.
  const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
  // A NUL inside the record name must be refused as InvalidArguments, with a message naming NUL.
  // The first name's record must still be there afterwards.
  const std::optional<CloudError> error =
      save(*first, note(withNul, CloudRecordZoneID(), QStringLiteral("x")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), CloudError::InvalidArguments);
  EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("NUL")));
  EXPECT_TRUE(fetch(*second, CloudRecordID(names[0], CloudRecordZoneID(names[0]))).record);
}

// The database is first made current and then put back as version 1 left it. Opening a device and
// saving must raise the version to kSchemaVersion and create the index again.
TEST_F(PostgresCloudServerTest, DatabaseOfAnOlderVersionIsBroughtForward) {
  {
    std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(address);
    connection->prepareSchema();
    // As the first version left it: no index on the pushes' age.
    connection->execute("DROP INDEX pushes_by_age");
    connection->execute("UPDATE schema_version SET version = 1");
  }
  const std::unique_ptr<CloudContainer> device = makeDevice();
  ASSERT_FALSE(save(*device, note(QStringLiteral("n"), CloudRecordZoneID(), QStringLiteral("x"))));
  std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(address);
  EXPECT_EQ(connection->schemaVersion(), PostgresConnection::kSchemaVersion);
  // to_regclass gives NULL for a relation that does not exist, and PostgreSQL writes a true
  // boolean as "t" in text.
  EXPECT_TRUE(connection->scalar("SELECT to_regclass('pushes_by_age') IS NOT NULL").toString() == u"t");
  EXPECT_TRUE(fetch(*device, CloudRecordID(QStringLiteral("n"), CloudRecordZoneID())).record);
}

TEST_F(PostgresCloudServerTest, DatabaseOfANewerVersionIsRefused) {
  {
    std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(address);
    connection->prepareSchema();
    EXPECT_EQ(connection->schemaVersion(), PostgresConnection::kSchemaVersion);
    connection->prepareSchema();  // a second device finds it ready
    // The version one above the client's is bound as $1, not written into the statement.
    connection->execute("UPDATE schema_version SET version = $1", {PostgresConnection::kSchemaVersion + 1});
  }
  const std::unique_ptr<CloudContainer> device = makeDevice();
  const std::optional<CloudError> error =
      save(*device, note(QStringLiteral("n"), CloudRecordZoneID(), QStringLiteral("x")));
  // The client must refuse a schema newer than its own and say so in the message.
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("newer version")))
      << error->localizedDescription().toStdString();
}

TEST_F(PostgresCloudServerTest, AssetLargerThanOnePieceStreamsBothWays) {
  const std::unique_ptr<CloudContainer> first = makeDevice();
  const std::unique_ptr<CloudContainer> second = makeDevice();
  // The size is five quarters of kStreamChunkSize plus 17 bytes, so the asset needs more than one
  // piece and its last piece is only partly filled.
  QByteArray content;
  for (int index = 0; index < 5 * PostgresConnection::kStreamChunkSize / 4 + 17; ++index)
    content.append(char(index * 31));
  const QString path = test::makeTempFolder() + QStringLiteral("/asset.bin");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  CloudRecord record(QStringLiteral("File"), CloudRecordID(QStringLiteral("big"), CloudRecordZoneID()));
  record.setObject(QVariant::fromValue(CloudAsset(path)), QStringLiteral("data"));
  ASSERT_FALSE(save(*first, record));
  const Fetch fetched = fetch(*second, record.recordID());
  ASSERT_TRUE(fetched.record);
  // The fetched asset is a file on the second device, so equal bytes show the content travelled
  // both to and from the server.
  QFile delivered(fetched.record->objectForKey(QStringLiteral("data")).value<CloudAsset>().filePath());
  ASSERT_TRUE(delivered.open(QIODevice::ReadOnly));
  EXPECT_EQ(delivered.readAll(), content);
}

TEST_F(PostgresCloudServerTest, KilledServerGivesTheNetworkErrorAndTheDeviceCarriesOnWhenItIsBack) {
  const std::unique_ptr<CloudContainer> device = makeDevice();
  const CloudRecordID recordID(QStringLiteral("kept"), CloudRecordZoneID());
  // The record is saved while the server is up, so there is something for the fetch to find once
  // the server is back.
  ASSERT_FALSE(save(*device, note(recordID.recordName(), recordID.zoneID(), QStringLiteral("before"))));

  ASSERT_TRUE(test::killTestServer());
  const Fetch whileDown = fetch(*device, recordID);
  // The server is started again before the assertions, so a failed assertion cannot leave it down
  // for the tests that follow.
  ASSERT_TRUE(test::startTestServer());
  ASSERT_TRUE(whileDown.error);
  EXPECT_TRUE(whileDown.error->code() == CloudError::NetworkFailure ||
              whileDown.error->code() == CloudError::NetworkUnavailable)
      << whileDown.error->code();

  // The same container, with no new one made, must connect again by itself and give both the old
  // record and a new save.
  const Fetch afterwards = fetch(*device, recordID);
  ASSERT_TRUE(afterwards.record) << (afterwards.error ? afterwards.error->localizedDescription().toStdString()
                                                      : "");
  EXPECT_EQ(afterwards.record->objectForKey(QStringLiteral("text")).toString(), QStringLiteral("before"));
  EXPECT_FALSE(save(*device, note(QStringLiteral("after"), recordID.zoneID(), QStringLiteral("after"))));
}

// A device reads its records while its own save waits on the server (here for a
// table another session holds), as the state upload fetches one batch while it
// saves the one before.
TEST_F(PostgresCloudServerTest, ReadOfADeviceWaitsForNoWriteOfIt) {
  // The server object is used directly, without operations, so one thread can write while another
  // reads.
  const std::shared_ptr<PostgresCloudServer> server =
      PostgresCloudServer::open(address, test::makeTempFolder(QStringLiteral("device")));
  ASSERT_TRUE(server);
  const CloudRecord kept = note(QStringLiteral("kept"), CloudRecordZoneID(), QStringLiteral("x"));
  ASSERT_FALSE(server->modifyRecords({kept}, {}, CloudSavePolicy::AllKeys, false, QString()).saves[0].error);

  std::unique_ptr<PostgresConnection> blocker = PostgresConnection::connect(address);
  // EXCLUSIVE mode on records blocks writes from other sessions until COMMIT but still lets plain
  // reads through, so only the writer should wait.
  blocker->execute("BEGIN");
  blocker->execute("LOCK TABLE records IN EXCLUSIVE MODE");
  std::atomic<bool> written = false;
  // writeError starts as an error, so the last check passes only if the writer really finished
  // without one.
  std::optional<CloudError> writeError = CloudError(CloudError::InternalError);
  const CloudRecord waiting = note(QStringLiteral("waits"), CloudRecordZoneID(), QStringLiteral("y"));
  std::thread writer([&] {
    try {
      writeError =
          server->modifyRecords({waiting}, {}, CloudSavePolicy::AllKeys, false, QString()).saves[0].error;
    } catch (const CloudError& error) {
      writeError = error;
    }
    written = true;
  });
  std::unique_ptr<PostgresConnection> observer = PostgresConnection::connect(address);
  // The writer counts as stuck once pg_locks shows a lock that was not granted in this test's
  // database. The reader starts only after that.
  const bool writerWaits = test::waitUntil([&] {
    return observer
               ->scalar(
                   "SELECT count(*) FROM pg_locks WHERE NOT granted AND database = "
                   "(SELECT oid FROM pg_database WHERE datname = current_database())")
               .toInt() > 0;
  });

  std::atomic<bool> read = false;
  std::optional<CloudRecord> fetched;
  std::thread reader([&] {
    try {
      fetched = server->fetchRecords({kept.recordID()}, std::nullopt)[0].record;
    } catch (const CloudError&) {
    }
    read = true;
  });
  // True only when the reader ended while the writer was still waiting. It is false if the writer
  // ended first or nothing ended in time.
  const bool readWhileWriting = test::waitUntil([&] { return read || written; }) && read && !written;
  // COMMIT releases the lock, so the writer can finish before its join.
  blocker->execute("COMMIT");
  reader.join();
  writer.join();

  EXPECT_TRUE(writerWaits);
  EXPECT_TRUE(readWhileWriting);
  EXPECT_TRUE(fetched);
  EXPECT_FALSE(writeError);
}

TEST_F(PostgresCloudServerTest, StatementsSentTogetherStopAtTheFirstFailureAndLeaveTheConnectionUsable) {
  std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(address);
  connection->execute("CREATE TABLE together (n INTEGER PRIMARY KEY)");
  // Three statements sent in one call give three results in order: 41 bound as $1 gives 42, and
  // the count after the insert is 1.
  const std::vector<PostgresResult> answers =
      connection->executeTogether({{"SELECT $1::int + 1", {41}},
                                   {"INSERT INTO together VALUES (1)", {}},
                                   {"SELECT count(*) FROM together", {}}});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].integer(0, 0), 42);
  EXPECT_EQ(answers[2].integer(0, 0), 1);

  try {
    // The third statement hits the duplicate key 1, so the fourth statement and COMMIT are not
    // run. The connection is left in the failed transaction, which the ROLLBACK below closes,
    // dropping row 2. Only "1" remains.
    connection->executeTogether({{"BEGIN", {}},
                                 {"INSERT INTO together VALUES (2)", {}},
                                 {"INSERT INTO together VALUES (1)", {}},
                                 {"INSERT INTO together VALUES (3)", {}},
                                 {"COMMIT", {}}});
    FAIL() << "a duplicate key went through";
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), CloudError::InternalError);
  }
  connection->execute("ROLLBACK");
  EXPECT_EQ(connection->scalar("SELECT string_agg(n::text, ',' ORDER BY n) FROM together").toString(), u"1");

  // A value the server cannot take stops the statements before any is sent.
  EXPECT_THROW(connection->executeTogether(
                   {{"INSERT INTO together VALUES (4)", {}}, {"SELECT $1::text", {QStringLiteral("a\0b")}}}),
               CloudError);
  // The count stays 1 because the insert of 4 was never sent once the NUL value was refused.
  EXPECT_EQ(connection->scalar("SELECT count(*) FROM together").toInt(), 1);
}

TEST_F(PostgresCloudServerTest, ReusedStatementIsPreparedOnceAndOutlivesFailedRoundTrips) {
  std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(address);
  connection->execute("CREATE TABLE reused (n INTEGER PRIMARY KEY)");
  const char* const plusOne = "SELECT $1::int + 1";
  // pg_prepared_statements lists this session's prepared statements with their text, so the count
  // tells how many preparations of plusOne exist.
  const auto preparations = [&] {
    return connection->scalar("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1",
                              {QString::fromLatin1(plusOne)})
        .toInt();
  };
  // The server never reaches the statement's first use: nothing is kept of it.
  EXPECT_THROW(connection->executeTogether({{"INSERT INTO reused VALUES (1)", {}},
                                            {"INSERT INTO reused VALUES (1)", {}},
                                            {plusOne, {1}, true}}),
               CloudError);
  // The second insert of 1 fails before plusOne is reached, so no preparation may be left behind.
  EXPECT_EQ(preparations(), 0);
  // Prepared with its first use; a failure after it in the same round trip keeps it.
  EXPECT_THROW(connection->executeTogether({{"INSERT INTO reused VALUES (2)", {}},
                                            {plusOne, {2}, true},
                                            {"INSERT INTO reused VALUES (2)", {}}}),
               CloudError);
  EXPECT_EQ(preparations(), 1);
  // Each later use runs it with its own values, on the one preparation.
  for (const int value : {41, 99}) {
    const std::vector<PostgresResult> answers =
        connection->executeTogether({{"SELECT count(*) FROM reused", {}}, {plusOne, {value}, true}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].integer(0, 0), value + 1);
  }
  EXPECT_EQ(preparations(), 1);
}

TEST_F(PostgresCloudServerTest, ServerTooSlowToAnswerIsANetworkError) {
  std::unique_ptr<PostgresConnection> connection = PostgresConnection::connect(address);
  // A statement_timeout of 50 milliseconds cancels the 30-second sleep. The cancellation must be
  // reported as NetworkFailure, the same code a lost server gives.
  connection->execute("SET statement_timeout = 50");
  try {
    connection->execute("SELECT pg_sleep(30)");
    FAIL() << "the statement outlived its time-out";
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), CloudError::NetworkFailure);
  }
}

TEST_F(PostgresCloudServerTest, DeviceCutOffFromTheServerGetsThePushesItMissedInOrder) {
  const std::unique_ptr<CloudContainer> first = makeDevice();
  const std::unique_ptr<CloudContainer> second = makeDevice();
  std::mutex mutex;
  std::vector<QString> arrived;
  // Pushes arrive on another thread, so arrived is guarded by the mutex. Only query notifications
  // are kept, by record name.
  second->registerForRemoteNotifications(TargetQueue(), [&](const QVariantMap& userInfo) {
    std::lock_guard lock(mutex);
    if (auto notification = CloudQueryNotification::fromRemoteNotification(userInfo))
      arrived.push_back(notification->recordID.recordName());
  });
  // The subscription matches every Note record and fires on each creation.
  CloudSubscription subscription(QStringLiteral("Note"), Predicate::truePredicate(), QStringLiteral("notes"),
                                 CloudSubscription::FiresOnRecordCreation);
  run(*first, std::make_shared<CloudModifySubscriptionsOperation>(
                  std::vector<CloudSubscription>{subscription}, QStringList()));

  // Cut every listening connection, as a dropped network would, and save meanwhile.
  {
    std::unique_ptr<PostgresConnection> admin = PostgresConnection::connect(address);
    // pg_terminate_backend ends each session of this database whose query begins with LISTEN. The
    // three saves after it happen while the second device is cut off.
    admin->execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND query LIKE 'LISTEN %'",
        {address.database});
  }
  for (const QString& name : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")})
    ASSERT_FALSE(save(*first, note(name, CloudRecordZoneID(), name)));

  ASSERT_TRUE(test::waitUntil([&] {
    std::lock_guard lock(mutex);
    return arrived.size() >= 3;
  }));
  std::lock_guard lock(mutex);
  // The pushes must arrive as one, two, three, so the missed ones are delivered in save order
  // after the connection is made again.
  EXPECT_EQ(arrived,
            (std::vector<QString>{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

}  // namespace
}  // namespace tidewell
