#pragma once

namespace tidewell {

// Connects the rooms built on the window to the application shell: fills
// `ApplicationHooks` with the shell's commands and relays its announcements
// through `ApplicationEvents`. Safe to call more than once.
void installApplicationHooks();

}  // namespace tidewell
