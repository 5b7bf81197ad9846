#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// Which article links may leave the program: only absolute web addresses go to
// a browser, and mail addresses only to the mail handler. Links come from feeds,
// so anything else (file:, javascript:, custom schemes) is refused.
class LinkPolicy {
 public:
  static bool isWebLink(const QUrl& url);
  static bool isMailLink(const QUrl& url);
  // An article's link text as a shareable address: characters a URL may not
  // hold are escaped, so links with spaces or non-ASCII letters still share.
  static std::optional<QUrl> sharingURL(const std::optional<QString>& text);
};

}  // namespace tidewell
