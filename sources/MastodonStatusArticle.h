#pragma once

#include "sources/MastodonAttachment.h"
#include "sources/MastodonStatus.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tidewell {

class Channel;
class Item;
class ManagedObjectContext;

// Turns one Mastodon status that is new to its feed into an article with a media
// row per attachment. A boost is stored with the boosted status's text, author,
// poster and media, under the boost's own address.
class MastodonStatusArticle {
 public:
  static constexpr qint64 statusType = 14;
  static constexpr qint64 replyType = 15;
  static constexpr qint64 boostType = 16;

  // The boosted status for a boost, else the status itself.
  static const MastodonStatus& shownStatus(const MastodonStatus& status);
  // The plain text stored as title and summary, behind the status's content warning.
  static QString articleText(const MastodonStatus& status);
  // The MIME type or family of an attachment's media row; none for an unknown kind.
  static std::optional<QString> mediaType(const MastodonAttachment& attachment);

  // Creates the article and its media rows in `context`; does not save. `content`
  // is the rendered status, `date` its parsed creation date.
  static Item* insert(ManagedObjectContext& context, Channel* feed, const MastodonStatus& status,
                      const QDateTime& date, qint64 sync, const QString& content);
};

}  // namespace tidewell
