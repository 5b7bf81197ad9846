#pragma once

#include <QLatin1String>

namespace tidewell::MutationFeedback {

// The outcome of a request a sheet made, posted on the default notification centre
// from the operation's thread: observers move to the main queue themselves. User
// info: "result" (true when the change was made), "message" (the headline) and
// "information" (the line below it); the last two are absent on success unless noted.
inline constexpr QLatin1String feedMutationFeedBack{"feedMutationFeedBack"};
// Its object is the new folder's object ID after a creation, else none.
inline constexpr QLatin1String groupMutationFeedBack{"groupMutationFeedBack"};

inline constexpr QLatin1String resultKey{"result"};
inline constexpr QLatin1String messageKey{"message"};
inline constexpr QLatin1String informationKey{"information"};

}  // namespace tidewell::MutationFeedback
