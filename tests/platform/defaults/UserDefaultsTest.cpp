/*
 * Drives UserDefaults against real files: where each suite's file lives, which value types
 * survive, and how registered defaults, typed getters and observers behave. It also checks what
 * happens when this process, a replaced file or peer processes write. The fixture points the group
 * and config roots at fresh temporary folders through environment variables before any
 * UserDefaults is built. Helpers read the group file straight from disk or replace it the way
 * another writer would.
 */
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <sys/stat.h>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/defaults/PropertyList.h"
#include "platform/paths/Paths.h"
#include "tests/platform/defaults/ScopedEnvironment.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

using namespace tidewell;
using tidewell::test::ScopedEnvironment;

namespace {

// Pins the time zone to UTC so date comparisons don't depend on the machine running the test.
QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Answers an empty array when the file can't be opened, for example before anything was written.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSaveFile writes a temporary file and renames it over the path, so the file gets a new inode; a
// failed ASSERT here only leaves this helper, not the calling test.
void replaceFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  ASSERT_TRUE(file.commit());
}

// Each test gets roots of its own, so every test starts from a file no one has written.
class UserDefaultsTest : public ::testing::Test {
 protected:
  // The group suite's file in the Preferences folder under the group root; the first test checks
  // that UserDefaults resolves to exactly this path.
  QString groupFile() const {
    return groupFolder + QStringLiteral("/Preferences/Q7R2M9K4TX.group.quorvik.Tidewell.plist");
  }
  // Parses what is on disk, not what any UserDefaults holds in memory, so each check sees only
  // what a write really saved.
  QVariantMap storedInFile() const { return PropertyList::read(fileBytes(groupFile())).toMap(); }

  // Starts the peer helper on the group suite followed by the given commands; its error output is
  // forwarded, its standard output stays readable, and the fixture owns the process.
  QProcess* startPeer(const QStringList& commands) {
    auto* peer = new QProcess;
    peers.emplace_back(peer);
    peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer->start(QStringLiteral(TIDEWELL_DEFAULTS_PEER), QStringList{Paths::appGroupIdentifier()} + commands);
    EXPECT_TRUE(peer->waitForStarted());
    return peer;
  }

  const QString groupFolder = test::makeTempFolder(QStringLiteral("group"));
  const QString configFolder = test::makeTempFolder(QStringLiteral("config"));
  // Declared after the folders they read, so the folders exist first; destruction runs in reverse,
  // so peers go first and the variables are restored before the folder strings vanish.
  ScopedEnvironment groupEnvironment{"TIDEWELL_APP_GROUP_DIR", groupFolder.toLocal8Bit()};
  ScopedEnvironment configEnvironment{"TIDEWELL_CONFIG_DIR", configFolder.toLocal8Bit()};
  std::vector<std::unique_ptr<QProcess>> peers;
};

}  // namespace

TEST_F(UserDefaultsTest, SuitesLiveWhereTheApplicationAndItsExtensionsLookForThem) {
  // The group identifier maps to the group root; an empty name, the application's own name and any
  // other name go to the config root as NAME.plist.
  EXPECT_EQ(UserDefaults(Paths::appGroupIdentifier()).filePath(), groupFile());
  EXPECT_EQ(UserDefaults(QString()).filePath(), configFolder + QStringLiteral("/quorvik.Tidewell.plist"));
  EXPECT_EQ(UserDefaults(QStringLiteral("quorvik.Tidewell")).filePath(),
            configFolder + QStringLiteral("/quorvik.Tidewell.plist"));
  EXPECT_EQ(UserDefaults(QStringLiteral("other.suite")).filePath(),
            configFolder + QStringLiteral("/other.suite.plist"));
  // A name climbing with .. must stay inside the config root; only the folder is compared, not the
  // file name.
  EXPECT_EQ(QFileInfo(UserDefaults(QStringLiteral("../../escape")).filePath()).absolutePath(), configFolder);
  EXPECT_TRUE(UserDefaults::standard().filePath().endsWith(QStringLiteral("/quorvik.Tidewell.plist")));
}

TEST_F(UserDefaultsTest, StoredValuesReachThePrivateFileWithTheirTypes) {
  UserDefaults defaults(Paths::appGroupIdentifier());
  const QVariantMap values{
      {QStringLiteral("text"), QStringLiteral("Grüße")},
      {QStringLiteral("integer"), qint64(-12)},
      {QStringLiteral("real"), 0.25},
      {QStringLiteral("flag"), true},
      {QStringLiteral("date"), utc(2024, 5, 6, 7, 8, 9)},
      {QStringLiteral("data"), QByteArray("\x00\x01", 2)},
      {QStringLiteral("array"), QVariantList{qint64(1), QStringLiteral("b")}},
      {QStringLiteral("dict"), QVariantMap{{QStringLiteral("inner"), false}}},
  };
  for (auto it = values.cbegin(); it != values.cend(); ++it) defaults.setObject(it.value(), it.key());
  defaults.setInteger(5, QStringLiteral("via setInteger"));
  // A QPoint has no property-list type, so this write is expected to be dropped: the key is
  // missing from expected.
  defaults.setObject(QPoint(1, 2), QStringLiteral("refused"));

  QVariantMap expected = values;
  expected.insert(QStringLiteral("via setInteger"), qint64(5));
  EXPECT_EQ(storedInFile(), expected);
  EXPECT_EQ(storedInFile().value(QStringLiteral("integer")).metaType().id(), QMetaType::LongLong);
  EXPECT_EQ(defaults.objectForKey(QStringLiteral("integer")).metaType().id(), QMetaType::LongLong);
  EXPECT_EQ(defaults.dateForKey(QStringLiteral("date")), utc(2024, 5, 6, 7, 8, 9));
  EXPECT_EQ(defaults.dataForKey(QStringLiteral("data")), QByteArray("\x00\x01", 2));
  EXPECT_EQ(defaults.arrayForKey(QStringLiteral("array"))->size(), 2);
  EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("dict"))->value(QStringLiteral("inner")), false);

  // The file must be readable and writable by its owner alone (mode 0600).
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(groupFile()).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // Removing a key rewrites the file without it and makes the getter answer an invalid value.
  defaults.removeObjectForKey(QStringLiteral("text"));
  EXPECT_FALSE(storedInFile().contains(QStringLiteral("text")));
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("text")).isValid());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyWhileNothingIsStored) {
  UserDefaults defaults(Paths::appGroupIdentifier());
  defaults.registerDefaults(
      {{QStringLiteral("defaultTheme"), 5}, {QStringLiteral("defaultResizeImagesToMaxWidth"), true}});
  // A second registration of the same key replaces the first, so defaultTheme answers 2 rather
  // than 5 while the other registered key stays.
  defaults.registerDefaults({{QStringLiteral("defaultTheme"), 2}});
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("defaultTheme")), 2);
  EXPECT_TRUE(defaults.boolForKey(QStringLiteral("defaultResizeImagesToMaxWidth")));
  EXPECT_FALSE(QFile::exists(groupFile()));

  defaults.setInteger(3, QStringLiteral("defaultTheme"));
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("defaultTheme")), 3);
  EXPECT_EQ(storedInFile(), (QVariantMap{{QStringLiteral("defaultTheme"), qint64(3)}}));
  // The merged view shows the stored 3 over the registered 2, plus the flag that only registration
  // supplies.
  EXPECT_EQ(defaults.dictionaryRepresentation(),
            (QVariantMap{{QStringLiteral("defaultTheme"), qint64(3)},
                         {QStringLiteral("defaultResizeImagesToMaxWidth"), true}}));

  defaults.removeObjectForKey(QStringLiteral("defaultTheme"));
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("defaultTheme")), 2);
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeTheMacDoes) {
  struct Row {
    const char* name;
    QVariant stored;
    bool asBool;
    qint64 asInteger;
    double asDouble;
    std::optional<QString> asString;
  };
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  // Worked rows: reals truncate toward zero, 2.9 to 2 and -2.9 to -2, and ±1e30 clamp to the
  // qint64 limits; text is read from its leading number after spaces, so "  12abc" gives 12 and
  // "-3.75e1" gives -37.5 as a double but -3 as an integer; YES and True are true, NO and abc
  // false; dates, data and arrays give false, zero and no string.
  const Row rows[] = {
      {"absent", QVariant(), false, 0, 0.0, std::nullopt},
      {"true", true, true, 1, 1.0, QStringLiteral("1")},
      {"false", false, false, 0, 0.0, QStringLiteral("0")},
      {"integer", qint64(42), true, 42, 42.0, QStringLiteral("42")},
      {"zero", qint64(0), false, 0, 0.0, QStringLiteral("0")},
      {"real", 2.9, true, 2, 2.9, QStringLiteral("2.9")},
      {"negative real", -2.9, true, -2, -2.9, QStringLiteral("-2.9")},
      {"huge real", 1e30, true, kMax, 1e30, QStringLiteral("1e+30")},
      {"huge negative real", -1e30, true, kMin, -1e30, QStringLiteral("-1e+30")},
      {"YES", QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
      {"true text", QStringLiteral("True"), true, 0, 0.0, QStringLiteral("True")},
      {"NO", QStringLiteral("NO"), false, 0, 0.0, QStringLiteral("NO")},
      {"number text", QStringLiteral("  12abc"), true, 12, 12.0, QStringLiteral("  12abc")},
      {"real text", QStringLiteral("-3.75e1"), true, -3, -37.5, QStringLiteral("-3.75e1")},
      {"zero text", QStringLiteral("0"), false, 0, 0.0, QStringLiteral("0")},
      {"overflowing text", QStringLiteral("99999999999999999999"), true, kMax, 1e20,
       QStringLiteral("99999999999999999999")},
      {"word", QStringLiteral("abc"), false, 0, 0.0, QStringLiteral("abc")},
      {"date", utc(2020, 1, 1, 0, 0, 0), false, 0, 0.0, std::nullopt},
      {"data", QByteArray("1"), false, 0, 0.0, std::nullopt},
      {"array", QVariantList{qint64(1)}, false, 0, 0.0, std::nullopt},
  };
  UserDefaults defaults(Paths::appGroupIdentifier());
  const QString key = QStringLiteral("value");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row overwrites the same key, so the getters see only that row's value.
    defaults.setObject(row.stored, key);
    EXPECT_EQ(defaults.boolForKey(key), row.asBool);
    EXPECT_EQ(defaults.integerForKey(key), row.asInteger);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(key), row.asDouble);
    EXPECT_EQ(defaults.stringForKey(key), row.asString);
  }

  // The object getters take their own type only.
  defaults.setObject(QStringLiteral("2020-01-01"), key);
  // A date-shaped text stays text: the object getters answer nothing rather than parse it.
  EXPECT_EQ(defaults.dateForKey(key), std::nullopt);
  EXPECT_EQ(defaults.dataForKey(key), std::nullopt);
  EXPECT_EQ(defaults.arrayForKey(key), std::nullopt);
  EXPECT_EQ(defaults.dictionaryForKey(key), std::nullopt);
}

TEST_F(UserDefaultsTest, ObserversHearEachWriteOnTheWritingThread) {
  UserDefaults defaults(Paths::appGroupIdentifier());
  // A second instance on the same suite must be told about the write too, though only the first
  // instance wrote.
  UserDefaults secondInstance(Paths::appGroupIdentifier());
  std::atomic<int> calls{0};
  std::atomic<int> callsOnSecondInstance{0};
  std::atomic<int> unrelatedCalls{0};
  QThread* callingThread = nullptr;
  QStringList announcedKeys;
  const quint64 token = defaults.addObserver(QStringLiteral("fontSize"), [&](const QString& key) {
    EXPECT_EQ(key, QStringLiteral("fontSize"));
    callingThread = QThread::currentThread();
    ++calls;
  });
  secondInstance.addObserver(QStringLiteral("fontSize"), [&](const QString&) { ++callsOnSecondInstance; });
  defaults.addObserver(QStringLiteral("other"), [&](const QString&) { ++unrelatedCalls; });
  // A direct connection runs the slot on whatever thread emits, so no event loop is needed to
  // collect announcedKeys.
  QObject::connect(
      &defaults, &UserDefaults::didChange, &defaults, [&](const QStringList& keys) { announcedKeys += keys; },
      Qt::DirectConnection);

  QThread* writerThread = nullptr;
  // A plain std::thread has no Qt event loop, so observers must run synchronously on it inside
  // setInteger.
  std::thread writer([&] {
    writerThread = QThread::currentThread();
    defaults.setInteger(14, QStringLiteral("fontSize"));
    EXPECT_EQ(calls, 1);  // before the write returns
  });
  writer.join();
  EXPECT_EQ(callingThread, writerThread);
  EXPECT_EQ(callsOnSecondInstance, 1);
  EXPECT_EQ(announcedKeys, QStringList{QStringLiteral("fontSize")});

  defaults.setInteger(14, QStringLiteral("fontSize"));  // the same value is still a write
  EXPECT_EQ(calls, 2);
  // After removal the same key is written again and calls must stay at 2; the observer on other
  // never fires because that key is never written.
  defaults.removeObserver(token);
  defaults.setInteger(15, QStringLiteral("fontSize"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(unrelatedCalls, 0);
}

TEST_F(UserDefaultsTest, AValueTheFileHoldsAlreadyIsAnnouncedButNotWrittenAgain) {
  // Every write replaces the file (and syncs it to disk): a new inode tells one apart.
  const auto inode = [this] {
    struct stat status {};
    return ::stat(QFile::encodeName(groupFile()).constData(), &status) == 0 ? status.st_ino : ino_t(0);
  };
  UserDefaults defaults(Paths::appGroupIdentifier());
  int calls = 0;
  defaults.addObserver(QStringLiteral("row"), [&](const QString&) { ++calls; });
  defaults.setInteger(3, QStringLiteral("row"));
  const ino_t first = inode();
  ASSERT_NE(first, ino_t(0));

  // Storing the value already held and removing a key never stored must both leave the file alone,
  // so the inode doesn't change.
  defaults.setInteger(3, QStringLiteral("row"));
  defaults.removeObjectForKey(QStringLiteral("never stored"));
  EXPECT_EQ(inode(), first);
  // Both writes to row were announced even though the second saved nothing; the removed key has no
  // observer.
  EXPECT_EQ(calls, 2);

  // Another process changed it meanwhile: the value this process last saw is written.
  replaceFile(groupFile(), PropertyList::writeXml(QVariantMap{{QStringLiteral("row"), qint64(7)}}));
  const ino_t replaced = inode();
  defaults.setInteger(3, QStringLiteral("row"));
  // A new inode proves the file was written even though 3 is what this instance already held.
  EXPECT_NE(inode(), replaced);
  EXPECT_EQ(storedInFile().value(QStringLiteral("row")), qint64(3));
  EXPECT_EQ(calls, 3);

  defaults.setInteger(4, QStringLiteral("row"));
  EXPECT_EQ(storedInFile().value(QStringLiteral("row")), qint64(4));
}

TEST_F(UserDefaultsTest, AFileReplacedByAnotherWriterIsReadAtOnceAndItsChangesAnnounced) {
  UserDefaults defaults(Paths::appGroupIdentifier());
  // setObject takes the value first and the key second, so this stores "kept" under "same".
  defaults.setObject(QStringLiteral("kept"), QStringLiteral("same"));
  defaults.setInteger(1, QStringLiteral("changed"));
  QStringList announced;
  defaults.addObserver(QStringLiteral("same"), [&](const QString& key) { announced << key; });
  defaults.addObserver(QStringLiteral("changed"), [&](const QString& key) { announced << key; });
  defaults.addObserver(QStringLiteral("added"), [&](const QString& key) { announced << key; });

  // The replacement leaves same unchanged, moves changed from 1 to 2 and adds added.
  replaceFile(groupFile(),
              PropertyList::writeXml(QVariantMap{{QStringLiteral("same"), QStringLiteral("kept")},
                                                 {QStringLiteral("changed"), qint64(2)},
                                                 {QStringLiteral("added"), true}}));
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("changed")), 2);  // no event loop needed
  EXPECT_TRUE(defaults.boolForKey(QStringLiteral("added")));
  announced.sort();
  // Only keys whose value differs are announced, since same kept its value; sorting makes the
  // check independent of the order announcements arrive in.
  EXPECT_EQ(announced, (QStringList{QStringLiteral("added"), QStringLiteral("changed")}));
}

TEST_F(UserDefaultsTest, ADamagedFileReadsAsEmptyAndIsSetAsideWithTheDate) {
  // XML cut off inside a key, so it can't be parsed as a property list.
  const QByteArray damaged("<?xml version=\"1.0\"?><plist><dict><key>lost");
  replaceFile(groupFile(), damaged);

  UserDefaults defaults(Paths::appGroupIdentifier());
  defaults.registerDefaults({{QStringLiteral("registered"), 7}});
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("lost")).isValid());
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("registered")), 7);
  // Only the registered key counts; nothing from the damaged file survives.
  EXPECT_EQ(defaults.dictionaryRepresentation().size(), 1);
  // After synchronize the damaged file is gone from its path, and exactly one sibling named after
  // it with a .damaged- suffix holds its bytes unchanged.
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_FALSE(QFileInfo::exists(groupFile()));
  const QFileInfo groupInfo(groupFile());
  const QStringList setAside =
      groupInfo.dir().entryList({groupInfo.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
  ASSERT_EQ(setAside.size(), 1);
  EXPECT_EQ(fileBytes(groupInfo.dir().filePath(setAside.front())), damaged);

  defaults.setObject(QStringLiteral("fresh"), QStringLiteral("first"));
  EXPECT_EQ(storedInFile(), (QVariantMap{{QStringLiteral("first"), QStringLiteral("fresh")}}));
}

TEST_F(UserDefaultsTest, TwoProcessesSeeEachOthersWrites) {
  UserDefaults defaults(Paths::appGroupIdentifier());
  defaults.setObject(QStringLiteral("from the application"), QStringLiteral("greeting"));
  std::atomic<int> replies{0};
  defaults.addObserver(QStringLiteral("reply"), [&](const QString&) { ++replies; });

  // The peer prints greeting, waits until an observer reports ping holding pong, then stores "from
  // the widget" under reply.
  QProcess* peer = startPeer({QStringLiteral("print"), QStringLiteral("greeting"), QStringLiteral("await"),
                              QStringLiteral("ping"), QStringLiteral("pong"), QStringLiteral("set"),
                              QStringLiteral("reply"), QStringLiteral("from the widget")});
  QByteArray output;
  // The peer prints "awaiting ping" only once its observer is in place, so the ping write below
  // can't come too early.
  ASSERT_TRUE(test::waitUntil([&] {
    output += peer->readAllStandardOutput();
    return output.contains("awaiting ping");
  }));
  EXPECT_TRUE(output.startsWith("from the application\n")) << output.toStdString();

  // Stores "pong" under "ping", which ends the peer's wait.
  defaults.setObject(QStringLiteral("pong"), QStringLiteral("ping"));
  // Heard through the file watcher alone: nothing here reads the preferences while waiting.
  ASSERT_TRUE(test::waitUntil([&] { return replies > 0; }));
  EXPECT_EQ(defaults.stringForKey(QStringLiteral("reply")), QStringLiteral("from the widget"));

  // The peer exits 0 only after seeing pong; a failed wait makes it exit with 3.
  ASSERT_TRUE(tidewell::test::waitForExit(*peer));
  EXPECT_EQ(peer->exitCode(), 0);
  // The peer's write of reply didn't lose the key this process wrote first.
  EXPECT_EQ(defaults.stringForKey(QStringLiteral("greeting")), QStringLiteral("from the application"));
}

TEST_F(UserDefaultsTest, ProcessesWritingAtTheSameTimeLoseNoKeys) {
  constexpr int kWritesEach = 200;
  // Two peers write a0..a199 and b0..b199 while this process writes c0..c199 at the same time.
  QProcess* first =
      startPeer({QStringLiteral("set-integers"), QStringLiteral("a"), QString::number(kWritesEach)});
  QProcess* second =
      startPeer({QStringLiteral("set-integers"), QStringLiteral("b"), QString::number(kWritesEach)});
  UserDefaults defaults(Paths::appGroupIdentifier());
  for (int n = 0; n < kWritesEach; ++n) defaults.setInteger(n, QStringLiteral("c") + QString::number(n));
  ASSERT_TRUE(tidewell::test::waitForExit(*first));
  ASSERT_TRUE(tidewell::test::waitForExit(*second));
  EXPECT_EQ(first->exitCode(), 0);
  EXPECT_EQ(second->exitCode(), 0);

  const QVariantMap stored = storedInFile();
  // 600 keys means no writer replaced the file with a copy that lacked another writer's keys.
  EXPECT_EQ(stored.size(), 3 * kWritesEach);
  for (const char* prefix : {"a", "b", "c"})
    for (int n = 0; n < kWritesEach; ++n)
      EXPECT_EQ(stored.value(QLatin1String(prefix) + QString::number(n)), qint64(n)) << prefix << n;
  EXPECT_EQ(defaults.dictionaryRepresentation(), stored);
}
