#pragma once

#include "platform/objectstore/ObjectID.h"
#include "window/ThemeColors.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPrinter;

namespace tidewell {

class Item;

// The form an article opens in when whoever opens it chooses: as its own and its
// feed's settings say, the feed's text, the reader extraction or the live web
// page; `restore` keeps what the pane already shows.
enum class ArticleView { asConfigured, feedArticle, reader, website, restore };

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
  // Answers whether the shown article reaches well below the pane, so that Space
  // pages through it before moving on. A pane that cannot tell answers no; one
  // with nothing to page through does not answer.
  virtual void askScrollsFurther(std::function<void(bool further)> answer) { answer(false); }
  // Takes the keyboard and pages down once.
  virtual void pageDown() {}
  // Escape inside the pane: a page reached by a link from the article's text
  // gives way to that text again. Answers whether it did; when not, Escape is
  // the window's.
  virtual bool leaveLinkedPage() { return false; }
  // A window whose own Escape binding is live beside the pane (the article shown
  // alone, a floating window) asks it first through `leaveLinkedPage`; the pane
  // then keeps no Escape binding of its own, so one key is bound once.
  virtual void setEscapeLeftToWindow(bool leftToWindow) { (void)leftToWindow; }

  // Shows the article in the form asked for.
  void showItemInView(Item* item, ArticleView view);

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
