#include "platform/clouddb/CloudServer.h"

#include "platform/clouddb/CloudFolderServer.h"

namespace tidewell {

std::shared_ptr<CloudServer> CloudServer::open(const QString& containerFolder, QString* errorText) {
  return CloudFolderServer::open(containerFolder, errorText);
}

std::optional<CloudError> CloudServer::checkAccount() {
  return std::nullopt;
}

bool CloudServer::waitForPushes(const QString&, int) {
  return false;
}

}  // namespace tidewell
