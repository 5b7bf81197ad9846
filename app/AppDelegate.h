#pragma once

#include "app/CloudActions.h"
#include "app/MainWindowHost.h"
#include "platform/desktop/UserNotificationCenterDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QDialog;
class QMainWindow;
class QMenu;
class QWidget;

namespace tidewell {

class Clock;
class OneShotTimer;
class RetailAboutController;
class StatusItem;
class WelcomeWindow;
class WhatsNewController;

// The application's delegate: owns the main window controller and the shell's
// windows, runs start-up and quitting, and takes the application-level commands
// that the main window's menus send.
class AppDelegate : public QObject, public UserNotificationCenterDelegate {
  Q_OBJECT
 public:
  using MainWindowFactory = std::function<std::unique_ptr<MainWindowHost>()>;
  // Windows of later subsystems (the Settings window, the manage-feeds and
  // manage-folders sheets), made on first use; `mainWindow` may be null.
  using WindowFactory = std::function<QWidget*(QWidget* mainWindow)>;
  // Imports an OPML file of subscriptions in the background.
  using OpmlImporter = std::function<void(const QString& path)>;

  // A quit ends within this, whatever is queued: the desktop's session ends a
  // program that takes longer.
  static constexpr qint64 kQuitBoundMilliseconds = 30000;
  // How long quitting waits for queued sync work before it cancels what is left;
  // the rest of the bound goes to saving what the cancelled work had brought in.
  static constexpr qint64 kQuitWaitMilliseconds = 20000;

  static AppDelegate& shared();
  ~AppDelegate() override;

  // Installed by the program's entry point (and by tests) before launch.
  void setMainWindowFactory(MainWindowFactory factory);

  // The main window, made on first use; nullptr while no factory is installed.
  QMainWindow* ensureMainWindow();
  MainWindowHost* mainWindowController() const;
  // Closes the main window for good, with everything it shows, while the
  // application object still lives: its web pages must go before the web
  // profiles, which the application object owns.
  void releaseMainWindow();

  // Application menu, Window menu and Help menu commands. `sender` is the window
  // that sent the command, or nullptr.
  void showSettings(QWidget* sender = nullptr);
  void showWhatsNew();
  void openAbout();
  void folderManager();
  void feedManager();
  void openHelpPage();
  void openShortcutsPage();
  void openDefaultAppPage();
  void openSupportPage();
  void openNewsPage();
  void openWebsite();
  void openPrivacy();
  void openTwitter();
  // The help page on backups, for the restore wizard and the sync alerts.
  void openBackupHelp();
  // Quits through the bounded quit continuation (waits for the queues).
  void quit();

  // --- Hooks of the subsystems above and beside the shell ---
  void setSettingsWindowFactory(WindowFactory factory);
  void setFolderManagerFactory(WindowFactory factory);
  // The sheet may have a slot "loadSubscriptions()"; it is called on every opening.
  void setFeedManagerFactory(WindowFactory factory);
  void setOpmlImporter(OpmlImporter importer);
  OpmlImporter opmlImporter() const;
  void setCloudActions(CloudActions actions);
  const CloudActions& cloudActions() const { return cloudActions_; }
  // The read-later service whose browser login is under way (weak); it answers
  // the slot "redirectWithUrl(QUrl)".
  void setActiveIntegrationService(QObject* service);
  // Before launch: the clock of every delay of start-up, activation and quitting.
  void setClock(Clock& clock);
  // What finally ends the program (the application's quit, unless replaced).
  void setTerminator(std::function<void()> terminator);
  // Whether the network can be used (the process's network watcher, unless replaced).
  void setConnectivity(std::function<bool()> isConnected);
  // Whether the desktop shows tray icons (the desktop's answer, unless replaced).
  void setTrayAvailability(std::function<bool()> isAvailable);

  // --- Start-up ---
  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  void finishLaunching();
  // The steps of start-up done so far, in order ("store", "settings", …).
  QStringList launchSteps() const;
  // Decides how articles are brought up to date after the launch recount.
  void startupRefresh(double delaySeconds);
  // Shows the welcome window when the store holds no feeds; once per run.
  void showWelcomeIfNoFeeds();
  // Whether the store holds a feed (a row that is no smart list); false when
  // the store cannot answer.
  static bool storeHasFeeds();
  WelcomeWindow* welcomeWindow() const;

  // --- Activation, hiding, quitting, reopening ---
  void applicationDidBecomeActive();
  void applicationDidResignActive();
  enum class TerminateReply { Now, Later };
  TerminateReply applicationShouldTerminate();
  // The user's setting decides, unless the desktop has no tray: then a program
  // without a window could not be reached again, and it quits.
  bool applicationShouldTerminateAfterLastWindowClosed();
  void applicationShouldHandleReopen();
  void continueUserActivity(const QVariantMap& userInfo);
  void bringMainWindowToFront();
  // The quit continuation gave up waiting: work may still be running.
  bool quitForced() const { return quitForced_; }
  // When the process must have ended: the quit bound after the first quit, or
  // none before one.
  std::optional<std::chrono::steady_clock::time_point> quitDeadline() const { return quitDeadline_; }

  // --- URL events and pushes ---
  // The program's own arguments and those a second start hands over:
  // addresses, and "--sync" from the launcher's menu.
  void handleArguments(const QStringList& arguments);
  void handleURLEvent(const QString& text);
  std::optional<QString> unhandledFeedUrl() const { return unhandledFeedUrl_; }
  void handleRemoteNotification(const QVariantMap& userInfo);
  // Listens for the cloud's pushes; refused (and logged) unless the container
  // folder they arrive through belongs to this user alone.
  bool registerForRemoteNotifications();
  // Stops listening, once the event loop has ended: the listener waits on the
  // sync server on a thread of its own, which must end before the libraries it
  // calls are torn down with the process. The device's registration goes with it.
  void unregisterForRemoteNotifications();

  // --- Tray item, launcher icon and its menu ---
  void installStatusItem();
  void removeStatusItem();
  StatusItem* statusItem() const { return status_.get(); }
  QMenu* statusMenu() const { return statusMenu_.get(); }
  void activateWindow();
  void handleAppIconChange();
  QMenu* applicationDockMenu();
  void manualSync();
  // Reads the badge setting and the counts here, draws on the main thread.
  static void updateDockBadge();
  void setDockBadge(qint64 count);

  // Notification clicks.
  void didActivate(const UserNotification& notification) override;

 signals:
  // Quitting begins: panes store what they hold back, before the queues are waited on.
  void willQuit();

 private:
  AppDelegate();
  void recordLaunchStep(const QString& step);
  void scheduleOnMain(qint64 milliseconds, std::function<void()> block);
  void replyToApplicationShouldTerminate();
  void startQuitContinuation();
  void showCrashWindow();
  void presentSheet(QPointer<QWidget>& field, const WindowFactory& factory, bool reload);
  void openInBrowser(const QString& path);
  void openFeedAddress(const QString& address);
  static bool cloudSyncOn();

  MainWindowFactory mainWindowFactory_;
  std::unique_ptr<MainWindowHost> mainWindowController_;
  WindowFactory settingsWindowFactory_;
  WindowFactory folderManagerFactory_;
  WindowFactory feedManagerFactory_;
  OpmlImporter opmlImporter_;
  CloudActions cloudActions_;
  QPointer<QObject> activeIntegrationService_;
  QPointer<QWidget> preferencesController_;
  QPointer<QWidget> folderManagerController_;
  QPointer<QWidget> feedManagerController_;
  QPointer<RetailAboutController> aboutWindowController_;
  QPointer<WhatsNewController> whatsNewController_;
  QPointer<WelcomeWindow> welcomeWindow_;
  bool welcomeShown_ = false;
  std::unique_ptr<StatusItem> status_;
  std::unique_ptr<QMenu> statusMenu_;
  std::unique_ptr<QMenu> dockMenu_;
  std::optional<QString> unhandledFeedUrl_;
  bool listeningForPushes_ = false;
  Clock* clock_;
  std::function<void()> terminator_;
  std::function<bool()> isConnected_;
  std::function<bool()> trayAvailable_;
  std::vector<std::unique_ptr<OneShotTimer>> timers_;
  bool quitting_ = false;
  bool terminateReplied_ = false;
  bool quitForced_ = false;
  std::optional<std::chrono::steady_clock::time_point> quitDeadline_;
  mutable std::mutex launchStepsMutex_;
  QStringList launchSteps_;
};

}  // namespace tidewell
