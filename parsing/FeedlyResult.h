#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

#include "parsing/FeedType.h"

namespace tidewell {

// One feed offered to the user to subscribe to, whichever path found it. Shared
// by reference between threads: it never changes after construction, and two
// records are the same candidate only when they are the same object.
class FeedlyResult {
 public:
  FeedlyResult(QString feedTitle, QString feedUrl, std::optional<QString> feedDescription,
               std::optional<QString> feedIconUrl, std::optional<QString> feedWebsite, FeedType feedType,
               bool authentication, bool verified, std::optional<QString> server, std::optional<QString> id);
  FeedlyResult() = delete;
  FeedlyResult(const FeedlyResult&) = delete;
  FeedlyResult& operator=(const FeedlyResult&) = delete;

  // One result object of the feed-search service; nothing when "title", "feedId"
  // or "website" is missing or not text.
  static std::shared_ptr<const FeedlyResult> fromJson(const QJsonObject& object);

  // May hold character references; the sheets show it as plain text.
  const QString& feedTitle() const { return feedTitle_; }
  // For a Mastodon account, its handle "@user@host".
  const QString& feedUrl() const { return feedUrl_; }
  const std::optional<QString>& feedDescription() const { return feedDescription_; }
  const std::optional<QString>& feedIconUrl() const { return feedIconUrl_; }
  const std::optional<QString>& feedWebsite() const { return feedWebsite_; }
  // The feed answers only with HTTP credentials.
  bool authentication() const { return authentication_; }
  FeedType feedType() const { return feedType_; }
  bool verified() const { return verified_; }
  // For a Mastodon account: the server it is read from and its id there.
  const std::optional<QString>& server() const { return server_; }
  const std::optional<QString>& id() const { return id_; }

 private:
  const QString feedTitle_;
  const QString feedUrl_;
  const std::optional<QString> feedDescription_;
  const std::optional<QString> feedIconUrl_;
  const std::optional<QString> feedWebsite_;
  const bool authentication_;
  const FeedType feedType_;
  const bool verified_;
  const std::optional<QString> server_;
  const std::optional<QString> id_;
};

}  // namespace tidewell
