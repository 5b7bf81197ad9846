#pragma once

#include <QString>

#include <optional>

namespace tidewell {

// One way of cutting a post into a headline and the rest.
struct MastodonMessage {
  std::optional<QString> title;
  std::optional<QString> message;
};

}  // namespace tidewell
