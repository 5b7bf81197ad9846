#pragma once

#include "settings/KeyViewer.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class SettingsSharingViewController;
}

namespace tidewell {

// The Sharing tab: every sharing destination with its shortcut field and
// whether it shows in the share menu.
class SettingsSharingViewController : public QWidget, public KeyViewerDelegate {
  Q_OBJECT

 public:
  struct Destination {
    QString title;
    // The preferences "<stem>_shortcutkey" and "<stem>_hiddenkey".
    QString stem;
  };
  // The destinations beyond the built-in ones (system services, browsers);
  // installed by the sharing integrations.
  using DestinationProvider = std::function<std::vector<Destination>()>;
  static void setDestinationProvider(DestinationProvider provider);
  static std::vector<Destination> builtInDestinations();

  static const QString instruction;

  explicit SettingsSharingViewController(QWidget* parent = nullptr);
  ~SettingsSharingViewController() override;

  Ui::SettingsSharingViewController& form() const { return *ui_; }
  KeyViewer* shortcutField(int row) const;
  QString dynamicKeys() const { return dynamicKeys_; }

  void rebuildServiceList();

  void keyInit(KeyViewer* sender) override;
  void keyFeedback(const QString& message) override;
  void keySet() override;

 private:
  void rebuildDynamicKeys();

  std::unique_ptr<Ui::SettingsSharingViewController> ui_;
  std::vector<Destination> destinations_;
  QString dynamicKeys_;
};

}  // namespace tidewell
