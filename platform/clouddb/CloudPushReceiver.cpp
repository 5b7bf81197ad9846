#include "platform/clouddb/CloudPushReceiver.h"

#include "platform/clouddb/CloudServer.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QTimer>

#include <deque>
#include <mutex>
#include <utility>

namespace tidewell {

Q_LOGGING_CATEGORY(cloudPushLog, "tidewell.clouddb.push")

namespace {

constexpr int kSafetyPollMilliseconds = 5000;
// How long one wait on the server lasts, and the pause before trying a lost server
// again; both bound how long stopping takes.
constexpr int kServerWaitMilliseconds = 1000;
// The signal file only tells that something arrived; it is emptied once it grows
// past this, which itself raises one harmless extra look.
constexpr qint64 kSignalFileLimit = 4096;

}  // namespace

// The pushes collected but not yet handed over. At most one hand-over block is
// queued or running at a time, so two pushes never overtake each other on a
// queue that runs blocks side by side.
struct CloudPushReceiver::Delivery {
  TargetQueue queue;
  Handler handler;
  std::mutex mutex;
  std::deque<QVariantMap> pending;
  bool handingOver = false;
};

CloudPushReceiver::CloudPushReceiver(std::shared_ptr<CloudServer> server, QString deviceIdentifier,
                                     TargetQueue queue, Handler handler)
    : server_(std::move(server)),
      deviceIdentifier_(std::move(deviceIdentifier)),
      signalPath_(server_->pushSignalPath(deviceIdentifier_)),
      delivery_(std::make_shared<Delivery>()),
      executor_(QStringLiteral("CloudPushReceiver")) {
  delivery_->queue = queue;
  delivery_->handler = std::move(handler);
  try {
    server_->registerDevice(deviceIdentifier_);
    registered_ = true;
  } catch (const CloudError& error) {
    // A server that is away now gets the registration when it is back.
    qCWarning(cloudPushLog).noquote()
        << "Could not register for silent pushes:" << error.localizedDescription();
  }
  executor_.sync([this] {
    if (!signalPath_.isEmpty()) {
      watcher_ = new QFileSystemWatcher(QStringList{signalPath_}, executor_.anchor());
      QObject::connect(watcher_, &QFileSystemWatcher::fileChanged, executor_.anchor(), [this] { collect(); });
    }
    timer_ = new QTimer(executor_.anchor());
    timer_->setInterval(kSafetyPollMilliseconds);
    QObject::connect(timer_, &QTimer::timeout, executor_.anchor(), [this] { collect(); });
    timer_->start();
  });
  executor_.async([this] { collect(); });
  if (signalPath_.isEmpty()) waiter_ = std::thread([this] { waitOnServer(); });
}

CloudPushReceiver::~CloudPushReceiver() {
  if (waiter_.joinable()) {
    {
      std::lock_guard lock(stopMutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    waiter_.join();
  }
  executor_.sync([this] {
    delete watcher_;
    delete timer_;
    watcher_ = nullptr;
    timer_ = nullptr;
  });
  try {
    server_->unregisterDevice(deviceIdentifier_);
  } catch (const CloudError& error) {
    qCWarning(cloudPushLog).noquote()
        << "Could not unregister from silent pushes:" << error.localizedDescription();
  }
}

void CloudPushReceiver::waitOnServer() {
  for (;;) {
    {
      std::lock_guard lock(stopMutex_);
      if (stopping_) return;
    }
    bool arrived = false;
    try {
      if (!registered_) {
        server_->registerDevice(deviceIdentifier_);
        registered_ = true;
      }
      arrived = server_->waitForPushes(deviceIdentifier_, kServerWaitMilliseconds);
    } catch (const CloudError& error) {
      qCWarning(cloudPushLog).noquote()
          << "Waiting for silent pushes failed:" << error.localizedDescription();
      std::unique_lock lock(stopMutex_);
      stopped_.wait_for(lock, std::chrono::milliseconds(kServerWaitMilliseconds),
                        [this] { return stopping_; });
      continue;
    }
    if (arrived) executor_.async([this] { collect(); });
  }
}

void CloudPushReceiver::collect() {
  if (!signalPath_.isEmpty() && watcher_ && !watcher_->files().contains(signalPath_) &&
      QFile::exists(signalPath_))
    watcher_->addPath(signalPath_);
  std::vector<QVariantMap> pushes;
  try {
    pushes = server_->takePushes(deviceIdentifier_);
  } catch (const CloudError& error) {
    qCWarning(cloudPushLog).noquote() << "Could not collect silent pushes:" << error.localizedDescription();
    return;
  }
  if (!pushes.empty()) {
    bool startHandOver = false;
    {
      std::lock_guard lock(delivery_->mutex);
      for (QVariantMap& userInfo : pushes) delivery_->pending.push_back(std::move(userInfo));
      startHandOver = !std::exchange(delivery_->handingOver, true);
    }
    if (startHandOver) delivery_->queue.async([delivery = delivery_] { handOverNext(delivery); });
  }
  if (!signalPath_.isEmpty() && QFile::exists(signalPath_) && QFile(signalPath_).size() > kSignalFileLimit)
    QFile::resize(signalPath_, 0);
}

void CloudPushReceiver::handOverNext(const std::shared_ptr<Delivery>& delivery) {
  QVariantMap userInfo;
  {
    std::lock_guard lock(delivery->mutex);
    userInfo = std::move(delivery->pending.front());
    delivery->pending.pop_front();
  }
  delivery->handler(userInfo);
  {
    std::lock_guard lock(delivery->mutex);
    if (delivery->pending.empty()) {
      delivery->handingOver = false;
      return;
    }
  }
  delivery->queue.async([delivery] { handOverNext(delivery); });
}

}  // namespace tidewell
