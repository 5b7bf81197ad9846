/*
 * Fills the restore page's two-column summary table each time the page appears. viewDidAppear asks
 * the optional backup source for the chosen file and reads the sync setting, then takes a label
 * and a value for each of the numberOfRows rows from summaryCell. Labels are bold and
 * right-aligned; values are left-aligned. homeForm shortens the backup path using the account's
 * home folder from the password database.
 */
#include "cloud/RestoreStepController.h"

#include "store/Settings.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include <pwd.h>
#include <unistd.h>

namespace tidewell {

RestoreStepController::RestoreStepController(QWidget* page, Outlets outlets, QObject* parent)
    : QObject(parent), page_(page), outlets_(outlets) {}

QString RestoreStepController::title() const { return page_->windowTitle(); }

void RestoreStepController::viewDidAppear() {
  QTableWidget* table = outlets_.tableView;
  if (!table) return;
  // With no source set, the backup row shows an empty value instead of failing.
  const std::optional<QString> backup = backupSource_ ? backupSource_() : std::nullopt;
  const bool cloudSync = Settings::shared().defaultUseCloudKit();
  table->setColumnCount(2);
  // The counts are set before any setItem, so every item below goes into an existing cell. The
  // table takes ownership of each new item and deletes the item it replaces.
  table->setRowCount(numberOfRows);
  for (int row = 0; row < numberOfRows; ++row) {
    const auto [label, value] = summaryCell(row, backup, cloudSync);
    auto* labelItem = new QTableWidgetItem(label);
    labelItem->setTextAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont bold = labelItem->font();
    bold.setBold(true);
    labelItem->setFont(bold);
    auto* valueItem = new QTableWidgetItem(value);
    valueItem->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    table->setItem(row, 0, labelItem);
    table->setItem(row, 1, valueItem);
  }
  // Column 0 fits the widest label, and the rows grow to fit the multi-line procedure text.
  table->resizeColumnToContents(0);
  table->resizeRowsToContents();
}

std::pair<QString, QString> RestoreStepController::summaryCell(int row, const std::optional<QString>& backup,
                                                               bool cloudSync) {
  switch (row) {
    case 0:
      return {QStringLiteral("Restore scenario:"),
              cloudSync ? QStringLiteral("Replace database and sync data") : QStringLiteral("Replace database")};
    case 1:
      return {QStringLiteral("Backup file:"), backup ? homeForm(*backup) : QString()};
    // Row 2, and any row above 1, gives the procedure: four bullet lines, or six when cloudSync
    // appends the two sync steps.
    default: {
      QString steps = QStringLiteral(
          "• Unarchive database from backup\n• Mark content of unarchived database as new\n"
          "• Backup current database\n• Replace current database with unarchived database\n");
      if (cloudSync) steps += QStringLiteral("• Delete Tidewell data in the sync database\n• Upload restored data to the sync database");
      return {QStringLiteral("Restore procedure:"), steps};
    }
  }
}

QString RestoreStepController::homeForm(const QString& path) {
  // The user database's home, not $HOME, which a sandbox may point elsewhere.
  const passwd* entry = ::getpwuid(::getuid());
  // Without a passwd entry, or with an empty home directory, the path is returned as given.
  if (!entry || !entry->pw_dir || !*entry->pw_dir) return path;
  const QString home = QString::fromLocal8Bit(entry->pw_dir);
  // A path equal to home, or one that only shares its prefix (/home/u2/x for home /home/u), is
  // returned unchanged. By contrast, /home/u/Backups/a.tdwb becomes ~/Backups/a.tdwb.
  if (path == home || !path.startsWith(home + QLatin1Char('/'))) return path;
  return QLatin1Char('~') + path.mid(home.size());
}

}  // namespace tidewell
