#pragma once

#include <QPointer>
#include <QUrl>

#include "window/MediaViewerPane.h"

class QWebEnginePage;

namespace tidewell {

class FeedDetailsWebView;
class Item;

// Plays an article's video of the video service in the window: a small page
// around the service's embedded player, built from the link's parsed key.
class VideoViewController : public MediaViewerPane {
  Q_OBJECT

 public:
  explicit VideoViewController(QWidget* parent = nullptr);

  // The first of `links` when there are any, else the article's link.
  bool showMedia(Item* item, const QList<QUrl>& links, const QString& selectedLink,
                 const QList<ObjectID>& ids) override;
  Item* item() const override;
  // Ends the playing video: the player page goes away.
  void stop() override;

  void showVideo(const QUrl& url);
  void showArticle(Item* item);
  // Builds and loads the player page; false when the link names no video.
  bool loadVideo(const QString& link);
  FeedDetailsWebView* webView() const { return webView_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The player's page, in the live pages' profile.
  QWebEnginePage* makePage();
  // While the browser's data is deleted the view holds an empty page; the
  // player comes back after.
  void letGoOfLivePage();
  void restoreLivePage();

  FeedDetailsWebView* webView_;
  QString shownLink_;
  QPointer<Item> item_;
};

}  // namespace tidewell
