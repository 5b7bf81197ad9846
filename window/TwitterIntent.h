#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// The addresses of Twitter's web-intent pages for the tweet toolbar menu.
class TwitterIntent {
 public:
  // "TwitterReply", "TwitterRetweet", "TwitterLike" need the tweet's id;
  // "TwitterTweet" is a new post. None for any other identifier or no id.
  static std::optional<QUrl> actionURL(const QString& identifier, const std::optional<QString>& tweetId);
  // A new post sharing a link, with the subject as its text when there is one.
  static QUrl shareURL(const QUrl& link, const std::optional<QString>& subject);
};

}  // namespace tidewell
