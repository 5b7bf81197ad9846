#pragma once

#include "settings/KeyViewer.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class SettingsSharingViewController;
}

class QPushButton;
class QTreeWidgetItem;

namespace tidewell {

// The Sharing tab: every sharing destination with its shortcut field and
// whether it shows in the share menu.
class SettingsSharingViewController : public QWidget, public KeyViewerDelegate {
  Q_OBJECT

 public:
  // The row button of a destination with an account: its title follows the login.
  struct Account {
    std::function<QString()> action;
    // Logs in (a sheet, the browser) or out; reports through the pane.
    std::function<void(SettingsSharingViewController& pane)> press;
    // Calls `changed` (on any thread) whenever the title changes, while `context` lives.
    std::function<void(QObject* context, std::function<void()> changed)> observe;
  };
  struct Destination {
    QString title;
    // The preferences "<stem>_shortcutkey" and "<stem>_hiddenkey".
    QString stem;
    QIcon icon;
    QString summary;
    std::optional<Account> account;
  };
  // Every destination, in list order; installed by the sharing integrations.
  // Until then the pane lists the built-in ones, without their accounts.
  using DestinationProvider = std::function<std::vector<Destination>()>;
  static void setDestinationProvider(DestinationProvider provider);
  static std::vector<Destination> builtInDestinations();

  static const QString instruction;

  explicit SettingsSharingViewController(QWidget* parent = nullptr);
  ~SettingsSharingViewController() override;

  Ui::SettingsSharingViewController& form() const { return *ui_; }
  KeyViewer* shortcutField(int row) const;
  // The row's login button; none for a destination without an account.
  QPushButton* accountButton(int row) const;
  QString dynamicKeys() const { return dynamicKeys_; }

  void rebuildServiceList();

  void keyInit(KeyViewer* sender) override;
  void keyFeedback(const QString& message) override;
  void keySet() override;

  // From any thread: "Login successful" for the destination, closing by itself.
  void showLoginSuccess(const QString& title, const QIcon& icon);
  // From any thread: a line in place of the instruction (a login that failed).
  void showFeedback(const QString& message);

 private:
  void rebuildDynamicKeys();
  void addAccountButton(QTreeWidgetItem* row, const Account& account);

  std::unique_ptr<Ui::SettingsSharingViewController> ui_;
  std::vector<Destination> destinations_;
  QString dynamicKeys_;
};

}  // namespace tidewell
