#pragma once

#include "window/ArticlePane.h"

#include "platform/objectstore/ObjectID.h"

class QTextBrowser;

namespace tidewell {

// The article pane of tests that do not test the reader: the article's
// title, date and summary as plain text.
class PlaceholderArticlePane : public ArticlePane {
  Q_OBJECT
 public:
  explicit PlaceholderArticlePane(QWidget* parent = nullptr);

  void showItem(Item* item) override;
  Item* currentItem() const override;
  QString currentHtml() const override { return html_; }
  void setReaderMode(bool reader) override {
    reader_ = reader;
    if (reader) shownForm_ = QStringLiteral("reader");
  }
  void showFeedArticle(Item* item) override {
    showItem(item);
    shownForm_ = QStringLiteral("feed text");
  }
  void showWebsite(bool) override {
    shownForm_ = QStringLiteral("web page");
    ++websitesShown_;
  }
  // The form last asked for: "as configured", "feed text", "reader" or "web page".
  const QString& shownForm() const { return shownForm_; }
  bool readerAvailable() const override { return !item_.isNull() && !showsVideo(); }
  // As the reader decides it: an article linking to a watch page of the video service.
  bool showsVideo() const override;
  void applyTheme(const ThemeColors& colors) override;
  QWidget* focusTarget() override;
  int websitesShown() const { return websitesShown_; }

 private:
  QTextBrowser* browser_;
  ObjectID item_;
  QString html_;
  bool reader_ = false;
  QString shownForm_;
  int websitesShown_ = 0;
};

}  // namespace tidewell
