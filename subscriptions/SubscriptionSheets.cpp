#include "subscriptions/SubscriptionSheets.h"

#include "subscriptions/AddFeedViewController.h"
#include "window/WindowHooks.h"

namespace tidewell {

namespace {

void openSheet(QDialog* sheet) {
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

}  // namespace

void installSubscriptionSheets() {
  WindowHooks& hooks = WindowHooks::shared();
  hooks.showAddFeedSheet = [](const QString& address, QWidget* window) {
    auto* sheet = new AddFeedViewController(window);
    sheet->setNewLink(address);
    openSheet(sheet);
  };
}

}  // namespace tidewell
