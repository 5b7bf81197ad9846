#pragma once

#include "sources/GalleryData.h"
#include "sources/JsonDecodeResult.h"
#include "sources/PreviewImages.h"
#include "sources/RedditEdited.h"
#include "sources/RedditNillableReplies.h"
#include "sources/RedditRoot.h"
#include "sources/SecureMedia.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// The fields of one Reddit post or comment, named as Reddit sends them. Texts are kept
// as received; whoever shows them unescapes and sanitises them.
struct RedditListing {
  std::optional<double> created;  // Unix time in seconds
  std::optional<QString> id;
  std::optional<QString> author;
  std::optional<QString> author_fullname;
  std::optional<QString> selftext;
  std::optional<QString> selftext_html;
  std::optional<QString> title;
  std::optional<QString> url;
  std::optional<RedditNillableReplies<RedditRoot, QString>> replies;
  std::optional<QString> body;
  std::optional<QString> body_html;
  std::optional<qint64> depth;
  std::optional<qint64> score;
  std::optional<QString> parent_id;
  std::optional<QString> name;  // the full name, which keys the post's article
  std::optional<QString> thumbnail;
  std::optional<QString> url_overridden_by_dest;
  std::optional<bool> is_video;
  std::optional<PreviewImages> preview;
  std::optional<SecureMedia> secure_media;
  std::optional<GalleryData> gallery_data;
  std::optional<std::vector<RedditListing>> crosspost_parent_list;
  std::optional<QString> permalink;
  std::optional<qint64> num_comments;
  std::optional<QString> post_hint;
  std::optional<RedditEdited<bool, double>> edited;
  std::optional<QString> domain;

  RedditListing() = default;
  RedditListing(const RedditListing&) = default;
  RedditListing(RedditListing&&) noexcept = default;
  RedditListing& operator=(const RedditListing&) = default;
  RedditListing& operator=(RedditListing&&) noexcept = default;
  ~RedditListing();

  static JsonDecodeResult<RedditListing> fromJson(const QJsonValue& value);
};

}  // namespace tidewell
