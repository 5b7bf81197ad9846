#pragma once

#include "refresh/FeedChannel.h"

#include <memory>

namespace tidewell {

class SecretStore;

// The fetcher of a feed with stored credentials. Its session answers a challenge only
// from the feed's own server (scheme, host and port): after a redirect to another
// server the credentials are never offered.
class FeedAuthenticatedChannel : public FeedChannel {
 public:
  FeedAuthenticatedChannel(QString feedTitle, QString feedUrl, QDateTime previousPubDate,
                           std::optional<QString> previousEtag, int authentication,
                           SecretStore& secrets);
  ~FeedAuthenticatedChannel() override;

 protected:
  UrlSession& session() override;

 private:
  SecretStore& secrets_;
  std::unique_ptr<UrlSession> session_;
};

}  // namespace tidewell
