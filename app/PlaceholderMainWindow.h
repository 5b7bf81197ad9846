#pragma once

#include "app/MainWindowHost.h"

#include <QMainWindow>
#include <QStringList>
#include <QVariantMap>

namespace tidewell {

// A bare main window that stands in until the real window controller is
// linked in: it takes the shell's requests and writes them to the log.
class PlaceholderMainWindow : public QMainWindow, public MainWindowHost {
  Q_OBJECT
 public:
  PlaceholderMainWindow();

  QMainWindow* window() override { return this; }
  void restoreUserActivityState(const QVariantMap& userInfo) override;
  void addFeed(const QString& address) override;
  void openItem(const QString& objectURI) override;

  QStringList feedAddresses;
  QStringList openedItems;
  QList<QVariantMap> restoredActivities;
};

}  // namespace tidewell
