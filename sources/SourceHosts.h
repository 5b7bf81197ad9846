#pragma once

#include <QString>

namespace tidewell {

// Hosts and texts of the social sources that are ours to choose, kept in one place.

// The server the account search asks, and lookups fall back to, unless the
// "defaultMastodonServer" preference names another.
inline constexpr QLatin1StringView defaultMastodonServer{"https://mastodon.social"};

// Reddit: the base of the site's web pages (put before a post's permalink), the
// site's domain name, its short media host between dots, and the image host
// whose pictures count as the post's own.
inline constexpr QLatin1StringView redditSiteBase{"https://www.reddit.com"};
inline constexpr QLatin1StringView redditDomain{"reddit.com"};
inline constexpr QLatin1StringView redditMediaHostFragment{".redd.it"};
inline constexpr QLatin1StringView redditImageHostFragment{"imgur.com"};

// The video service whose players Reddit posts embed: its main domain, the www
// and mobile hosts, the short-link host, and the address parts of a watch page
// and of an embedded player.
inline constexpr QLatin1StringView videoServiceDomain{"youtube.com"};
inline constexpr QLatin1StringView videoServiceWwwHost{"www.youtube.com"};
inline constexpr QLatin1StringView videoServiceMobileHost{"m.youtube.com"};
inline constexpr QLatin1StringView videoServiceShortHost{"youtu.be"};
inline constexpr QLatin1StringView videoServiceWatchPart{"youtube.com/watch?v="};
inline constexpr QLatin1StringView videoServiceEmbedPart{"youtube.com/embed/"};

}  // namespace tidewell
