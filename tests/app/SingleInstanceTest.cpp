/*
 * Exercises SingleInstance, which lets one running copy of the program own a local socket in a
 * private runtime folder so later starts can hand it their command-line addresses. The in-process
 * tests build listeners and senders on a fresh socket path each. They cover a normal hand-over, a
 * peer of another user id, a stale socket file, a linked folder and a start that meets an instance
 * in the middle of quitting. The last test starts the real program twice under a throwaway home
 * and reads its log to see the address arrive.
 */
#include "app/SingleInstance.h"
#include "platform/defaults/PropertyList.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace tidewell::test {
namespace {

QString privateSocketPath() {
  const QString folder = makeTempFolder(QStringLiteral("runtime")) + QStringLiteral("/quorvik.Tidewell");
  return folder + QStringLiteral("/instance");
}

// The hand-over blocks, and the listener needs this thread's event loop.
bool handOverInBackground(SingleInstance& sender, const QStringList& arguments) {
  // The call runs on another thread while waitUntil keeps this thread's events turning, so the
  // listener can accept and answer.
  auto handed = std::async(std::launch::async, [&] { return sender.handOver(arguments); });
  waitUntil([&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return handed.get();
}

TEST(SingleInstanceTest, ASecondStartHandsItsAddressesToTheFirst) {
  const QString path = privateSocketPath();
  SingleInstance first(path);
  QList<QStringList> received;
  // Besides listening, the folder holding the socket must end up closed to the group and not
  // readable or enterable by others.
  ASSERT_TRUE(first.listen([&](const QStringList& arguments) { received.append(arguments); }));
  EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() &
                (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
            0);

  SingleInstance second(path);
  EXPECT_TRUE(
      handOverInBackground(second, {"feed-tidewell://https://127.0.0.1:1/feed.xml", "https://b.example/"}));
  // One hand-over gives one callback, with the addresses in the order they were given.
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0], QStringList({"feed-tidewell://https://127.0.0.1:1/feed.xml", "https://b.example/"}));
  // A hand-over with no addresses still succeeds.
  EXPECT_TRUE(handOverInBackground(second, {}));
  EXPECT_EQ(received.value(1), QStringList());
}

TEST(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  const QString path = privateSocketPath();
  // The listener is told to expect a user id one above this process's, so this process's own
  // connection counts as another user's.
  SingleInstance first(path, ::getuid() + 1);
  int received = 0;
  ASSERT_TRUE(first.listen([&](const QStringList&) { ++received; }));
  SingleInstance stranger(path);
  // The refused peer gets false, the callback never runs, and the refusal is counted once.
  EXPECT_FALSE(handOverInBackground(stranger, {"https://example.com/"}));
  EXPECT_EQ(received, 0);
  EXPECT_EQ(first.refusedConnections(), 1);
}

TEST(SingleInstanceTest, AStaleSocketIsReplacedAndAnOpenFolderRefused) {
  const QString path = privateSocketPath();
  {
    // The scope ends this listener before the same path is used again.
    SingleInstance gone(path);
    ASSERT_TRUE(gone.listen({}));
  }
  QFile stale(path);  // a file left where the socket was
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance next(path);
  // listen() takes the path over when only a plain file sits where the socket was.
  EXPECT_TRUE(next.listen({}));

  // A link planted where the private folder belongs leads somewhere others can write.
  const QString open = makeTempFolder(QStringLiteral("open"));
  const QString planted = makeTempFolder(QStringLiteral("runtime")) + QStringLiteral("/quorvik.Tidewell");
  // The private folder's name now resolves through a symbolic link to another folder, and both
  // listening and handing over refuse to use it.
  ASSERT_TRUE(QFile::link(open, planted));
  SingleInstance exposed(planted + QStringLiteral("/instance"));
  EXPECT_FALSE(exposed.listen({}));
  EXPECT_FALSE(exposed.handOver({"https://example.com/"}));
}

// A start while the running instance quits neither hands its addresses to a
// program on its way out nor starts beside it: it waits for that process to end.
TEST(SingleInstanceTest, AStartDuringAQuitWaitsForTheQuittingInstanceAndThenRuns) {
  const QString path = privateSocketPath();
  auto quitting = std::make_unique<SingleInstance>(path);
  int received = 0;
  ASSERT_TRUE(quitting->listen([&](const QStringList&) { ++received; }));
  // After stopListening() the instance still exists, and a new listen() on its path fails.
  quitting->stopListening();

  SingleInstance next(path);
  EXPECT_FALSE(next.listen({})) << "two instances ran at once";
  // With no time allowed to wait, the start gives up at once with timedOut.
  EXPECT_EQ(next.handOverOrClaim({"https://example.com/"}, std::chrono::milliseconds(0)),
            SingleInstance::Turn::timedOut);
  std::atomic<bool> quitEnded{false};
  // The two-minute attempt runs on another thread and records whether the quit had ended by the
  // time it answered.
  auto turn = std::async(std::launch::async, [&] {
    const SingleInstance::Turn answer =
        next.handOverOrClaim({"https://example.com/"}, std::chrono::minutes(2));
    return std::pair(answer, quitEnded.load());
  });
  // The condition is never true, so this only turns events for its whole timeout, giving the
  // background attempt time to start waiting.
  waitUntil([] { return false; }, 200);
  // The flag is set before the quitting instance is destroyed, so an answer given any earlier
  // would carry false.
  quitEnded = true;
  quitting.reset();
  ASSERT_TRUE(waitUntil([&] { return turn.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const auto [answer, afterTheQuit] = turn.get();
  // The start claims the path rather than handing over: no address reaches the instance that quit,
  // and the new one can then listen.
  EXPECT_EQ(answer, SingleInstance::Turn::claimed);
  EXPECT_TRUE(afterTheQuit) << "the start ran while the other was still quitting";
  EXPECT_EQ(received, 0);
  EXPECT_TRUE(next.listen({}));
}

// The program itself: a second start with a feed address ends at once and the
// running one receives the address.
TEST(SingleInstanceTest, TheProgramHandsASecondStartsFeedAddressToTheRunningOne) {
  const QString home = makeTempFolder(QStringLiteral("home"));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // A throwaway home with its own data, config, cache, documents and runtime folders keeps both
  // program runs away from the user's files.
  for (const char* sub : {"data", "config", "cache", "documents", "runtime"}) {
    QDir(home).mkpath(QString::fromLatin1(sub));
  }
  // The runtime folder is made owner-only, as the XDG base directory spec requires of a runtime
  // folder.
  QFile::setPermissions(home + QStringLiteral("/runtime"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
  environment.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/documents"));
  environment.insert(QStringLiteral("TIDEWELL_DOCUMENTS_DIR"), home + QStringLiteral("/documents"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
  // The offscreen platform and in-memory secrets let the program run without a display.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("TIDEWELL_SECRETS_BACKEND"), QStringLiteral("memory"));
  // Logging on, so that the running program's log shows what it received.
  QDir(home).mkpath(QStringLiteral("config/quorvik.Tidewell"));
  // Only the logging default is written, in the preferences file under the throwaway config home.
  QFile preferences(home + QStringLiteral("/config/quorvik.Tidewell/quorvik.Tidewell.plist"));
  ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
  preferences.write(PropertyList::writeXml(QVariantMap{{QStringLiteral("defaultEnableLogging"), true}}));
  preferences.close();

  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(QStringLiteral(TIDEWELL_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted());
  const QString socket = home + QStringLiteral("/runtime/quorvik.Tidewell/instance");
  // The socket appears once the first run is listening; a second start before that would have no
  // one to hand its address to.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }));

  QProcess second;
  second.setProcessEnvironment(environment);
  const QString address = QStringLiteral("feed-tidewell://https://127.0.0.1:8443/feed.xml");
  second.start(QStringLiteral(TIDEWELL_PROGRAM), {address});
  // The second run ends on its own, with status 0, after handing over its address.
  ASSERT_TRUE(waitForExit(second));
  EXPECT_EQ(second.exitCode(), 0);

  // Every tidewell-*.log in the documents folder is read, since no log name is fixed here.
  const auto logText = [&] {
    QString text;
    for (const QFileInfo& log : QDir(home + QStringLiteral("/documents")).entryInfoList({"tidewell-*.log"})) {
      QFile file(log.absoluteFilePath());
      if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
    }
    return text;
  };
  // Polled, because the first run can log the address after the second has already exited.
  EXPECT_TRUE(waitUntil([&] {
    return logText().contains(QStringLiteral("Feed address received: ") + address);
  })) << logText().toStdString();
  // terminate() asks the first run to quit; once it has exited, the socket file must be gone.
  first.terminate();
  EXPECT_TRUE(waitForExit(first));
  EXPECT_FALSE(QFileInfo::exists(socket));
}

}  // namespace
}  // namespace tidewell::test
