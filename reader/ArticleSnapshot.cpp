/*
 * Copies an Item's fields, its channel's fields and its media into a plain ArticleSnapshot, so the
 * page builders never touch the store.
 */
#include "reader/ArticleSnapshot.h"

#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"

namespace tidewell {

ArticleSnapshot ArticleSnapshot::of(const Item& item) {
  ArticleSnapshot s;
  s.guid = item.guid();
  s.link = item.link();
  s.related = item.related();
  s.title = item.title();
  s.date = item.date();
  s.summary = item.summary();
  s.content = item.content();
  s.author = item.author();
  s.type = item.type();
  s.reader = item.reader();
  s.engine = item.engine();
  s.poster = item.poster();
  // Without a channel, hasFeed stays false and every feed field stays none.
  if (const Channel* channel = item.itemChannel()) {
    s.hasFeed = true;
    s.feedGuid = channel->guid();
    s.feedTitle = channel->title();
    s.feedLanguage = channel->language();
    s.feedWebsite = channel->website();
    s.feedIcon = channel->icon();
    s.feedPrimary = channel->primary();
    s.mastodonServer = channel->channelConfig().mastodonServer;
  }
  // One Picture per media row, in the order itemMedias gives them.
  for (const Media* media : item.itemMedias())
    s.media.push_back({media->url(), media->type(), media->embedded(), media->width()});
  return s;
}

}  // namespace tidewell
