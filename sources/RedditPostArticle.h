#pragma once

#include "parsing/FeedMedia.h"
#include "sources/RedditListing.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tidewell {

class Channel;
class Item;
class ManagedObjectContext;
struct SecureMediaVideo;

// Turns one Reddit post that is new to its feed into an article: its fields, kind,
// poster, media rows and the HTML built from what the post offers.
//
// Post HTML goes through HtmlSanitizer; every value we put into HTML ourselves is
// escaped for its attribute, only http and https addresses reach src or poster
// (a picture or video with another address is left out), and the video service's
// player is built from a checked video id on the service's own host.
class RedditPostArticle {
 public:
  // The content of an article whose post gives no HTML; later steps test for it.
  static inline const QString placeholder = QStringLiteral("No content");
  // A post that only points to a page outside Reddit; `related` holds that page.
  static constexpr qint64 outsideLinkType = 0;
  static constexpr qint64 postType = 8;

  // What the download computes for a post before looking at the stored articles.
  struct Inputs {
    QDateTime now;
    QString content;
    QString summary;
    qint64 sync = -1;
    std::optional<QString> identifier;
  };
  // The picture a gallery entry names, or none.
  using GalleryLookup = std::function<std::optional<FeedMedia>(const QString& mediaID)>;

  // The post's own HTML, unescaped and sanitised, or the placeholder.
  static QString contentText(const RedditListing& post);
  // The plain-text summary of the post's text; empty when there is none.
  static QString summaryText(const RedditListing& post);
  // The post date: `created` in seconds since 1970.
  static QDateTime postDate(const RedditListing& post);

  // Creates the article and its media rows in `context`; does not save.
  static Item* insert(ManagedObjectContext& context, Channel* feed, const RedditListing& post,
                      const Inputs& inputs, const GalleryLookup& galleryMedia);

  // True for an address of a page outside Reddit that is not a picture.
  static bool isExternalLink(const QString& address);
  // The picture a gallery entry of `name` names in the untyped answer.
  static std::optional<FeedMedia> galleryMedia(const QJsonObject& answer, const QString& name,
                                               const QString& mediaID);
  // The video service's player address for a post that embeds one, or none.
  static std::optional<QString> embeddedPlayerAddress(const RedditListing& post);

  // The HTML fragments; empty when the address is not an http or https one.
  static QString pictureHTML(const QString& address);
  static QString posterHTML(const QString& address);
  static QString videoHTML(const QString& videoAddress, const std::optional<QString>& poster);
  static QString playerHTML(const QString& embedAddress);

 private:
  static void addVideo(ManagedObjectContext& context, const SecureMediaVideo& video, QStringList& mediaURLs,
                       Item* item);
  static void addGallery(ManagedObjectContext& context, const RedditListing& post,
                         const GalleryLookup& galleryMedia, QStringList& mediaURLs, Item* item);
  static void takePosterFromMedia(Item* item);
};

}  // namespace tidewell
