#pragma once

#include <QString>

class QAbstractItemView;
class QMainWindow;
class QTreeView;

namespace tidewell::e2e {

// The parts of the main window a person looks at, found as they show.
struct MainWindowParts {
  QMainWindow* window = nullptr;
  QTreeView* sidebar = nullptr;
  QAbstractItemView* articleList = nullptr;

  // Waits for the main window and its panes.
  static MainWindowParts find();

  // Clicks the sidebar row with that title once it shows; false if it never does.
  bool clickSource(const QString& title) const;
  // The counter the sidebar shows beside the source, empty without one.
  QString sidebarCounter(const QString& title) const;
  // Whether the article list comes to show exactly these titles, in this order.
  bool waitForArticles(const QStringList& titles) const;
  // Whether the window title comes to start with the text.
  bool waitForTitle(const QString& start) const;
};

// Imports the OPML file through File > Import Subscriptions and its file chooser.
void importSubscriptions(QMainWindow* window, const QString& path);

// Takes the welcome window's two steps without the starter feeds.
void passWelcomeWithoutStarterFeeds();

// A first start through the welcome window, then the OPML file imported once the
// start-up refresh is over (an import during it gets no refresh of its own).
void startWithSubscriptions(const QString& opml, MainWindowParts& parts);

}  // namespace tidewell::e2e
