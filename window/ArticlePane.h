#pragma once

#include "platform/objectstore/ObjectID.h"
#include "window/ThemeColors.h"

#include <QString>
#include <QUrl>
#include <QWidget>

class QPrinter;

namespace tidewell {

class Item;

// What the windows need of the article pane. Kept small so the real pane
// plugs in through a thin wrapper: show an article, clear, the reader switch
// and the theme; the rest has harmless defaults.
class ArticlePane : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // Shows the article in its chosen view; none clears the pane.
  virtual void showItem(Item* item) = 0;
  virtual Item* currentItem() const = 0;
  // The rendered article text; empty while a web page or nothing shows.
  virtual QString currentHtml() const = 0;
  virtual void setReaderMode(bool reader) = 0;
  virtual bool readerAvailable() const = 0;
  // The shown article is a video of the video service, which the reader
  // button plays in the window's video view instead.
  virtual bool showsVideo() const { return false; }
  virtual void applyTheme(const ThemeColors& colors) = 0;

  // The article's own feed text again (leaving a reader or a web page).
  virtual void showFeedArticle(Item* item) { showItem(item); }
  virtual void showWebsite(bool focus) { (void)focus; }
  virtual QUrl pageUrl() const { return {}; }
  virtual QString pageTitle() const { return {}; }
  virtual bool canGoBack() const { return false; }
  virtual void goBack() {}
  virtual void goForward() {}
  // Stops media and loading before the pane is hidden or closed.
  virtual void stop() {}
  virtual void print(QPrinter& printer);
  virtual QWidget* focusTarget() { return this; }

 signals:
  // The shown article, its reader state or its pictures changed: the toolbar follows.
  void itemStateChanged();
  // A click on one of the shown article's pictures: its pictures, from that one on.
  void picturesRequested(const QString& selectedLink);
  // A video embedded in the shown article started: the window plays the
  // article's videos in its video view.
  void videosRequested(const QList<QUrl>& videos, const QString& title);
  // The feed's view options changed while its article was shown.
  void viewOptionsChanged(const ObjectID& feed, bool overruled);
};

}  // namespace tidewell
