#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tidewell {

class MastodonCommon;
class UrlSession;

// Downloads a Mastodon post again from its account's server, with its thread,
// and renders the conversation: the parent only ("Redownload Post") or every
// ancestor ("Download Context"), the post, then every reply. Failures are only
// logged (when logging is on); the completion then gets none. The completion
// runs on the main queue.
class MastodonConversationDownload {
 public:
  using Completion = std::function<void(std::optional<QString> html)>;

  static void start(MastodonCommon& mastodon, UrlSession& session, const QString& server, const QString& statusId,
                    bool onlyParent, Completion completion);
};

}  // namespace tidewell
