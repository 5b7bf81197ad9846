/*
 * Decodes a Reddit post or comment from JSON and frees it without deep recursion. Decoding
 * recurses: replies decode to a root whose children are entries holding further listings, and
 * crossposts decode as listings themselves. The destructor flattens that tree into a work list, so
 * each listing is destroyed only once nothing is nested below it.
 */
#include "sources/RedditListing.h"

#include "sources/JsonObjectReader.h"
#include "sources/RedditChildData.h"

namespace tidewell {

namespace {

// Moves every listing nested directly below `listing` (the entries of its replies and
// its crossposts) into `pending`, so that `listing` can go without taking a subtree
// with it.
void detachNestedListings(RedditListing& listing, std::vector<RedditListing>& pending) {
  // Each entry's listing is moved out, then the children list is reset, so the replies root owns
  // nothing below it when it is destroyed.
  if (listing.replies) {
    // When replies is not a root with data and children, there is nothing to move.
    if (RedditRoot* replies = listing.replies->rootStruct();
        replies && replies->data && replies->data->children) {
      for (RedditChildData& entry : *replies->data->children)
        if (entry.data) pending.push_back(std::move(*entry.data));
      replies->data->children.reset();
    }
  }
  if (listing.crosspost_parent_list) {
    // Crossposts move out whole; their own replies and crossposts are detached when they are taken
    // from the work list.
    for (RedditListing& crosspost : *listing.crosspost_parent_list) pending.push_back(std::move(crosspost));
    listing.crosspost_parent_list.reset();
  }
}

// Replies decode either as a nested root or as text.
JsonDecodeResult<RedditNillableReplies<RedditRoot, QString>> decodeReplies(const QJsonValue& value) {
  return RedditNillableReplies<RedditRoot, QString>::fromJson(value, &RedditRoot::fromJson, decodeJsonText);
}

// A flag is tried before a number, so false decodes as bool and an edit time decodes as double.
JsonDecodeResult<RedditEdited<bool, double>> decodeEdited(const QJsonValue& value) {
  return RedditEdited<bool, double>::fromJson(value, decodeJsonFlag, decodeJsonNumber);
}

}  // namespace

// Comment trees and crosspost chains are released from a work list instead of by
// nested destructors, so their depth does not bound the stack they need.
RedditListing::~RedditListing() {
  // The work list grows with the breadth of the tree, not its depth.
  std::vector<RedditListing> pending;
  detachNestedListings(*this, pending);
  while (!pending.empty()) {
    RedditListing next = std::move(pending.back());
    pending.pop_back();
    // The taken listing is detached before it goes out of scope at the end of the iteration, so
    // its own destructor finds nothing nested.
    detachNestedListings(next, pending);
  }
}

// Every key is read as optional. Crossposts recurse through this same function.
JsonDecodeResult<RedditListing> RedditListing::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  RedditListing listing;
  listing.created = reader.optional(QLatin1String("created"), decodeJsonNumber);
  listing.id = reader.optional(QLatin1String("id"), decodeJsonText);
  listing.author = reader.optional(QLatin1String("author"), decodeJsonText);
  listing.author_fullname = reader.optional(QLatin1String("author_fullname"), decodeJsonText);
  listing.selftext = reader.optional(QLatin1String("selftext"), decodeJsonText);
  listing.selftext_html = reader.optional(QLatin1String("selftext_html"), decodeJsonText);
  listing.title = reader.optional(QLatin1String("title"), decodeJsonText);
  listing.url = reader.optional(QLatin1String("url"), decodeJsonText);
  // Replies come back as a root or as text, decoded by decodeReplies.
  listing.replies = reader.optional(QLatin1String("replies"), decodeReplies);
  listing.body = reader.optional(QLatin1String("body"), decodeJsonText);
  listing.body_html = reader.optional(QLatin1String("body_html"), decodeJsonText);
  listing.depth = reader.optional(QLatin1String("depth"), decodeJsonInteger);
  listing.score = reader.optional(QLatin1String("score"), decodeJsonInteger);
  listing.parent_id = reader.optional(QLatin1String("parent_id"), decodeJsonText);
  listing.name = reader.optional(QLatin1String("name"), decodeJsonText);
  listing.thumbnail = reader.optional(QLatin1String("thumbnail"), decodeJsonText);
  listing.url_overridden_by_dest = reader.optional(QLatin1String("url_overridden_by_dest"), decodeJsonText);
  listing.is_video = reader.optional(QLatin1String("is_video"), decodeJsonFlag);
  listing.preview = reader.optional(QLatin1String("preview"), &PreviewImages::fromJson);
  listing.secure_media = reader.optional(QLatin1String("secure_media"), &SecureMedia::fromJson);
  listing.gallery_data = reader.optional(QLatin1String("gallery_data"), &GalleryData::fromJson);
  listing.crosspost_parent_list =
      reader.optional(QLatin1String("crosspost_parent_list"), jsonListOf(&RedditListing::fromJson));
  listing.permalink = reader.optional(QLatin1String("permalink"), decodeJsonText);
  listing.num_comments = reader.optional(QLatin1String("num_comments"), decodeJsonInteger);
  listing.post_hint = reader.optional(QLatin1String("post_hint"), decodeJsonText);
  // Edited comes back as false or as an edit time, decoded by decodeEdited.
  listing.edited = reader.optional(QLatin1String("edited"), decodeEdited);
  listing.domain = reader.optional(QLatin1String("domain"), decodeJsonText);
  return reader.finish(std::move(listing));
}

}  // namespace tidewell
