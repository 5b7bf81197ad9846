/*
 * Launches the program once per test process through the shared AppDelegate, with outside effects
 * replaced. The replacements are a manual clock, constant connectivity, a counting terminator, a
 * recording main window, a stub OPML importer, and cloud actions that only append names to a call
 * list. The launch then steps the clock through the timed recount and the first refresh. At each
 * point it saves launch steps and other observations into public fields that tests read later.
 * instance() builds the shell on first use and never destroys it, so every test in the process
 * shares one launched program and its state.
 */
#include "tests/app/LaunchedShell.h"

#include "app/WelcomeWindow.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/AppKitCommon.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/paths/Paths.h"
#include "refresh/SyncManager.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QFile>
#include <QUuid>
#include <QXmlStreamReader>

namespace tidewell::test {

namespace {

// Stands in for the OPML import of the subscription sheets: every feed of the
// file becomes a feed of the store, as the real import would make it.
QStringList importFeeds(const QString& path) {
  // A file that cannot be opened yields an empty list and inserts nothing.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QXmlStreamReader reader(&file);
  QStringList addresses;
  while (!reader.atEnd()) {
    reader.readNext();
    // Reads xmlUrl from outline elements at any depth and skips outlines without one, such as
    // folders.
    if (reader.isStartElement() && reader.name() == QLatin1String("outline") &&
        reader.attributes().hasAttribute(QLatin1String("xmlUrl")))
      addresses.append(reader.attributes().value(QLatin1String("xmlUrl")).toString());
  }
  ManagedObjectContext& context = *CoreDataStackManager::shared().backgroundManagedObjectContext();
  // Inserts one channel per address, with a fresh guid and the address as both URL and title, then
  // saves once. The returned list is what was read from the file, whatever the save reports.
  context.performAndWait([&] {
    for (const QString& address : addresses) {
      auto* channel = context.insertNewObject<Channel>(Channel::entity());
      channel->setGuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
      channel->setUrl(address);
      channel->setTitle(address);
    }
    [[maybe_unused]] const auto failure = context.save();
  });
  return addresses;
}

}  // namespace

LaunchedShell& LaunchedShell::instance() {
  // Created on first call and never deleted, so the launched program outlives every test and no
  // destructor runs at exit.
  static LaunchedShell* shell = new LaunchedShell;
  return *shell;
}

LaunchedShell::LaunchedShell() {
  launch();
}

void LaunchedShell::launch() {
  // Selects the in-memory secrets backend through the environment before the delegate starts.
  qputenv("TIDEWELL_SECRETS_BACKEND", "memory");
  // A run that crashed leaves its marker behind.
  DiagnosticsClient& diagnostics = DiagnosticsClient::shared();
  // Leaves a run marker in an owner-only folder, as a crashed run would; the launch then shows the
  // crash report window.
  Paths::ensureFolder(diagnostics.folder(), 0700);
  QFile marker(diagnostics.markerPath());
  marker.open(QIODevice::WriteOnly);
  marker.write("version=0.1\nstarted=2026-12-12T10:00:00Z\n");
  marker.close();

  // The user said no to usage events before this start.
  UserDefaults::standard().setBool(true, QStringLiteral("defaultDisableAnalytics"));
  Settings& settings = Settings::shared();
  settings.setDefaultEnableLogging(true);
  settings.setDefaultRefreshOnStart(true);

  AppDelegate& delegate = AppDelegate::shared();
  // The delegate's timers follow this clock and move only when a test advances it.
  delegate.setClock(clock);
  delegate.setConnectivity([] { return true; });
  delegate.setTerminator([this] { ++terminations; });
  // The delegate owns the window through the unique_ptr; host keeps a plain pointer to that same
  // window.
  delegate.setMainWindowFactory([this]() -> std::unique_ptr<MainWindowHost> {
    auto window = std::make_unique<TestMainWindow>();
    host = window.get();
    return window;
  });
  delegate.setOpmlImporter([this](const QString& path) { importedFeeds = importFeeds(path); });
  CloudActions actions;
  // Each stub records one line that tests compare. updateGroup calls its completion at once, so
  // the sidebar refresh that follows it still runs.
  actions.checkCloudAccountStatus = [this](bool checkZones) {
    cloud.add(QStringLiteral("checkAccount ") + (checkZones ? "zones" : "account"));
  };
  actions.performQuickSync = [this] { cloud.add(QStringLiteral("quickSync")); };
  actions.performQuickPost = [this] { cloud.add(QStringLiteral("quickPost")); };
  actions.resyncAll = [this] { cloud.add(QStringLiteral("resyncAll")); };
  actions.runZonesDownload = [this] { cloud.add(QStringLiteral("zones")); };
  actions.runChannelZoneDownload = [this] { cloud.add(QStringLiteral("channelZone")); };
  actions.readArticleRecord = [this](const QString& item, const QString& channel) {
    cloud.add(QStringLiteral("readArticle ") + item + QLatin1Char(' ') + channel);
  };
  actions.updateGroup = [this](const QString& guid, const QString& title, qint64 position,
                               std::function<void()> completion) {
    cloud.add(QStringLiteral("updateGroup %1 %2 %3").arg(guid, title).arg(position));
    completion();
  };
  actions.deleteGroup = [this](const QString& guid) { cloud.add(QStringLiteral("deleteGroup ") + guid); };
  actions.exportWidgetContainer = [this](const QString& uri) {
    cloud.add(QStringLiteral("exportWidget ") + uri);
  };
  actions.updateDefaultWidgetContainer = [this] { cloud.add(QStringLiteral("defaultWidget")); };
  delegate.setCloudActions(actions);

  // Addresses handled between willFinish and didFinish arrive before any window exists; the later
  // one replaces the held earlier one.
  delegate.applicationWillFinishLaunching();
  // Two feed addresses arrive while the program is still launching.
  delegate.handleURLEvent(QStringLiteral("feed-tidewell://https://127.0.0.1:9/first.xml"));
  delegate.handleURLEvent(QStringLiteral("feed-tidewell://https://127.0.0.1:9/second.xml"));
  heldBeforeWindow = delegate.unhandledFeedUrl().value_or(QString());
  delegate.applicationDidFinishLaunching();
  stepsAfterLaunch = delegate.launchSteps();
  DiagnosticsClient::shared().trackEvent(QStringLiteral("an event right after launch"));
  eventsAfterLaunch = DiagnosticsClient::shared().recordedEvents();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == QLatin1String("crashWindow") && window->isVisible())
      crashWindowShownAtLaunch = true;
  welcomeShownAtLaunch = delegate.welcomeWindow() && delegate.welcomeWindow()->isVisible();

  // The held address is delivered after launch, so this waits until the window has it.
  waitUntil([&] { return host && !host->feedAddresses.isEmpty(); });
  if (host) feedAddressesAfterLaunch = host->feedAddresses;
  // Stops one millisecond short of the recount and idles 50 ms, so a timer firing early would show
  // in this snapshot; then it takes the last millisecond. The refresh is stepped the same way.
  clock.advance(1999);
  waitUntil([] { return false; }, 50);
  stepsOneMillisecondBeforeRecount = delegate.launchSteps();
  clock.advance(1);
  waitUntil([&] { return delegate.launchSteps().contains(QStringLiteral("refreshScheduled")); });
  stepsAfterRecount = delegate.launchSteps();
  clock.advance(1999);
  waitUntil([] { return false; }, 50);
  stepsOneMillisecondBeforeRefresh = delegate.launchSteps();
  clock.advance(1);
  waitUntil([&] { return delegate.launchSteps().contains(QStringLiteral("refresh")); });
  stepsAfterRefresh = delegate.launchSteps();
  // The start's refresh is over before any test runs: a push or a quick sync
  // meets no sync still running, whichever test comes first.
  waitUntil([] { return !SyncManager::shared().syncing(); });
  // Tests of the What's New window change these after the launch.
  latestWhatsNewAfterLaunch = Settings::shared().defaultLatestWhatsNew();
  whatsNewShownAtLaunch = AppKitCommon::whatsNewShown;
}

// Searches for each expected step from where the previous one was found, so they must appear in
// that order with anything between. For steps a,b,c: a,c gives true and c,a false; an empty
// expected list gives true.
bool inOrder(const QStringList& steps, const QStringList& expected) {
  qsizetype at = 0;
  for (const QString& step : expected) {
    at = steps.indexOf(step, at);
    if (at < 0) return false;
  }
  return true;
}

}  // namespace tidewell::test
