#pragma once

#include "extensions/widget/ConfigureDialog.h"
#include "extensions/widget/Provider.h"
#include "extensions/widget/ThumbnailLoader.h"
#include "extensions/widget/WidgetConfiguration.h"
#include "extensions/widget/WidgetRegistry.h"
#include "extensions/widget/WidgetWindow.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;

namespace tidewell {
class AppearanceMonitor;
}
class QTimer;

namespace tidewell {
class UrlSession;
}

namespace tidewell::extension {

// Runs the configured widgets: one window each, a timeline for each whenever the
// application's reload stamp changes, and the configurations kept in the app
// group where the application's export finds them.
class WidgetHost : public QObject {
  Q_OBJECT

 public:
  using LinkOpener = std::function<bool(const QUrl& link)>;

  explicit WidgetHost(QObject* parent = nullptr);
  ~WidgetHost() override;

  // Shows the configured widgets; with none, asks for a first one.
  void start();
  void addWidget(const WidgetConfiguration& configuration);
  void reloadAllTimelines();

  const std::vector<WidgetWindow*>& windows() const { return windows_; }
  ConfigureDialog* openDialog() const { return dialog_; }

  // The program that lists the sources; tidewell-intents beside this one by default.
  void setIntentsProgram(const QString& program) { intentsProgram_ = program; }
  // Ordinary windows or windows on the desktop; as the platform allows by default.
  void setWindowMode(WidgetWindow::Mode mode) { windowMode_ = mode; }
  WidgetWindow::Mode windowMode() const { return windowMode_; }
  // How a clicked address reaches the application; the desktop's URL handler by default.
  void setLinkOpener(LinkOpener opener) { openLink_ = std::move(opener); }

 signals:
  void timelineShown(tidewell::extension::WidgetWindow* window);
  void finished();

 private:
  void show(WidgetWindow* window);
  void requestTimeline(WidgetWindow* window);
  void configure(WidgetWindow* window);
  void remove(WidgetWindow* window);
  void saveConfigurations();
  void applyStartAtLogin(bool on);
  void watchReloadStamp();
  void checkReloadStamp();

  std::unique_ptr<UrlSession> session_;
  std::unique_ptr<ThumbnailLoader> thumbnails_;
  std::unique_ptr<Provider> provider_;
  AppearanceMonitor* appearance_ = nullptr;
  std::vector<WidgetWindow*> windows_;
  QPointer<ConfigureDialog> dialog_;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* poll_ = nullptr;
  // A drag moves a widget many times; its place is saved once it rests.
  QTimer* savePosition_ = nullptr;
  std::optional<WidgetRegistry::ReloadStamp> stamp_;
  QString intentsProgram_;
  LinkOpener openLink_;
  WidgetWindow::Mode windowMode_ = WidgetWindow::platformMode();
};

}  // namespace tidewell::extension
