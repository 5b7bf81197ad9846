#pragma once

#include "platform/objectstore/ObjectID.h"
#include "window/ShareDestination.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tidewell {

class Item;
class ManagedObject;

// The work the window starts but other subsystems own: sheets, OPML, the
// sharing services, the widget export. The program installs what exists; a hook
// left empty makes its command do nothing (or, where noted, a plain default).
struct WindowHooks {
  std::function<void(const QString& path, QWidget* window)> importOPMLFile;
  std::function<void(const QString& address, QWidget* window)> showAddFeedSheet;
  std::function<void(QWidget* window)> showSearchFeedSheet;
  std::function<void(QWidget* window)> showAddFolderSheet;
  std::function<void(ManagedObject* source, QWidget* window)> showRenameSheet;
  std::function<void(QWidget* window)> importOPMLPanel;
  std::function<void(QWidget* window)> exportOPMLPanel;
  std::function<void(QWidget* window)> backupDatabase;
  std::function<void(QWidget* window)> showRestoreSheet;
  std::function<void(QWidget* window)> showWelcome;
  // The per-feed view options of the settings window, as a sheet on the window.
  std::function<void(ManagedObject* feed, QWidget* window)> showViewOptions;
  // An options sheet open on the window follows the feed's new choice and
  // whether the shown article overrules it.
  std::function<void(const ObjectID& feed, bool overruled, QWidget* window)> followViewOptions;
  std::function<void()> resyncAll;
  // The answer to a deleted iCloud zone; without it resyncAll serves.
  std::function<void()> resyncAllAfterPurge;
  std::function<void(ManagedObject* source, QWidget* window)> markAllAsRead;
  // Read and starred changes; by default written on the view context and saved.
  std::function<void(const QList<ObjectID>& items, bool read)> updateReadStatus;
  std::function<void(const QList<ObjectID>& items, bool starred)> updateStarredStatus;
  // The share menu's destinations that are not hidden, in menu order.
  std::function<std::vector<ShareDestination>()> shareDestinations;
  std::function<void()> widgetExport;
  // The tweet popover of the sharing integrations; without it the page opens in the browser.
  std::function<void(const QUrl& url, QWidget* window)> showTweetPopup;
  // Stores a rendered conversation as an article's reader text; by default on the view context.
  std::function<void(const ObjectID& item, const QString& reader)> updateItemReader;
  std::function<void()> spotlightIndex;
  // Opening in the default browser or mail handler; by default the desktop's.
  std::function<bool(const QUrl& url)> openURL;
  // Whether the network can be used; by default the reachability monitor's answer.
  std::function<bool()> isConnected;

  static WindowHooks& shared();

  // Through the hooks when installed, else on the view context (saved at once).
  static void setRead(const QList<ObjectID>& items, bool read);
  static void setStarred(const QList<ObjectID>& items, bool starred);
};

}  // namespace tidewell
