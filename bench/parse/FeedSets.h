#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tidewell::bench {

enum class FeedKind { rss, atom };

// One document the benchmark parses; generated, so every run and every
// machine parses the same bytes.
struct FeedSet {
  QString name;
  FeedKind kind;
  QByteArray bytes;
};

// Large feeds of 1,000 articles with HTML content (escaped, and a variant
// where it sits in CDATA sections), and small feeds shaped like the ones
// readers meet: a podcast, a blog with content:encoded, RDF, a blog in Atom
// with xhtml content and a video channel with media groups.
std::vector<FeedSet> makeFeedSets();

}  // namespace tidewell::bench
