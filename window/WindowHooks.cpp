#include "window/WindowHooks.h"

namespace tidewell {

WindowHooks& WindowHooks::shared() {
  static WindowHooks hooks;
  return hooks;
}

}  // namespace tidewell
