#pragma once

#include <QLatin1String>

namespace tidewell::SettingsNotification {

// Posted by the Reading tab on the default centre, without object.
inline constexpr QLatin1String defaultPrimaryViewChanged{"defaultPrimaryViewChanged"};
inline constexpr QLatin1String defaultReaderEngineChanged{"defaultReaderEngineChanged"};
// Posted by the main window's font menu; the Reading tab rebuilds its weight menus.
inline constexpr QLatin1String updateWeightsIfNeeded{"updateWeightsIfNeeded"};

}  // namespace tidewell::SettingsNotification
