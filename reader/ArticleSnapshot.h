#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

namespace tidewell {

class Item;

// What the page builders read of an article, its feed and its media, copied
// from the store on the view context's queue so that the builders are plain
// functions.
struct ArticleSnapshot {
  struct Picture {
    std::optional<QString> url;
    std::optional<QString> type;
    std::optional<bool> embedded;
    std::optional<qint64> width;
  };

  std::optional<QString> guid;
  std::optional<QString> link;
  std::optional<QString> related;
  std::optional<QString> title;
  std::optional<QDateTime> date;
  std::optional<QString> summary;
  std::optional<QString> content;
  std::optional<QString> author;
  std::optional<qint64> type;
  std::optional<QString> reader;
  std::optional<qint64> engine;
  std::optional<QString> poster;
  bool hasFeed = false;
  std::optional<QString> feedGuid;
  std::optional<QString> feedTitle;
  std::optional<QString> feedLanguage;
  std::optional<QString> feedWebsite;
  std::optional<QString> feedIcon;
  std::optional<qint64> feedPrimary;
  std::optional<QString> mastodonServer;
  QVector<Picture> media;

  static ArticleSnapshot of(const Item& item);
};

}  // namespace tidewell
