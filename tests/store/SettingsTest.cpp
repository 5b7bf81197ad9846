/*
 * Checks Settings, the layer over a UserDefaults suite and a cloud key-value store that returns
 * typed reads with fallbacks and clamps, and writes by storing and then announcing. Each fixture
 * gets a uniquely named preferences suite and a fresh cloud folder. The fixture records every
 * store, will/did signal, notification post and service call as strings in `events`, so a test can
 * compare the exact order of side effects of one write. Reads are checked against a table of
 * stored values and expected results, and writes against expected event sequences and
 * after-conditions. A standalone test covers start-up with a damaged preferences file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <functional>
#include <memory>

#include "platform/clouddb/UbiquitousKeyValueStore.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "resources/Resources.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/ViewState.h"
#include "tests/support/TestEnvironment.h"

using namespace tidewell;

namespace {

QString uniqueSuite() {
  // A random UUID keeps suites apart across tests and runs, so no test reads another's stored
  // values.
  return QStringLiteral("settings-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A machine of its own: fresh preferences and a fresh cloud container. Every
// store, announcement, notification and service call lands in `events`.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    // Only the first changed key is recorded, which is enough because each write in these tests
    // changes one key.
    QObject::connect(&defaults, &UserDefaults::didChange,
                     [this](const QStringList& keys) { events << QStringLiteral("store:") + keys.front(); });
    QObject::connect(&settings, &Settings::willChangeValue,
                     [this](const QString& key) { events << QStringLiteral("will:") + key; });
    QObject::connect(&settings, &Settings::didChangeValue,
                     [this](const QString& key) { events << QStringLiteral("did:") + key; });
    // Observers go on the default, process-wide center; the destructor removes them by token so
    // later tests do not append to a dead fixture.
    for (const QLatin1String name : {NotificationName::fontChanged, NotificationName::listChanged,
                                     NotificationName::browserChanged, NotificationName::themeChanged,
                                     NotificationName::feedsUpdated, NotificationName::scrollSettingChanged})
      observations.push_back(NotificationCenter::defaultCenter().addObserver(
          name, QVariant(),
          [this](const Notification& posted) { events << QStringLiteral("post:") + posted.name(); }));
    // Services in order: whether the network path is expensive, re-arming the refresh timer with a
    // period in seconds, and redrawing the Dock badge.
    settings.setServices({[this] { return pathIsExpensive; },
                          [this](qint64 seconds) { events << QStringLiteral("rearm:%1").arg(seconds); },
                          [this] { events << QStringLiteral("badge"); }});
  }
  ~SettingsTest() override {
    for (const auto token : observations) NotificationCenter::defaultCenter().removeObserver(token);
  }

  // Declared before `settings`, which takes references to it and to `cloud`; declaration order
  // guarantees both exist first and outlive it.
  UserDefaults defaults{uniqueSuite()};
  UbiquitousKeyValueStore cloud{test::makeTempFolder(QStringLiteral("container"))};
  Settings settings{defaults, cloud};
  QStringList events;
  // Read through the service lambda at call time, so flipping it inside a test row changes the
  // next write's behaviour.
  bool pathIsExpensive = false;
  std::vector<NotificationCenter::ObserverToken> observations;
};

// Reads never store their fallback: a stored 4 for font size (below the minimum of 5) reads as 12,
// yet the stored 4 stays.
TEST_F(SettingsTest, ReadsApplyTheirFallbacksAndClampsWithoutWritingThemBack) {
  // Registers the fallback values the table expects, such as theme 5.
  settings.initDefaultSettings();
  struct Case {
    SettingsKey key;
    QVariant stored;  // invalid: absent
    QVariant expected;
  };
  // An invalid QVariant marks the key as absent in the table below.
  const QVariant none;
  const QDateTime date(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC);
  // Some out-of-range values fall back and others pass: reader engine 7 gives 1 but -3 stays;
  // clean period 40 clamps to 28; filter modus 5 or -1 gives 2; a text stored for a date reads as
  // none.
  const Case cases[] = {
      {SettingsKey::defaultFontSize, 4, qint64(12)},
      {SettingsKey::defaultFontSize, 5, qint64(5)},
      {SettingsKey::defaultReaderEngine, 7, qint64(1)},
      {SettingsKey::defaultReaderEngine, 0, qint64(0)},
      {SettingsKey::defaultReaderEngine, -3, qint64(-3)},
      {SettingsKey::syncCleanPeriod, 40, qint64(28)},
      {SettingsKey::syncReadRemovalPeriod, 0, qint64(2)},
      {SettingsKey::syncReadRemovalPeriod, 2, qint64(2)},
      {SettingsKey::syncUnreadRemovalPeriod, 3, qint64(3)},
      {SettingsKey::defaultFilterModus, 5, qint64(2)},
      {SettingsKey::defaultFilterModus, -1, qint64(2)},
      {SettingsKey::defaultFilterModus, 1, qint64(1)},
      {SettingsKey::snapshotThreshold, none, qint64(4)},
      {SettingsKey::defaultFontWeight, 0, qint64(300)},
      {SettingsKey::defaultFontWeight, -5, qint64(-5)},
      {SettingsKey::defaultMaxFeedSlideshow, none, qint64(10000)},
      {SettingsKey::defaultArticleWidth, none, qint64(678)},
      {SettingsKey::defaultPrimaryView, none, qint64(1)},
      {SettingsKey::defaultListThumbnailsSize, none, 64.0},
      {SettingsKey::defaultListThumbnailsSize, 80.5, 80.5},
      {SettingsKey::defaultTitleFontSize, none, QStringLiteral("2")},
      {SettingsKey::defaultFontName, none, QStringLiteral("San Francisco")},
      {SettingsKey::defaultTitleFontName, QStringLiteral("Inter"), QStringLiteral("Inter")},
      {SettingsKey::defaultCustomFontName, none, none},
      {SettingsKey::defaultTheme, none, qint64(5)},  // registered
      {SettingsKey::defaultResizeImagesToMaxWidth, none, true},
      {SettingsKey::defaultUseGrayScaleIcons, true, true},
      {SettingsKey::snapshotLastUpload, QStringLiteral("yesterday"), none},
      {SettingsKey::snapshotLastUpload, date, date},
  };
  for (const Case& c : cases) {
    // Rows run in order and share keys, so each row overwrites the previous stored value for its
    // key.
    defaults.setObject(c.stored, Settings::key(c.key));
    EXPECT_EQ(settings.value(c.key), c.expected)
        << Settings::propertyName(c.key).toStdString() << " stored as " << c.stored.toString().toStdString();
  }
  // The snapshotThreshold read fell back to 4, and the preferences file, if it exists, still has
  // no such key.
  EXPECT_FALSE(QFileInfo(defaults.filePath()).exists() && PropertyList::read([&] {
                                                            QFile file(defaults.filePath());
                                                            file.open(QIODevice::ReadOnly);
                                                            return file.readAll();
                                                          }())
                                                              .toMap()
                                                              .contains(QStringLiteral("snapshotThreshold")));
  // Typed getters read the same table.
  EXPECT_EQ(settings.defaultFontName(), QStringLiteral("San Francisco"));
  // Still holds the date from the last table row.
  EXPECT_EQ(settings.snapshotLastUpload(), date);
  EXPECT_FALSE(settings.defaultCustomFontName());
}

// Three properties are stored under keys that differ from their property names; lookup by stored
// key fails, while lookup by property name succeeds.
TEST_F(SettingsTest, ThreePropertiesKeepTheirOwnStoredKeys) {
  EXPECT_EQ(Settings::key(SettingsKey::defaultCloudKitSubscribed),
            QStringLiteral("defaultCloudKitSubscribedWithWidget"));
  EXPECT_EQ(Settings::key(SettingsKey::defaultUseGrayScaleIcons), QStringLiteral("useGrayscaleIcons"));
  EXPECT_EQ(Settings::key(SettingsKey::defaultNotificationsPermissionRequested),
            QStringLiteral("defaultNotificationPermissionRequested"));
  EXPECT_EQ(Settings::key(SettingsKey::defaultTheme), QStringLiteral("defaultTheme"));
  EXPECT_EQ(Settings::keyForProperty(QStringLiteral("defaultUseGrayScaleIcons")),
            SettingsKey::defaultUseGrayScaleIcons);
  EXPECT_FALSE(Settings::keyForProperty(QStringLiteral("useGrayscaleIcons")));
  EXPECT_EQ(Settings::defaultCustomFontNameKey, QStringLiteral("defaultCustomFontName"));
}

// Most writes announce will, store, did, then post; some only store and post, some only store, and
// out-of-range writes do nothing at all.
TEST_F(SettingsTest, WritesStoreThenNotifyAsTheirRuleSays) {
  const QString fontSize = QStringLiteral("defaultFontSize");
  struct Case {
    const char* name;
    std::function<void()> write;
    QStringList expectedEvents;
    // Defaults to true, so rows that check only events need no after-condition.
    std::function<bool()> holdsAfterwards = [] { return true; };
  };
  auto stored = [this](const char* key) { return defaults.objectForKey(QString::fromLatin1(key)); };
  auto inCloud = [this](const char* key) { return cloud.objectForKey(QString::fromLatin1(key)); };
  const QDateTime date(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
  // Rows depend on earlier rows: the dropped font sizes expect the 50 written by the second row.
  const Case cases[] = {
      {"font size 5",
       [&] { settings.setDefaultFontSize(5); },
       {"will:defaultFontSize", "store:defaultFontSize", "did:defaultFontSize", "post:fontChanged"},
       [&] { return stored("defaultFontSize") == qint64(5); }},
      {"font size 50",
       [&] { settings.setDefaultFontSize(50); },
       {"will:defaultFontSize", "store:defaultFontSize", "did:defaultFontSize", "post:fontChanged"},
       [&] { return stored("defaultFontSize") == qint64(50); }},
      {"font size 51 dropped",
       [&] { settings.setDefaultFontSize(51); },
       {},
       [&] { return stored("defaultFontSize") == qint64(50); }},
      {"font size 4 dropped",
       [&] { settings.setDefaultFontSize(4); },
       {},
       [&] { return stored("defaultFontSize") == qint64(50); }},
      {"font size step past 50 dropped",
       [&] { settings.modifyDefaultFontSize([](qint64 size) { return size + 1; }); },
       {},
       [&] { return stored("defaultFontSize") == qint64(50); }},
      {"font size step from the fallback",
       [&] {
         // Writing 4 directly emits its own store event, which the clear below discards; the step
         // then starts from the fallback 12 and stores 13.
         defaults.setInteger(4, fontSize);
         events.clear();
         settings.modifyDefaultFontSize([](qint64 size) { return size + 1; });
       },
       {"will:defaultFontSize", "store:defaultFontSize", "did:defaultFontSize", "post:fontChanged"},
       [&] { return stored("defaultFontSize") == qint64(13); }},
      {"title separator",
       [&] { settings.setDefaultTitleSeparator(true); },
       {"store:defaultTitleSeparator", "will:defaultTitleSeparator", "post:fontChanged",
        "did:defaultTitleSeparator"}},
      {"list preview",
       [&] { settings.setDefaultListPreview(2); },
       {"will:defaultListPreview", "store:defaultListPreview", "did:defaultListPreview", "post:listChanged"}},
      {"sidebar badges",
       [&] { settings.setDefaultSidebarBadgesType(2); },
       {"store:defaultSidebarBadgesType", "post:feedsUpdated"}},
      {"grey icons",
       [&] { settings.setDefaultUseGrayScaleIcons(true); },
       {"store:useGrayscaleIcons", "post:themeChanged"},
       [&] { return stored("useGrayscaleIcons") == true; }},
      {"scrolling",
       [&] { settings.setDefaultMarkAsReadWhileScrolling(true); },
       {"store:defaultMarkAsReadWhileScrolling", "post:scrollSettingChanged"}},
      {"image width",
       [&] { settings.setDefaultResizeImagesToMaxWidth(false); },
       {"store:defaultResizeImagesToMaxWidth", "post:browserChanged"}},
      {"plain", [&] { settings.setDefaultScanMetadata(true); }, {"store:defaultScanMetadata"}},
      {"filter modus",
       [&] { settings.setDefaultFilterModus(1); },
       {"store:defaultFilterModus"},
       [&] { return settings.defaultFilterModus() == 1; }},
      {"custom font removed",
       [&] { settings.setDefaultCustomFontName(std::nullopt); },
       {"store:defaultCustomFontName"},
       [&] { return !stored("defaultCustomFontName").isValid(); }},
      {"theme 3",
       [&] { settings.setDefaultTheme(3); },
       {"will:defaultTheme", "store:defaultTheme", "did:defaultTheme", "post:themeChanged"},
       [] { return StorageCommon::theme() == 3; }},
      {"theme 7 stored, theme kept",
       [&] { settings.setDefaultTheme(7); },
       {"will:defaultTheme", "store:defaultTheme", "did:defaultTheme", "post:themeChanged"},
       [&] { return StorageCommon::theme() == 3 && stored("defaultTheme") == qint64(7); }},
      {"sort direction",
       [&] { settings.setDefaultSortDirection(1); },
       {"store:defaultSortDirection"},
       [] { return StorageCommon::sortDirection() == 1; }},
      {"sort field",
       [&] { settings.setDefaultSortField(2); },
       {"store:defaultSortField"},
       [] { return StorageCommon::sortField() == 2; }},
      {"dock badge", [&] { settings.setDefaultDockBadgeType(2); }, {"store:defaultDockBadgeType", "badge"}},
      {"refresh interval",
       [&] { settings.setDefaultRefreshInterval(15); },
       {"store:defaultRefreshInterval", "rearm:900"}},
      {"refresh interval on an expensive path",
       [&] {
         // Stays true for the rest of the table; on an expensive path the interval is stored but
         // the timer is not re-armed, unlike the 15-minute row that re-arms at 900 seconds.
         pathIsExpensive = true;
         settings.setDefaultRefreshInterval(30);
       },
       {"store:defaultRefreshInterval"},
       [&] { return settings.defaultRefreshInterval() == 30; }},
      {"mirrored period",
       [&] { settings.setSyncCleanPeriod(40); },
       {"store:syncCleanPeriod"},
       [&] { return inCloud("syncCleanPeriod") == qint64(40) && settings.syncCleanPeriod() == 28; }},
      {"mirrored switch off",
       [&] { settings.setTwitterDownloadLikes(false); },
       {"store:twitterDownloadLikes"},
       [&] { return inCloud("twitterDownloadLikes") == qint64(-1); }},
      {"mirrored switch on",
       [&] { settings.setTwitterDownloadLikes(true); },
       {"store:twitterDownloadLikes"},
       [&] { return inCloud("twitterDownloadLikes") == qint64(1); }},
      {"mirrored date",
       [&] { settings.setSyncLastCleanDate(date); },
       {"store:syncLastCleanDate"},
       [&] { return inCloud("syncLastCleanDate") == date; }},
      {"mirrored date removed",
       [&] { settings.setSyncLastCleanDate(std::nullopt); },
       {"store:syncLastCleanDate"},
       [&] { return !inCloud("syncLastCleanDate").isValid() && !stored("syncLastCleanDate").isValid(); }},
  };
  // Registered before the rows, so fallback reads such as the font-size step have their values.
  settings.initDefaultSettings();
  for (const Case& c : cases) {
    // Cleared per row, so each row sees only its own write's events.
    events.clear();
    c.write();
    EXPECT_EQ(events, c.expectedEvents) << c.name;
    EXPECT_TRUE(c.holdsAfterwards()) << c.name;
  }
}

TEST_F(SettingsTest, KeyPathClientsReadAndWriteByPropertyName) {
  const auto key = Settings::keyForProperty(QStringLiteral("defaultArticleWidth"));
  ASSERT_TRUE(key);
  // The property name leads to the key, and the text "700" is stored and read back as the integer
  // 700; this path posts but sends no will/did signals.
  settings.setValue(*key, QStringLiteral("700"));
  EXPECT_EQ(settings.defaultArticleWidth(), 700);
  EXPECT_EQ(events, (QStringList{"store:defaultArticleWidth", "post:fontChanged"}));
}

// Before registration the reads see bare type defaults (theme 0, false); afterwards they see
// registered values from built-in code and from the bundled resource.
TEST_F(SettingsTest, RegisteredDefaultsComeFromTheBuiltInValuesAndTheResource) {
  EXPECT_EQ(settings.defaultTheme(), 0);
  EXPECT_FALSE(settings.defaultResizeImagesToMaxWidth());
  settings.initDefaultSettings();
  EXPECT_EQ(settings.defaultTheme(), 5);
  EXPECT_TRUE(settings.defaultResizeImagesToMaxWidth());
  EXPECT_TRUE(defaults.boolForKey(QStringLiteral("NSApplicationCrashOnExceptions")));
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("defaultUnreadCounterStyle")), 1);
  // From the resource: marking a few articles read asks nothing, a great many ask
  // first; the source chosen last is chosen again at the next start.
  EXPECT_EQ(settings.defaultConfirmationMarkAllAsReadQuantity(), 50);
  EXPECT_TRUE(settings.defaultRestoreLastSelectedList());
  // Registered values live only in memory; the preferences file is never created by registering.
  EXPECT_EQ(QFileInfo(defaults.filePath()).exists(), false);  // registering writes nothing

  const std::optional<QByteArray> resource =
      Resources::data(QStringLiteral("defaultPreferences"), QStringLiteral("plist"));
  ASSERT_TRUE(resource);
  // The resource must decode to a dictionary; a missing resource yields no data.
  EXPECT_EQ(PropertyList::read(*resource).metaType().id(), QMetaType::QVariantMap);
  EXPECT_FALSE(Resources::data(QStringLiteral("noSuchResource"), QStringLiteral("plist")));
}

// The Qt message handler is a plain function with no user data, so captured messages go through
// this global.
QStringList* capturedMessages = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (capturedMessages) capturedMessages->append(message);
}

// A file that does not parse is renamed with a ".damaged-*" suffix, one message names the new
// file, and registered values apply.
TEST(SettingsStartTest, ADamagedPreferencesFileIsSetAsideAndTheRegisteredValuesApply) {
  const QString suite = uniqueSuite();
  UserDefaults defaults(suite);
  const QFileInfo file(defaults.filePath());
  QDir().mkpath(file.absolutePath());
  QFile damaged(file.filePath());
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("this is not a property list");
  damaged.close();

  QStringList messages;
  capturedMessages = &messages;
  // Installed only around the calls that read the file, and restored before any assertion so test
  // output goes through the normal handler.
  const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
  UbiquitousKeyValueStore cloud(test::makeTempFolder(QStringLiteral("container")));
  Settings settings(defaults, cloud);
  settings.initDefaultSettings();
  const qint64 theme = settings.defaultTheme();
  qInstallMessageHandler(previous);
  capturedMessages = nullptr;

  EXPECT_EQ(theme, 5);
  EXPECT_FALSE(file.exists());
  const QStringList setAside =
      file.dir().entryList({file.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
  ASSERT_EQ(setAside.size(), 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.front().contains(setAside.front())) << messages.front().toStdString();

  settings.setDefaultFontSize(20);
  // A second UserDefaults for the same suite reads 20, so a write after the damage starts a fresh
  // file while the set-aside copy stays.
  EXPECT_EQ(UserDefaults(suite).integerForKey(QStringLiteral("defaultFontSize")), 20);
  EXPECT_TRUE(QFileInfo::exists(file.dir().filePath(setAside.front())));
}

}  // namespace
