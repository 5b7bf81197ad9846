#include "platform/runtime/Clock.h"

#include "platform/runtime/SystemClock.h"

namespace tidewell {

Clock::~Clock() = default;

QDateTime Clock::now() const {
  return QDateTime::fromMSecsSinceEpoch(nowMilliseconds());
}

Clock& Clock::system() {
  return SystemClock::shared();
}

}  // namespace tidewell
