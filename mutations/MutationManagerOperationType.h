#pragma once

#include <cstdint>

namespace tidewell {

// The kind of an article status change the views ask for.
enum class MutationManagerOperationType : std::uint8_t {
  statusRead = 0,
  statusUnread = 1,
  statusStarred = 2,
  statusUnstarred = 3,
};

}  // namespace tidewell
