#include "platform/net/Reachability.h"

#include <QNetworkInformation>

#include "platform/runtime/SerialExecutor.h"

namespace tidewell {

namespace {

// Only a plain "no network" holds work back: an unknown state, or a network that
// reaches no further than the local site, may still reach the server asked for.
bool isUsable(QNetworkInformation::Reachability reachability) {
  return reachability != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace

Reachability& Reachability::shared() {
  static Reachability* reachability = new Reachability;
  return *reachability;
}

Reachability::Reachability()
    : monitorQueue_(std::make_unique<SerialExecutor>(QStringLiteral("quorvik.path.monitor"))) {
  monitorQueue_->sync([this] { startMonitoring(); });
}

Reachability::~Reachability() = default;

void Reachability::startMonitoring() {
  if (!QNetworkInformation::loadDefaultBackend()) return;
  QNetworkInformation* information = QNetworkInformation::instance();
  if (!information) return;
  connected_ = isUsable(information->reachability());
  metered_ = information->isMetered();
  connect(information, &QNetworkInformation::reachabilityChanged, information,
          [this](QNetworkInformation::Reachability reachability) {
            connected_ = isUsable(reachability);
            Q_EMIT connectionChanged(connected_);
          });
  connect(information, &QNetworkInformation::isMeteredChanged, information, [this](bool metered) {
    metered_ = metered;
    Q_EMIT connectionChanged(connected_);
  });
}

}  // namespace tidewell
