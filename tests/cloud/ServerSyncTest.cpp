/*
 * Runs two copies of the sync peer program as separate processes against a fresh PostgreSQL test
 * database, and checks that their stores end up matching. SyncPeer drives one process through a
 * line protocol on its stdin and stdout: every command is answered by lines up to an "ok", and
 * helpers pick out "error", snapshot and "expect" lines. The fixture starts both peers, seeds
 * through A and syncs each peer once. The tests then interleave edits, push a read mark, or kill
 * the server mid-sync, and compare both peers' snapshots against each other and against the states
 * the edits announced.
 */
#include "platform/clouddb/CloudError.h"
#include "tests/cloud/ConvergenceScenario.h"
#include "tests/platform/clouddb/CloudTestServer.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

using Snapshot = ConvergenceScenario::Snapshot;

// One machine of the user in a process of its own, with its own home, on the
// PostgreSQL test server (see tests/cloud/peer/CloudSyncPeer.cpp).
class SyncPeer {
 public:
  // The XDG folders and the application support directory all sit under a private home, so the two
  // peers never share stored data, settings or caches.
  SyncPeer(const QString& database, quint32 seed) {
    const QString home = makeTempFolder(QStringLiteral("home"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      const QString folder = home + QLatin1Char('/') + QString::fromLatin1(name);
      QDir().mkpath(folder);
      environment.insert(QString::fromLatin1(name), folder);
    }
    environment.insert(QStringLiteral("TIDEWELL_APPLICATION_SUPPORT_DIR"), home + QStringLiteral("/store"));
    process_.setProcessEnvironment(environment);
    // The peer's stderr goes straight to the test's stderr, keeping stdout free for the protocol.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(TIDEWELL_SYNC_PEER), {database, QString::number(seed)});
    EXPECT_TRUE(process_.waitForStarted(60000));
  }

  // Asks the peer to quit and waits up to 60 seconds. Otherwise the peer is killed and awaited
  // again.
  ~SyncPeer() {
    if (process_.state() != QProcess::Running) return;
    process_.write("quit\n");
    if (!process_.waitForFinished(60000)) process_.kill();
    process_.waitForFinished(60000);
  }

  // Sends a command and answers the lines before its "ok". `onLine` sees each line
  // as it comes.
  QStringList ask(const QString& command, const std::function<void(const QString&)>& onLine = {}) {
    // Waits for each full line in one-second slices and gives up after 600000 ms (ten minutes)
    // without an "ok" or when the process stops. The lines gathered so far are returned in that
    // case.
    process_.write((command + QLatin1Char('\n')).toUtf8());
    QStringList lines;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      while (!process_.canReadLine()) {
        if (process_.state() != QProcess::Running || waited.elapsed() > 600000) {
          ADD_FAILURE() << "the peer ended or stopped answering " << command.toStdString();
          return lines;
        }
        process_.waitForReadyRead(1000);
      }
      const QString line = QString::fromUtf8(process_.readLine()).trimmed();
      // The "ok" itself is never part of the answer.
      if (line == QLatin1String("ok")) return lines;
      if (onLine) onLine(line);
      lines << line;
    }
  }

  // Raw bytes with no wait for an answer. Used to reply to a prompt while another command is still
  // running.
  void write(const QByteArray& line) { process_.write(line); }

  // The lines "error CODE TEXT" of an answer.
  static QStringList errors(const QStringList& lines) {
    return lines.filter(QRegularExpression(QStringLiteral("^error ")));
  }

  // Fields are tab-separated. A line with an unknown tag or the wrong number of fields is skipped.
  // Article flags count as true only when they are "1".
  Snapshot snapshot() {
    Snapshot result;
    for (const QString& line : ask(QStringLiteral("snapshot"))) {
      const QStringList parts = line.split(QLatin1Char('\t'));
      if (parts[0] == QLatin1String("folder") && parts.size() == 3)
        result.folders[parts[1]] = parts[2];
      else if (parts[0] == QLatin1String("feed") && parts.size() == 5)
        result.feeds[parts[1]] = {parts[2], parts[3], parts[4].toLongLong()};
      else if (parts[0] == QLatin1String("article") && parts.size() == 4)
        result.articles[parts[1]] = {parts[2] == QLatin1String("1"), parts[3] == QLatin1String("1")};
      else if (parts[0] == QLatin1String("unsent") && parts.size() == 2)
        result.unsentArticles = parts[1].toInt();
    }
    return result;
  }

  // Adds the article states an edit set to `expected`.
  void edit(int tick, const QString& prefix, ConvergenceScenario::Expected& expected) {
    for (const QString& line : ask(QStringLiteral("edit %1 %2").arg(tick).arg(prefix))) {
      const QStringList parts = line.split(QLatin1Char(' '));
      const auto field = [](const QString& part) {
        return part == QLatin1String("-") ? std::nullopt : std::optional(part == QLatin1String("1"));
      };
      if (parts.size() == 4 && parts[0] == QLatin1String("expect"))
        expected[parts[1]] = {field(parts[2]), field(parts[3])};
    }
  }

 private:
  QProcess process_;
};

// Two machines in two processes with two homes, on one PostgreSQL server.
class ServerSyncTest : public ::testing::Test {
 protected:
  // The test is skipped when the PostgreSQL programs are missing, and fails when they exist but no
  // server was started.
  void SetUp() override {
    const std::optional<PostgresServerAddress> server = cloudTestServer();
    if (!server) {
      if (!postgresServerProgramsInstalled()) GTEST_SKIP() << kNoTestServer;
      FAIL() << kTestServerNotStarted;
    }
    database = freshTestDatabase(*server).database;
    // Each peer gets its own seed, so their edits differ.
    a = std::make_unique<SyncPeer>(database, 20261212);
    b = std::make_unique<SyncPeer>(database, 20261213);
    ASSERT_TRUE(SyncPeer::errors(a->ask(QStringLiteral("check"))).isEmpty());
    a->ask(QStringLiteral("seed"));
    ASSERT_TRUE(SyncPeer::errors(a->ask(QStringLiteral("sync 0"))).isEmpty());
    ASSERT_TRUE(SyncPeer::errors(b->ask(QStringLiteral("sync 0"))).isEmpty());
  }

  // Both snapshots must match each other and have nothing unsent, with kPermanentFeeds ×
  // kArticlesPerFeed articles. Each expected claim checks only the flags it sets.
  void expectInStep(const ConvergenceScenario::Expected& expected) {
    const Snapshot endA = a->snapshot();
    const Snapshot endB = b->snapshot();
    EXPECT_EQ(endA.folders, endB.folders);
    EXPECT_EQ(endA.feeds, endB.feeds);
    EXPECT_EQ(endA.articles, endB.articles);
    EXPECT_EQ(endA.unsentArticles, 0);
    EXPECT_EQ(endB.unsentArticles, 0);
    EXPECT_EQ(endA.articles.size(),
              size_t(ConvergenceScenario::kPermanentFeeds * ConvergenceScenario::kArticlesPerFeed));
    for (const auto& [identifier, claim] : expected) {
      const std::pair<bool, bool>& held = endA.articles.at(identifier);
      if (claim.read) {
        EXPECT_EQ(held.first, *claim.read) << identifier.toStdString();
      }
      if (claim.starred) {
        EXPECT_EQ(held.second, *claim.starred) << identifier.toStdString();
      }
    }
  }

  QString database;
  std::unique_ptr<SyncPeer> a, b;
};

TEST_F(ServerSyncTest, TwoProcessesEditingThroughFaultsEndInStep) {
  ConvergenceScenario::Expected expected;
  int tick = 0;
  // 10 rounds of 20 edits per peer give ticks 1 to 400: odd ticks go to A and even ticks to B,
  // with a sync of each peer after every round.
  for (int round = 0; round < 10; ++round) {
    for (int edit = 0; edit < 20; ++edit) {
      a->edit(++tick, QStringLiteral("a-"), expected);
      b->edit(++tick, QStringLiteral("b-"), expected);
    }
    a->ask(QStringLiteral("sync 1"));
    b->ask(QStringLiteral("sync 1"));
  }
  a->ask(QStringLiteral("clear"));
  b->ask(QStringLiteral("clear"));
  // Two error-free passes of both peers, then a last sync of A to take in what B sent after A's
  // second pass.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(SyncPeer::errors(a->ask(QStringLiteral("sync 0"))), QStringList());
    EXPECT_EQ(SyncPeer::errors(b->ask(QStringLiteral("sync 0"))), QStringList());
  }
  a->ask(QStringLiteral("sync 0"));
  // More than 20 distinct articles must carry a claim, so the comparison checks real edits.
  ASSERT_GT(expected.size(), size_t(20));
  expectInStep(expected);
  EXPECT_GT(a->snapshot().feeds.size(), size_t(ConvergenceScenario::kPermanentFeeds));
}

TEST_F(ServerSyncTest, ReadMarkSavedByOneProcessIsPushedToTheOther) {
  // B listens for pushes, so the mark must arrive without B asking for a sync.
  b->ask(QStringLiteral("listen"));
  const QString article = QStringLiteral("permanent37");
  ASSERT_EQ(b->ask(QStringLiteral("state ") + article), QStringList{QStringLiteral("state 0 0")});
  ASSERT_EQ(SyncPeer::errors(a->ask(QStringLiteral("mark ") + article)), QStringList());
  // The push names the record; the other machine reads it and applies it. The
  // wait is long and ends as soon as the mark is there.
  QElapsedTimer waited;
  waited.start();
  // Polls every 50 ms for up to 120000 ms (two minutes), stopping as soon as B reports the article
  // read.
  while (b->ask(QStringLiteral("state ") + article) != QStringList{QStringLiteral("state 1 0")} &&
         waited.elapsed() < 120000)
    QThread::msleep(50);
  EXPECT_EQ(b->ask(QStringLiteral("state ") + article), QStringList{QStringLiteral("state 1 0")});
}

TEST_F(ServerSyncTest, ServerKilledMidSyncGivesTheNetworkErrorAndTheSyncConvergesWhenItIsBack) {
  ConvergenceScenario::Expected expected;
  for (int tick = 1; tick <= 40; ++tick) a->edit(tick, QStringLiteral("a-"), expected);
  // The folder and feed uploads go through; then the server dies.
  QStringList answer = a->ask(QStringLiteral("pause-sync 2"), [&](const QString& line) {
    if (line != QLatin1String("paused")) return;
    EXPECT_TRUE(killTestServer());
    a->write("go\n");
  });
  ASSERT_TRUE(answer.contains(QStringLiteral("paused")));
  const QStringList errors = SyncPeer::errors(answer);
  ASSERT_FALSE(errors.isEmpty());
  for (const QString& error : errors) {
    // The error code is the second space-separated field of "error CODE TEXT".
    const int code = error.section(QLatin1Char(' '), 1, 1).toInt();
    EXPECT_TRUE(code == CloudError::NetworkUnavailable || code == CloudError::NetworkFailure)
        << error.toStdString();
  }
  ASSERT_TRUE(startTestServer());
  EXPECT_EQ(SyncPeer::errors(a->ask(QStringLiteral("sync 0"))), QStringList());
  const QStringList bErrors = SyncPeer::errors(b->ask(QStringLiteral("sync 0")));
  // The errors are compared as joined text so that any failure shows the messages themselves.
  EXPECT_EQ(bErrors.join(QLatin1Char('\n')).toStdString(), "");
  EXPECT_EQ(SyncPeer::errors(a->ask(QStringLiteral("sync 0"))), QStringList());
  expectInStep(expected);
}

}  // namespace
}  // namespace tidewell::test
