#pragma once

#include "window/ArticlePane.h"

namespace tidewell {

class FeedDetailsViewController;
class ReaderViewButton;

// The article pane as the windows see it: the feed text, reader and web page
// view in one widget, behind the small interface the windows declare.
class ReaderArticlePane : public ArticlePane {
  Q_OBJECT
 public:
  explicit ReaderArticlePane(QWidget* parent = nullptr);

  void showItem(Item* item) override;
  Item* currentItem() const override;
  QString currentHtml() const override;
  void setReaderMode(bool reader) override;
  bool readerAvailable() const override;
  bool showsVideo() const override;
  void applyTheme(const ThemeColors& colors) override;
  void showFeedArticle(Item* item) override;
  void showWebsite(bool focus) override;
  QUrl pageUrl() const override;
  QString pageTitle() const override;
  bool canGoBack() const override;
  void goBack() override;
  void goForward() override;
  void stop() override;
  QWidget* focusTarget() override;
  bool leaveLinkedPage() override;
  void setEscapeLeftToWindow(bool leftToWindow) override;
  void askScrollsFurther(std::function<void(bool further)> answer) override;
  void pageDown() override;

  FeedDetailsViewController* controller() const { return controller_; }

  // Makes the windows use this pane for every article they show.
  static void install();

 private:
  FeedDetailsViewController* controller_;
  ReaderViewButton* readerState_;
};

}  // namespace tidewell
