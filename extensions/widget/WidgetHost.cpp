/*
 * Runs the desktop widgets: it owns the picture session, thumbnail loader and provider, creates a
 * window per stored configuration, and wires each window's signals to configuring, removing and
 * timeline requests. Every change to the windows or their configurations is written back through
 * the registry, and moves are saved 500 ms after the last one. Timelines are requested when a
 * window appears, is reconfigured, or the reload stamp changes, which a folder watch and a
 * one-minute poll both check. Completions are posted to the application's thread.
 */
#include "extensions/widget/WidgetHost.h"

#include "extensions/widget/AutostartEntry.h"
#include "extensions/widget/ConfigureDialog.h"
#include "extensions/widget/WidgetLinks.h"
#include "extensions/widget/WidgetWindow.h"
#include "platform/desktop/AppearanceMonitor.h"
#include "platform/net/UrlSession.h"
#include "platform/paths/Paths.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QTimer>

namespace tidewell::extension {

namespace {

// A watch that fails (no inotify left) must not leave the widgets stale for long.
constexpr int kStampPollMilliseconds = 60 * 1000;
constexpr int kSavePositionDelayMilliseconds = 500;

UrlSessionConfiguration pictureSessionConfiguration() {
  // A cache of the widget's own: the application's may be written by it at the same time.
  UrlSessionConfiguration configuration;
  configuration.cacheStorage = UrlSessionConfiguration::CacheStorage::Folder;
  configuration.cacheFolder = Paths::caches() + QStringLiteral("/Widget");
  configuration.cookieStorage = UrlSessionConfiguration::CookieStorage::SessionOnly;
  return configuration;
}

}  // namespace

// Built in dependency order: the loader takes the session by reference, and the provider takes the
// loader.
WidgetHost::WidgetHost(QObject* parent)
    : QObject(parent),
      session_(std::make_unique<UrlSession>(pictureSessionConfiguration())),
      // Pictures as sharp as the sharpest screen shows them.
      thumbnails_(std::make_unique<ThumbnailLoader>(*session_, std::function<bool()>(),
                                                    qApp ? qApp->devicePixelRatio() : 1.0)),
      provider_(std::make_unique<Provider>(*thumbnails_)),
      intentsProgram_(QCoreApplication::applicationDirPath() + QStringLiteral("/tidewell-intents")),
      openLink_([](const QUrl& link) { return QDesktopServices::openUrl(link); }) {
  // Windows take the current mode in show and follow each later change here.
  appearance_ = new AppearanceMonitor(QDBusConnection::sessionBus(), AppearanceMonitor::portalService, this);
  connect(appearance_, &AppearanceMonitor::darkChanged, this, [this](bool dark) {
    for (WidgetWindow* window : windows_) window->setDark(dark);
  });
  savePosition_ = new QTimer(this);
  savePosition_->setSingleShot(true);
  savePosition_->setInterval(kSavePositionDelayMilliseconds);
  // Each window move restarts this single-shot timer, so a drag is saved once, 500 ms after it
  // stops.
  connect(savePosition_, &QTimer::timeout, this, &WidgetHost::saveConfigurations);
}

WidgetHost::~WidgetHost() {
  // A move whose delayed save has not fired yet is written before the windows go.
  if (savePosition_->isActive()) saveConfigurations();
  delete dialog_;
  for (WidgetWindow* window : windows_) delete window;
  // Pictures still on their way find no window; the session outlives none of them.
  session_->invalidateAndCancel();
}

void WidgetHost::start() {
  watchReloadStamp();
  // The watch is set up before the stamp is read, so a stamp replaced during start still triggers
  // a check.
  stamp_ = WidgetRegistry::reloadStamp();
  const std::vector<WidgetConfiguration> configurations = WidgetRegistry::configurations();
  for (const WidgetConfiguration& configuration : configurations)
    show(new WidgetWindow(configuration, windowMode_));
  // With no stored widgets, the dialog for a new one opens; cancelling it emits finished.
  if (windows_.empty()) configure(nullptr);
}

void WidgetHost::addWidget(const WidgetConfiguration& configuration) {
  show(new WidgetWindow(configuration, windowMode_));
  saveConfigurations();
}

void WidgetHost::show(WidgetWindow* window) {
  windows_.push_back(window);
  window->setDark(appearance_->isDark());
  connect(window, &WidgetWindow::linkActivated, this, [this](const QUrl& link) {
    // Only widget links are opened; any other link, or one the desktop cannot open, is only
    // logged.
    if (!WidgetLinks::isWidgetLink(link) || !openLink_(link))
      qWarning().noquote() << "Tidewell cannot be reached with" << link.toString();
  });
  connect(window, &WidgetWindow::configureRequested, this, [this, window] { configure(window); });
  connect(window, &WidgetWindow::addRequested, this, [this] { configure(nullptr); });
  connect(window, &WidgetWindow::removeRequested, this, [this, window] { remove(window); });
  connect(window, &WidgetWindow::quitRequested, this, &WidgetHost::finished);
  connect(window, &WidgetWindow::moved, savePosition_, qOverload<>(&QTimer::start));
  connect(window, &WidgetWindow::familyRequested, this, [this, window](WidgetFamily family) {
    // Only the family changes; the window keeps its old entry until the new timeline arrives, as
    // requestTimeline snapshots only a window without one.
    WidgetConfiguration configuration = window->configuration();
    configuration.family = family;
    window->setConfiguration(configuration);
    saveConfigurations();
    requestTimeline(window);
  });
  requestTimeline(window);
  window->show();
}

void WidgetHost::requestTimeline(WidgetWindow* window) {
  const WidgetConfiguration configuration = window->configuration();
  // Texts at once; the timeline follows when its pictures are in.
  if (!window->entry()) window->setEntry(provider_->snapshot(configuration.intent, configuration.family));
  QPointer<WidgetWindow> target(window);
  // The completion may run on the thread that delivered the last picture, so it touches nothing
  // there but the posting.
  provider_->timeline(configuration.intent, configuration.family,
                      [host = QPointer<WidgetHost>(this), target, configuration](const WidgetEntry& entry) {
                        // Posted to the application, which outlives the host a late picture may find gone.
                        QMetaObject::invokeMethod(qApp, [host, target, configuration, entry] {
                          // A timeline for a configuration changed meanwhile is dropped.
                          if (!host || !target || target->configuration().intent != configuration.intent ||
                              target->configuration().family != configuration.family)
                            return;
                          target->setEntry(entry);
                          emit host->timelineShown(target);
                        });
                      });
}

void WidgetHost::reloadAllTimelines() {
  for (WidgetWindow* window : windows_) requestTimeline(window);
}

void WidgetHost::configure(WidgetWindow* window) {
  // Only one dialog at a time: a second request brings the open one forward.
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    return;
  }
  const WidgetConfiguration current = window ? window->configuration() : WidgetConfiguration{};
  dialog_ = new ConfigureDialog(current, intentsProgram_);
  dialog_->setAttribute(Qt::WA_DeleteOnClose);
  dialog_->setOrdinaryWindows(windowMode_ == WidgetWindow::Mode::Ordinary);
  QPointer<WidgetWindow> target(window);
  connect(dialog_, &QDialog::finished, this, [this, target, isNew = window == nullptr](int result) {
    // Guarded, since dialog_ may be null here; it then yields the default configuration.
    const WidgetConfiguration chosen = dialog_ ? dialog_->configuration() : WidgetConfiguration{};
    if (result == QDialog::Accepted && dialog_) applyStartAtLogin(dialog_->startAtLogin());
    if (result == QDialog::Accepted && isNew) {
      addWidget(chosen);
    } else if (result == QDialog::Accepted && target) {
      WidgetConfiguration configuration = chosen;
      // An edit keeps the window's place and size, which the dialog does not choose; if the window
      // was removed while the dialog was open, its target is null and the choice is dropped.
      configuration.position = target->configuration().position;
      configuration.windowSize = target->configuration().windowSize;
      target->setConfiguration(configuration);
      saveConfigurations();
      requestTimeline(target);
    }
    if (windows_.empty()) emit finished();
  });
  dialog_->open();
}

void WidgetHost::remove(WidgetWindow* window) {
  std::erase(windows_, window);
  // Deleted later because the request comes from this window's own signal; saving after the erase
  // leaves it out of the stored list.
  window->deleteLater();
  saveConfigurations();
  if (windows_.empty()) emit finished();
}

void WidgetHost::saveConfigurations() {
  std::vector<WidgetConfiguration> configurations;
  for (const WidgetWindow* window : windows_) configurations.push_back(window->configuration());
  // Stored in window order; a failed write is only logged.
  if (!WidgetRegistry::writeConfigurations(configurations))
    qWarning().noquote() << "The widgets' configurations cannot be saved in" << WidgetRegistry::folder();
}

void WidgetHost::applyStartAtLogin(bool on) {
  // Nothing is written when the autostart entry already matches.
  if (on == AutostartEntry::isEnabled()) return;
  if (!AutostartEntry::setEnabled(on))
    qWarning().noquote() << "The widgets' start at login cannot be changed in" << AutostartEntry::path();
}

void WidgetHost::watchReloadStamp() {
  // The folder must exist before QFileSystemWatcher can watch it.
  Paths::ensureFolder(WidgetRegistry::folder());
  watcher_ = new QFileSystemWatcher(this);
  // The stamp is replaced, not rewritten, so the folder is what is watched.
  watcher_->addPath(WidgetRegistry::folder());
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &WidgetHost::checkReloadStamp);
  poll_ = new QTimer(this);
  poll_->setInterval(kStampPollMilliseconds);
  connect(poll_, &QTimer::timeout, this, &WidgetHost::checkReloadStamp);
  poll_->start();
}

void WidgetHost::checkReloadStamp() {
  const std::optional<WidgetRegistry::ReloadStamp> stamp = WidgetRegistry::reloadStamp();
  // A missing stamp or an unchanged one reloads nothing.
  if (!stamp || stamp == stamp_) return;
  stamp_ = stamp;
  reloadAllTimelines();
}

}  // namespace tidewell::extension
