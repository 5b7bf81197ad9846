#include "window/ApplicationHooks.h"

namespace tidewell {

ApplicationHooks& ApplicationHooks::shared() {
  static ApplicationHooks hooks;
  return hooks;
}

ApplicationEvents& ApplicationEvents::shared() {
  static ApplicationEvents* events = new ApplicationEvents;
  return *events;
}

}  // namespace tidewell
