#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// The addresses the sidebar opens or downloads for a feed. Feed data decides
// them, so each is checked before anything is opened or fetched.
namespace SourceAddresses {

// "reddit.com": the host of a Reddit feed contains it.
extern const QString redditDomain;

// The page "Website" opens: the feed's website when it is one, else the
// listing page of a Reddit feed, else the front page of the feed's host.
// None when the result is not an http or https address.
std::optional<QUrl> websiteToOpen(const std::optional<QString>& website, const std::optional<QString>& feedAddress);

struct RawSourceRequest {
  QUrl url;
  bool reddit = false;
};

// What the source viewer downloads: a Reddit feed's JSON form with its limit,
// a Mastodon account's statuses, else the feed's own address. None when that is
// no http or https address.
std::optional<RawSourceRequest> rawSourceRequest(const QString& feedAddress, const QString& feedType,
                                                 const std::optional<QString>& mastodonServer,
                                                 const std::optional<QString>& mastodonIdentifier);

// "https://<server>/api/v1/accounts/<identifier>/statuses": the server only as
// host[:port], the identifier as one percent-encoded path segment.
std::optional<QUrl> mastodonStatusesAddress(const QString& server, const QString& identifier);

// The request address of a Reddit request put back into the feed's own form,
// in the response description that the viewer shows.
QString redditDescriptionInFeedForm(QString text, const QString& requestAddress);

}  // namespace SourceAddresses

}  // namespace tidewell
