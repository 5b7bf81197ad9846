/*
 * Decodes, encodes and hashes a single status, and tears down chains of boosts without nested
 * destructor calls. fromJson builds the status inside a shared pointer, reading required and
 * optional keys in turn; nested accounts, emojis, attachments, mentions, tags, application and
 * card use their own fromJson, and a boosted status is decoded recursively with this one. toJson
 * writes the same keys back, with visibility turned into text. The hash comes from the object's
 * address, in step with the header's equality, which compares addresses.
 */
#include "sources/MastodonStatus.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"

namespace tidewell {

// A chain of boosts is released link by link: each link whose last holder is this walk
// gives up its own boosted status before it goes, so no destructor runs inside another
// and a long chain needs no more stack than a short one. A link someone else still
// holds ends the walk; its holder releases the rest.
MastodonStatus::~MastodonStatus() {
  Shared link = std::move(reblog);
  // Example: A boosts B, which boosts C, and only A holds B. The walk takes B, moves C out of it
  // and drops B, then takes C. If some page still holds B, the count is 2 and the walk stops at
  // once.
  while (link && link.use_count() == 1) {
    // The walk holds the only reference, so nobody can observe the link changing.
    Shared next = std::move(const_cast<MastodonStatus&>(*link).reblog);
    // Assigning over link releases the previous link. Its reblog was already moved out, so its own
    // destructor has no chain to walk.
    link = std::move(next);
  }
}

JsonDecodeResult<MastodonStatus::Shared> MastodonStatus::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  auto status = std::make_shared<MastodonStatus>();
  status->id = reader.required(QLatin1String("id"), decodeJsonText);
  status->uri = reader.required(QLatin1String("uri"), decodeJsonText);
  // "url" may be absent. The renderer draws nothing for a status without one, and the article
  // stores an empty link and guid.
  status->url = reader.optional(QLatin1String("url"), decodeJsonText);
  status->account = reader.required(QLatin1String("account"), &MastodonAccount::fromJson);
  status->inReplyToID = reader.optional(QLatin1String("in_reply_to_id"), decodeJsonText);
  status->inReplyToAccountID = reader.optional(QLatin1String("in_reply_to_account_id"), decodeJsonText);
  status->content = reader.required(QLatin1String("content"), decodeJsonText);
  // The date is kept as received. Parsing is left to callers through parseMastodonDate, so an
  // unreadable date does not fail decoding.
  status->createdAt = reader.required(QLatin1String("created_at"), decodeJsonText);
  status->emojis = reader.required(QLatin1String("emojis"), jsonListOf(&MastodonEmoji::fromJson));
  status->reblogsCount = reader.required(QLatin1String("reblogs_count"), decodeJsonInteger);
  status->repliesCount = reader.required(QLatin1String("replies_count"), decodeJsonInteger);
  status->favouritesCount = reader.required(QLatin1String("favourites_count"), decodeJsonInteger);
  status->reblogged = reader.optional(QLatin1String("reblogged"), decodeJsonFlag);
  status->favourited = reader.optional(QLatin1String("favourited"), decodeJsonFlag);
  status->sensitive = reader.optional(QLatin1String("sensitive"), decodeJsonFlag);
  status->spoilerText = reader.required(QLatin1String("spoiler_text"), decodeJsonText);
  status->visibility = reader.required(QLatin1String("visibility"), decodeMastodonVisibility);
  status->mediaAttachments =
      reader.required(QLatin1String("media_attachments"), jsonListOf(&MastodonAttachment::fromJson));
  status->mentions = reader.required(QLatin1String("mentions"), jsonListOf(&MastodonMention::fromJson));
  status->tags = reader.required(QLatin1String("tags"), jsonListOf(&MastodonTag::fromJson));
  status->application = reader.optional(QLatin1String("application"), &MastodonApplication::fromJson);
  status->language = reader.optional(QLatin1String("language"), decodeJsonText);
  // Both a missing key and an absent value end up as a null pointer, so callers test reblog as a
  // plain pointer. Decoding recurses once per level of nested boost.
  status->reblog = reader.optional(QLatin1String("reblog"), &MastodonStatus::fromJson).value_or(nullptr);
  status->pinned = reader.optional(QLatin1String("pinned"), decodeJsonFlag);
  status->card = reader.optional(QLatin1String("card"), &MastodonCard::fromJson);
  // The status is handed out as a pointer to const, so holders share it read-only after decoding.
  return reader.finish(Shared(std::move(status)));
}

QJsonObject MastodonStatus::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("id"), id);
  writer.add(QLatin1String("uri"), uri);
  writer.add(QLatin1String("url"), url);
  writer.add(QLatin1String("account"), account);
  writer.add(QLatin1String("in_reply_to_id"), inReplyToID);
  writer.add(QLatin1String("in_reply_to_account_id"), inReplyToAccountID);
  writer.add(QLatin1String("content"), content);
  writer.add(QLatin1String("created_at"), createdAt);
  writer.add(QLatin1String("emojis"), emojis);
  writer.add(QLatin1String("reblogs_count"), reblogsCount);
  writer.add(QLatin1String("replies_count"), repliesCount);
  writer.add(QLatin1String("favourites_count"), favouritesCount);
  writer.add(QLatin1String("reblogged"), reblogged);
  writer.add(QLatin1String("favourited"), favourited);
  writer.add(QLatin1String("sensitive"), sensitive);
  writer.add(QLatin1String("spoiler_text"), spoilerText);
  // Visibility is held as an enum and must be turned back into its text form for the JSON.
  writer.add(QLatin1String("visibility"), toText(visibility));
  writer.add(QLatin1String("media_attachments"), mediaAttachments);
  writer.add(QLatin1String("mentions"), mentions);
  writer.add(QLatin1String("tags"), tags);
  writer.add(QLatin1String("application"), application);
  writer.add(QLatin1String("language"), language);
  // The key is written only for a boost, and fromJson reads a missing "reblog" as no boost.
  if (reblog) writer.add(QLatin1String("reblog"), *reblog);
  writer.add(QLatin1String("pinned"), pinned);
  writer.add(QLatin1String("card"), card);
  return writer.object();
}

size_t qHash(const MastodonStatus& status, size_t seed) {
  // Only the address is hashed, to match operator==. Decoding the same JSON twice gives two
  // statuses with different hashes.
  return ::qHash(&status, seed);
}

}  // namespace tidewell
