/*
 * A minimal main window that shows only the program name. It appends each activity, feed address
 * and article it is asked to open to public lists and logs it.
 */
#include "app/PlaceholderMainWindow.h"

#include "store/LogWriter.h"

#include <QLabel>

namespace tidewell {

PlaceholderMainWindow::PlaceholderMainWindow() {
  setWindowTitle(QStringLiteral("Tidewell"));
  auto* label = new QLabel(QStringLiteral("Tidewell"), this);
  label->setAlignment(Qt::AlignCenter);
  setCentralWidget(label);
  resize(1000, 700);
}

void PlaceholderMainWindow::restoreUserActivityState(const QVariantMap& userInfo) {
  // Nothing in this file clears these lists; they grow with every call.
  restoredActivities.append(userInfo);
  StorageCommon::log(QStringLiteral("Open article: ") + userInfo.value(QStringLiteral("url")).toString());
}

void PlaceholderMainWindow::addFeed(const QString& address) {
  // Kept until the add-feed sheet exists to take it.
  feedAddresses.append(address);
  StorageCommon::log(QStringLiteral("Feed address received: ") + address);
}

void PlaceholderMainWindow::openItem(const QString& objectURI) {
  openedItems.append(objectURI);
  StorageCommon::log(QStringLiteral("Select article: ") + objectURI);
}

}  // namespace tidewell
