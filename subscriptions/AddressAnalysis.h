#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace tidewell {

// What the add-feed sheet does with the text in its address field: look up a
// Mastodon account or a podcast, fetch a web address, show a message, or keep
// what it shows. Plain text in, one action out; the sheet carries it out.
struct AddressAction {
  enum class Kind {
    idle,            // an empty field: not ready, no message
    unchanged,       // nothing to do; the sheet keeps its current state
    message,         // not ready, with `text` as the message
    mastodonLookup,  // `text` is the handle "@user@host"
    podcastLookup,   // `text` is the directory link
    fetch,           // `url` is fetched; `text` is the analysed address
  };
  Kind kind = Kind::idle;
  QString text;
  QUrl url;
};

// The hosts behind the analysis's site tests; settings may point them elsewhere.
struct AddressHosts {
  QString redditWebHost = QStringLiteral("www.reddit.com");
  QString redditDomain = QStringLiteral("reddit.com");
  QString podcastDirectoryHost = QStringLiteral("podcasts.apple.com");
  QStringList mastodonServers;
};

class AddressAnalysis {
 public:
  AddressAnalysis() = delete;

  // An address handed over by another program ("feed:", "feed-tidewell://",
  // a scheme that lost its colon) as the field shows it.
  static QString normaliseHandedOverAddress(const QString& address);
  // What a pasteboard text puts into the field: a web or feed address, trimmed;
  // anything else nothing.
  static QString pastedAddress(const QString& text);

  static AddressAction analyze(const QString& address, const AddressHosts& hosts);
};

}  // namespace tidewell
