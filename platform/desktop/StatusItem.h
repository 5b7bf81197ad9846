#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace tidewell {

// The application's item in the system tray. Tray protocols have no title
// text, so the title (the unread count) is shown as the tooltip. Without a
// tray on the desktop the item stays invisible and calls are harmless.
class StatusItem : public QObject {
  Q_OBJECT

 public:
  explicit StatusItem(QObject* parent = nullptr);
  ~StatusItem() override;

  static bool isAvailable();

  void setIcon(const QIcon& icon);
  // Shown after the application's name in the tooltip.
  void setTitle(const QString& title);
  QString toolTip() const;
  // Opened by a right click; not owned.
  void setMenu(QMenu* menu);
  // A left click (and a middle click, which trays treat the same).
  void setClickHandler(std::function<void()> handler);

  void show();
  void hide();

 private:
  QSystemTrayIcon* trayIcon_;
  std::function<void()> clickHandler_;
};

}  // namespace tidewell
