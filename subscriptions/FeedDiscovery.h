#pragma once

#include "parsing/FeedlyResult.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlResponse.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

// One reply to the add-feed sheet's address fetch.
struct AddressReply {
  std::optional<NetError> error;
  UrlResponse response;
  QByteArray body;
  QUrl requestUrl;
  // The address as analysed, which a recognised feed is subscribed under.
  QString analysedAddress;
  bool hasCredential = false;
};

// What the sheet does with a reply: offer candidates, show a message, or probe
// the host's common feed path (showing the message while the probe runs).
struct ReplyOutcome {
  enum class Kind { message, offer, probe };
  Kind kind = Kind::message;
  QString message;
  std::vector<std::shared_ptr<const FeedlyResult>> candidates;
  QString probeAddress;
  // The word each candidate shows for its format, where it says more than its
  // kind does (an Atom feed is subscribed as kind rss); empty or missing: the
  // kind's own word.
  QStringList kindWords;
};

class FeedDiscovery {
 public:
  using Candidates = std::vector<std::shared_ptr<const FeedlyResult>>;

  // Every published version of the JSON Feed format starts its "version" so.
  static inline const QString jsonFeedPrefix = QStringLiteral("https://jsonfeed.org/version/");
  static inline const QString invalidFeedAddress = QStringLiteral("Invalid feed address");

  FeedDiscovery() = delete;

  // Decides on the network thread; `lastHost` is the host probed last, which the
  // decision updates so that each host is probed once per sheet.
  static ReplyOutcome decide(const AddressReply& reply, std::optional<QString>& lastHost);

  // The one common feed path worth trying on a host whose page links no feed;
  // none when the address already names such a path.
  static std::optional<QString> commonFeedPath(const QString& host, const QString& analysedAddress);

  // A JSON Feed document as a candidate, when it has its version and a title.
  static std::shared_ptr<const FeedlyResult> jsonFeedCandidate(const QJsonObject& document, const QUrl& url);

  // The blog host serves its feeds to search crawlers only.
  static QString userAgent(const QString& analysedAddress);

 private:
  static std::shared_ptr<const FeedlyResult> readJSONFeed(const QByteArray& body, const QUrl& url);
};

}  // namespace tidewell
