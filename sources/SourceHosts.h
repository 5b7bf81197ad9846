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
// Players are only ever built on the service's own host, from a checked video id.
inline constexpr QLatin1StringView videoServiceEmbedBase{"https://www.youtube.com/embed/"};

// A Reddit feed's `latest` holds the digest of the last merged answer in this
// text form: the prefix and the lower-case hexadecimal SHA-256 of the body. Any
// change of the form makes every feed merge its next answer once more, harmlessly.
inline constexpr QLatin1StringView redditDigestPrefix{"SHA256 digest: "};

}  // namespace tidewell
