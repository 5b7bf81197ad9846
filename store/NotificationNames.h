#pragma once

#include <QLatin1String>

namespace tidewell::NotificationName {

// The notifications that tie the panes and the background work together, all
// posted on the default notification centre without object unless noted.
inline constexpr QLatin1String themeChanged{"themeChanged"};
inline constexpr QLatin1String sidebarChanged{"sidebarChanged"};
inline constexpr QLatin1String listChanged{"listChanged"};
inline constexpr QLatin1String fontChanged{"fontChanged"};
inline constexpr QLatin1String customFontChanged{"customFontChanged"};
inline constexpr QLatin1String browserChanged{"browserChanged"};
inline constexpr QLatin1String sharingChanged{"sharingChanged"};
inline constexpr QLatin1String primaryViewChanged{"primaryViewChanged"};
inline constexpr QLatin1String feedsUpdated{"feedsUpdated"};
inline constexpr QLatin1String itemsUpdated{"itemsUpdated"};
inline constexpr QLatin1String scrollSettingChanged{"scrollSettingChanged"};
// How far an import of subscriptions has come, as a status line (the object, a
// text); an empty text when it has ended.
inline constexpr QLatin1String importProgress{"importProgress"};
// Posted after another machine's change of the cloud key-value store has
// reached the preferences.
inline constexpr QLatin1String ubiquitousKeyValueStoreChanged{"ubiquitousKeyValueStoreChanged"};

// One article's read or starred state changed; its user info carries the
// article and feed guids and, for a star change, the new state.
inline constexpr QLatin1String itemUpdated{"itemUpdated"};
inline constexpr QLatin1String itemGuidKey{"itemGuid"};
inline constexpr QLatin1String channelGuidKey{"channelGuid"};
inline constexpr QLatin1String starredKey{"starred"};

}  // namespace tidewell::NotificationName
