#pragma once

#include <QString>

#include <optional>

namespace tidewell {

// The status id of a Mastodon post, read from its article's guid (the post's
// web address): the last path component, digits only, since it becomes part of
// an API path on the account's server.
class MastodonStatusId {
 public:
  static std::optional<QString> fromGuid(const std::optional<QString>& guid);
};

}  // namespace tidewell
