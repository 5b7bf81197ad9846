#pragma once

#include <QUrl>
#include <QWidget>

namespace tidewell {

class FeedDetailsWebView;
class Item;

// Plays an article's video of the video service in the window: a small page
// around the service's embedded player, built from the link's parsed key.
class VideoViewController : public QWidget {
  Q_OBJECT

 public:
  explicit VideoViewController(QWidget* parent = nullptr);

  void showVideo(const QUrl& url);
  void showArticle(Item* item);
  // Builds and loads the player page; false when the link names no video.
  bool loadVideo(const QString& link);
  FeedDetailsWebView* webView() const { return webView_; }

 signals:
  void closeRequested();
  void openInBrowser(const QUrl& url);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  FeedDetailsWebView* webView_;
};

}  // namespace tidewell
