#pragma once

#include <QString>

namespace tidewell {

// What a downloaded document is: `rss` (RSS 2.0 or RDF) and `atom` are feeds,
// `unidentified` is no feed at all.
enum class FeedFormat { rss, atom, unidentified };

inline QString displayText(FeedFormat format) {
  switch (format) {
    case FeedFormat::rss: return QStringLiteral("RSS");
    case FeedFormat::atom: return QStringLiteral("Atom");
    case FeedFormat::unidentified: break;
  }
  return QStringLiteral("Unidentified");
}

}  // namespace tidewell
