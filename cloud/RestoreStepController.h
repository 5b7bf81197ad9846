#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QTableWidget;
class QWidget;

namespace tidewell {

// One page of the restore wizard after the introduction: its title, its text,
// and where it has them its progress indicator, its failure picture and the
// summary table of what the restore will do.
class RestoreStepController : public QObject {
  Q_OBJECT
 public:
  struct Outlets {
    QLabel* textField = nullptr;
    QProgressBar* progressIndicator = nullptr;
    QLabel* imageView = nullptr;
    QTableWidget* tableView = nullptr;
  };

  RestoreStepController(QWidget* page, Outlets outlets, QObject* parent = nullptr);

  QWidget* page() const { return page_; }
  QString title() const;
  QLabel* textField() const { return outlets_.textField; }
  QProgressBar* progressIndicator() const { return outlets_.progressIndicator; }
  QLabel* imageView() const { return outlets_.imageView; }
  QTableWidget* tableView() const { return outlets_.tableView; }

  // The summary shows the current choice and iCloud switch each time the page shows.
  void viewDidAppear();
  static constexpr int numberOfRows = 3;
  // Label and value of a row of the summary, for the chosen backup.
  static std::pair<QString, QString> summaryCell(int row, const std::optional<QString>& backup, bool cloudSync);
  // The path with the user's home folder shown as "~".
  static QString homeForm(const QString& path);

  // Where the summary reads the chosen backup.
  void setBackupSource(std::function<std::optional<QString>()> source) { backupSource_ = std::move(source); }

 private:
  QWidget* page_;
  Outlets outlets_;
  std::function<std::optional<QString>()> backupSource_;
};

}  // namespace tidewell
