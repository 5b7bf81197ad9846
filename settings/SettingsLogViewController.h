#pragma once

#include "store/LogFile.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class SettingsLogViewController;
}

namespace tidewell {

// The Log tab: the program's log files with a tick each, opening and showing
// them, and a problem report with the ticked files and the settings.
class SettingsLogViewController : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsLogViewController(QWidget* parent = nullptr);
  ~SettingsLogViewController() override;

  Ui::SettingsLogViewController& form() const { return *ui_; }
  const std::vector<LogFile>& files() const { return files_; }
  bool filesSelected() const;

  void reloadLogFiles();
  void openSelectedFile();
  void browseLogFiles();
  // Shows what the report will attach; the mail is composed once the user agrees.
  void sendLogFiles();

 signals:
  // The question of sendLogFiles is open (for tests and the screenshots).
  void attachmentsShown(QWidget* question);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void selectionChanged();
  QStringList selectedPaths() const;

  std::unique_ptr<Ui::SettingsLogViewController> ui_;
  std::vector<LogFile> files_;
};

}  // namespace tidewell
