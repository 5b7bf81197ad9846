#pragma once

#include "window/ArticlePane.h"

#include <functional>
#include <optional>

class QLabel;

namespace tidewell {

// The article pane while the real one is still to be loaded: it shows the empty
// pane the real one shows with no article, and makes the real pane once it has
// painted (right after the window's first paint) or as soon as an article is to
// be shown, whichever comes first. The real pane takes the empty text's place
// with the first article; from then on every call is handed on, and the theme
// it was given is handed on at once.
// When no real pane can be made it stays empty and says that articles cannot be shown.
class DeferredArticlePane : public ArticlePane {
  Q_OBJECT
 public:
  using Maker = std::function<ArticlePane*(QWidget* parent)>;
  explicit DeferredArticlePane(Maker make, QWidget* parent = nullptr);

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
  void print(QPrinter& printer) override;
  QWidget* focusTarget() override;
  bool leaveLinkedPage() override;
  void setEscapeLeftToWindow(bool leftToWindow) override;

  // The real pane once made; null before, and when it could not be made.
  ArticlePane* realPane() const { return real_; }
  // Makes the real pane now, if it is not made yet; null when it cannot be made.
  ArticlePane* load();
  // The real pane in place of the empty text; null when it cannot be made.
  ArticlePane* reveal();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void paintEmpty(const ThemeColors& colors);

  Maker make_;
  ArticlePane* real_ = nullptr;
  QLabel* empty_;
  std::optional<ThemeColors> theme_;
  bool loadQueued_ = false;
  bool escapeLeftToWindow_ = false;
  bool failed_ = false;
};

}  // namespace tidewell
