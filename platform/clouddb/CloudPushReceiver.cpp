#include "platform/clouddb/CloudPushReceiver.h"

#include "platform/clouddb/CloudServer.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QTimer>

namespace tidewell {

Q_LOGGING_CATEGORY(cloudPushLog, "tidewell.clouddb.push")

namespace {

constexpr int kSafetyPollMilliseconds = 5000;
// The signal file only tells that something arrived; it is emptied once it grows
// past this, which itself raises one harmless extra look.
constexpr qint64 kSignalFileLimit = 4096;

}  // namespace

CloudPushReceiver::CloudPushReceiver(std::shared_ptr<CloudServer> server, QString deviceIdentifier,
                                     TargetQueue queue, Handler handler)
    : server_(std::move(server)),
      deviceIdentifier_(std::move(deviceIdentifier)),
      signalPath_(server_->pushSignalPath(deviceIdentifier_)),
      queue_(queue),
      handler_(std::move(handler)),
      executor_(QStringLiteral("CloudPushReceiver")) {
  server_->registerDevice(deviceIdentifier_);
  executor_.sync([this] {
    watcher_ = new QFileSystemWatcher(QStringList{signalPath_}, executor_.anchor());
    QObject::connect(watcher_, &QFileSystemWatcher::fileChanged, executor_.anchor(), [this] { collect(); });
    timer_ = new QTimer(executor_.anchor());
    timer_->setInterval(kSafetyPollMilliseconds);
    QObject::connect(timer_, &QTimer::timeout, executor_.anchor(), [this] { collect(); });
    timer_->start();
  });
  executor_.async([this] { collect(); });
}

CloudPushReceiver::~CloudPushReceiver() {
  executor_.sync([this] {
    delete watcher_;
    delete timer_;
    watcher_ = nullptr;
    timer_ = nullptr;
  });
  server_->unregisterDevice(deviceIdentifier_);
}

void CloudPushReceiver::collect() {
  if (watcher_ && !watcher_->files().contains(signalPath_) && QFile::exists(signalPath_))
    watcher_->addPath(signalPath_);
  std::vector<QVariantMap> pushes;
  try {
    pushes = server_->takePushes(deviceIdentifier_);
  } catch (const CloudError& error) {
    qCWarning(cloudPushLog).noquote() << "Could not collect silent pushes:" << error.localizedDescription();
    return;
  }
  for (QVariantMap& userInfo : pushes)
    queue_.async([handler = handler_, userInfo = std::move(userInfo)] { handler(userInfo); });
  if (QFile::exists(signalPath_) && QFile(signalPath_).size() > kSignalFileLimit)
    QFile::resize(signalPath_, 0);
}

}  // namespace tidewell
