/*
 * Builds a stored article (an Item) and one Media row per attachment from a single status. insert
 * takes text, author, poster and attachments from the shown status, which is the boosted status
 * for a boost. The guid, link, related field and type come from the status as given.
 * cleanedContent flattens paragraph HTML into one line before decoding entities, and mediaType
 * picks each media row's MIME type. Rows are only inserted into the context; saving is left to the
 * caller.
 */
#include "sources/MastodonStatusArticle.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/TextFunctions.h"

#include <utility>

namespace tidewell {

namespace {

// Paragraph breaks become sentence breaks, so the text reads as one line in the lists.
QString cleanedContent(QString text) {
  // The order matters. "..." becomes an ellipsis first so the ".." rules cannot shorten it.
  // Example: "<p>Hi.</p><p>Yes</p>" becomes "<p>Hi.. Yes</p>", then "<p>Hi. Yes</p>", then "Hi.
  // Yes". The last pass catches dots that meet only once the tags are gone.
  static const std::pair<QString, QString> replacements[] = {
      {QStringLiteral("..."), QStringLiteral("\u2026")},
      {QStringLiteral("</p><p>"), QStringLiteral(". ")},
      {QStringLiteral(".."), QStringLiteral(".")},
      {QStringLiteral("<p>"), QString()},
      {QStringLiteral("</p>"), QString()},
      {QStringLiteral(".."), QStringLiteral(".")},
  };
  for (const auto& [find, replacement] : replacements) text.replace(find, replacement);
  return htmlDecodedPlainText(text);
}

void addMedia(ManagedObjectContext& context, Item* item, const MastodonAttachment& attachment) {
  auto* media = context.insertNewObject<Media>(Media::entity());
  media->setUrl(attachment.url);
  const std::optional<MastodonAttachment::Meta::Info> original =
      attachment.meta ? attachment.meta->original : std::nullopt;
  // The size is copied only when both width and height test true; otherwise neither is set, so a
  // row never gets just one dimension.
  if (original && original->width && original->height) {
    media->setWidth(original->width);
    media->setHeight(original->height);
  }
  // Stays empty for an unknown attachment kind, for which mediaType returns none.
  media->setType(MastodonStatusArticle::mediaType(attachment));
  media->setMediaItem(item);
}

}  // namespace

const MastodonStatus& MastodonStatusArticle::shownStatus(const MastodonStatus& status) {
  return status.reblog ? *status.reblog : status;
}

QString MastodonStatusArticle::articleText(const MastodonStatus& status) {
  const QString text = cleanedContent(shownStatus(status).content);
  // The content warning comes from the status as given, not from the shown status. Example:
  // spoiler "food" and content "<p>Soup</p>" give "food: Soup".
  if (status.spoilerText.isEmpty()) return text;
  return htmlDecodedPlainText(status.spoilerText) + QStringLiteral(": ") + text;
}

std::optional<QString> MastodonStatusArticle::mediaType(const MastodonAttachment& attachment) {
  // The address is lowercased and searched rather than checked for an ending, so ".PNG" followed
  // by a query string still yields image/png.
  const QString address = attachment.url.toLower();
  switch (attachment.type) {
    case MastodonAttachmentType::Image:
      return address.contains(QLatin1String(".png")) ? QStringLiteral("image/png")
                                                     : QStringLiteral("image/*");
    case MastodonAttachmentType::Video:
      return QStringLiteral("video/*");
    case MastodonAttachmentType::Gifv:
      return address.contains(QLatin1String(".gif")) ? QStringLiteral("image/gif")
                                                     : QStringLiteral("image/*");
    case MastodonAttachmentType::Audio:
      return QStringLiteral("audio/*");
    case MastodonAttachmentType::Unknown:
      break;
  }
  return std::nullopt;
}

Item* MastodonStatusArticle::insert(ManagedObjectContext& context, Channel* feed,
                                    const MastodonStatus& status, const QDateTime& date, qint64 sync,
                                    const QString& content) {
  const MastodonStatus& shown = shownStatus(status);
  // The boost's own address, not the boosted status's, becomes guid and link. A missing url gives
  // an empty string.
  const QString url = status.url.value_or(QString());
  const QString text = articleText(status);
  const QDateTime now = QDateTime::currentDateTimeUtc();

  auto* item = context.insertNewObject<Item>(Item::entity());
  item->setSync(sync);
  item->setCreated(now);
  item->setModified(now);
  item->setGuid(url);
  // The identifier is set only when the feed has a guid. Hashing the feed guid together with the
  // url keeps the same status distinct across feeds.
  if (const std::optional<QString> feedGuid = feed->guid()) item->setIdentifier(md5Hex(*feedGuid + url));
  item->setSummary(text);
  item->setTitle(text);
  item->setContent(content);
  item->setLink(url);
  item->setDate(date);
  item->setAuthor(shown.account.displayName);

  // A reply is typed as a reply even when it is also a boost, and its related field is the
  // parent's id.
  if (status.inReplyToID) {
    item->setRelated(status.inReplyToID);
    item->setType(replyType);
  } else if (status.reblog) {
    // This replaces the link set above with the boosting account's profile address, a slash and
    // the boost's id.
    item->setLink(status.account.url + u'/' + status.id);
    item->setType(boostType);
  } else {
    item->setType(statusType);
  }

  // A card with an image wins over the first attachment as poster. The card's address goes into
  // related only for non-replies, so a reply keeps its parent id there.
  if (shown.card && shown.card->image) {
    item->setPoster(shown.card->image);
    if (!status.inReplyToID) item->setRelated(shown.card->url);
  } else if (!shown.mediaAttachments.empty() &&
             shown.mediaAttachments.front().type == MastodonAttachmentType::Image) {
    item->setPoster(shown.mediaAttachments.front().url);
  }

  for (const MastodonAttachment& attachment : shown.mediaAttachments) addMedia(context, item, attachment);
  item->setItemChannel(feed);
  return item;
}

}  // namespace tidewell
