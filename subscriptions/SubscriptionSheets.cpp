/*
 * Builds the subscription sheets on demand: installSubscriptionSheets fills WindowHooks with
 * functions that each create a sheet on the given window, configure it and open it, while the two
 * free functions serve the sidebar's commands directly. Each sheet is allocated on the heap and
 * deletes itself on close, so no caller keeps a pointer to it.
 */
#include "subscriptions/SubscriptionSheets.h"

#include "subscriptions/AccountViewController.h"
#include "subscriptions/AddFeedViewController.h"
#include "subscriptions/AddFolderViewController.h"
#include "subscriptions/FeedIntegration.h"
#include "subscriptions/FeedSettingsIconController.h"
#include "subscriptions/ManageFeedsViewController.h"
#include "subscriptions/ManageFoldersViewController.h"
#include "subscriptions/RenameViewController.h"
#include "subscriptions/SearchFeedViewController.h"
#include "window/WindowHooks.h"

namespace tidewell {

namespace {

// WA_DeleteOnClose frees the sheet when it closes; open() shows it window-modal and returns at
// once.
void openSheet(QDialog* sheet) {
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

}  // namespace

void showCredentialsSheet(const QString& feedGuid, const QString& feedUrl,
                          const std::optional<QString>& title, QWidget* window) {
  auto* sheet = new AccountViewController(window);
  sheet->setUrl(QUrl(feedUrl));
  sheet->setChannel(feedGuid, title);
  openSheet(sheet);
}

// The chooser opens as a popup through show() rather than open(), and is deleted once closed.
void showIconChooser(Channel* feed, QWidget* window) {
  auto* chooser = new FeedSettingsIconController(window);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setWindowFlag(Qt::Popup);
  chooser->setChannel(feed);
  chooser->show();
}

void installSubscriptionSheets() {
  // The login sheet is parented to the add-feed sheet that asks for it, so it opens over that
  // sheet and is told which sheet to report back to.
  AddFeedViewController::setLoginSheetOpener([](AddFeedViewController* addFeed, const QUrl& url) {
    auto* sheet = new AccountViewController(addFeed);
    sheet->setUrl(url);
    sheet->setParentController(addFeed);
    openSheet(sheet);
  });
  WindowHooks& hooks = WindowHooks::shared();
  hooks.showAddFeedSheet = [](const QString& address, QWidget* window) {
    auto* sheet = new AddFeedViewController(window);
    sheet->setNewLink(address);
    openSheet(sheet);
  };
  hooks.showSearchFeedSheet = [](QWidget* window) { openSheet(new SearchFeedViewController(window)); };
  hooks.showAddFolderSheet = [](QWidget* window) { openSheet(new AddFolderViewController(window)); };
  hooks.showRenameSheet = [](ManagedObject* source, QWidget* window) {
    auto* sheet = new RenameViewController(window);
    sheet->setSource(source);
    openSheet(sheet);
  };
  // The OPML entries hand over to FeedIntegration without a sheet of their own.
  hooks.importOPMLPanel = [](QWidget* window) { FeedIntegration::importOPML(window); };
  hooks.exportOPMLPanel = [](QWidget* window) { FeedIntegration::exportOPML(window); };
  hooks.importOPMLFile = [](const QString& path, QWidget* window) {
    FeedIntegration::parseOPMLFile(path, window);
  };
}

}  // namespace tidewell
