/*
 * Lists the program's log files from the documents folder in a three-column table, with a tick on
 * each row. files_ holds the files in the same order as the table's top-level rows, so a row index
 * is also an index into files_. selectionChanged copies the ticks into files_, and selectedPaths
 * and filesSelected read them from there. The list is reloaded at construction and each time the
 * window becomes active. Sending first shows a window-modal question and composes the mail only
 * when the user agrees.
 */
#include "settings/SettingsLogViewController.h"

#include "platform/desktop/Workspace.h"
#include "platform/paths/Paths.h"
#include "settings/LogReport.h"
#include "ui_SettingsLogViewController.h"

#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tidewell {
namespace {

// Column indexes of the table; the name column also holds the tick and the icon.
enum Column { NameColumn, CreatedColumn, SizeColumn };

}  // namespace

SettingsLogViewController::SettingsLogViewController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SettingsLogViewController>()) {
  ui_->setupUi(this);
  QTreeWidget* table = ui_->tableView;
  table->setColumnCount(3);
  table->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Created"), QStringLiteral("Size")});
  table->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
  table->setMinimumHeight(260);
  // itemChanged fires when a tick is toggled, and the ticks are then copied into files_.
  // reloadLogFiles blocks it while it fills the table.
  connect(table, &QTreeWidget::itemChanged, this, [this] { selectionChanged(); });
  connect(table, &QTreeWidget::itemDoubleClicked, this, [this] { openSelectedFile(); });
  // Open acts on the highlighted row: with none there is nothing for it to open.
  connect(table, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { ui_->openButton->setEnabled(current != nullptr); });
  connect(ui_->openButton, &QPushButton::clicked, this, [this] { openSelectedFile(); });
  connect(ui_->browseButton, &QPushButton::clicked, this, [this] { browseLogFiles(); });
  connect(ui_->sendButton, &QPushButton::clicked, this, [this] { sendLogFiles(); });
  ui_->sendButton->setIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
  reloadLogFiles();
}

SettingsLogViewController::~SettingsLogViewController() = default;

void SettingsLogViewController::changeEvent(QEvent* event) {
  // New log files appear whenever the settings window comes to the front.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) reloadLogFiles();
  // The base handler still sees every change event.
  QWidget::changeEvent(event);
}

void SettingsLogViewController::reloadLogFiles() {
  // An error from the listing is shown in place of the table's hint. An empty listing shows the
  // hint to switch on logging, and a non-empty one clears the message.
  const LogReport::Listing listing = LogReport::logFiles(Paths::documents());
  ui_->messageLabel->setText(listing.errorText.value_or(
      listing.files.empty() ? QStringLiteral("No log has been written yet. Switch on logging in the Advanced tab to write one.")
                            : QString()));
  // On an error, files_ and the table keep the previous list, so the two still match row for row.
  if (listing.errorText) return;
  files_ = listing.files;
  QTreeWidget* table = ui_->tableView;
  // Without the blocker, each new row's check state would call selectionChanged while the table
  // and files_ disagree in length; selectionChanged runs once at the end instead.
  const QSignalBlocker blocker(table);
  table->clear();
  const QLocale locale;
  for (const LogFile& file : files_) {
    auto* row = new QTreeWidgetItem(
        table, {file.name(), locale.toString(file.created().toLocalTime(), QLocale::ShortFormat),
                locale.formattedDataSize(file.size())});
    row->setIcon(NameColumn, QIcon::fromTheme(QStringLiteral("text-x-log"),
                                              QIcon::fromTheme(QStringLiteral("text-x-generic"))));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // Each row starts with the tick that the LogFile itself carries.
    row->setCheckState(NameColumn, file.selected() ? Qt::Checked : Qt::Unchecked);
  }
  // Open follows whether a row is current after the refill, since the signal that would have set
  // it was blocked.
  ui_->openButton->setEnabled(table->currentItem() != nullptr);
  selectionChanged();
}

void SettingsLogViewController::selectionChanged() {
  QTreeWidget* table = ui_->tableView;
  // Bounded by both counts, so a table and files_ of different lengths never index past either
  // one.
  for (int row = 0; row < table->topLevelItemCount() && row < int(files_.size()); ++row)
    files_[row].setSelected(table->topLevelItem(row)->checkState(NameColumn) == Qt::Checked);
  ui_->sendButton->setEnabled(filesSelected());
}

bool SettingsLogViewController::filesSelected() const {
  return std::any_of(files_.begin(), files_.end(), [](const LogFile& file) { return file.selected(); });
}

QStringList SettingsLogViewController::selectedPaths() const {
  QStringList paths;
  for (const LogFile& file : files_)
    if (file.selected()) paths.append(file.url().toLocalFile());
  return paths;
}

void SettingsLogViewController::openSelectedFile() {
  // indexOfTopLevelItem gives -1 when no row is current, and the guard then opens nothing.
  const int row = ui_->tableView->indexOfTopLevelItem(ui_->tableView->currentItem());
  if (row < 0 || row >= int(files_.size())) return;
  Workspace::openLocalFile(files_[row].url().toLocalFile());
}

void SettingsLogViewController::browseLogFiles() {
  // Reveals the ticked files, or else every listed file, or else the documents folder itself when
  // there is no log.
  QStringList paths = selectedPaths();
  if (paths.isEmpty())
    for (const LogFile& file : files_) paths.append(file.url().toLocalFile());
  if (paths.isEmpty()) paths.append(Paths::documents());
  Workspace().revealFiles(paths);
}

void SettingsLogViewController::sendLogFiles() {
  const QStringList logs = selectedPaths();
  QStringList names;
  for (const QString& path : logs) names.append(QFileInfo(path).fileName());
  // The settings dump is always attached and always listed last, after the ticked logs.
  names.append(QStringLiteral("the settings of this program (without account names and tokens)"));
  auto* question =
      new QMessageBox(QMessageBox::Question, QStringLiteral("Send Log Files"),
                      QStringLiteral("Your mail program will open a message to the Tidewell support "
                                     "with these attachments:"),
                      QMessageBox::Cancel, window());
  question->setInformativeText(QStringLiteral("• ") + names.join(QStringLiteral("\n• ")));
  question->setTextFormat(Qt::PlainText);
  QPushButton* compose = question->addButton(QStringLiteral("Compose Mail"), QMessageBox::AcceptRole);
  // open() returns at once. The box is modal to the settings window and deletes itself when
  // closed.
  question->setWindowModality(Qt::WindowModal);
  question->setAttribute(Qt::WA_DeleteOnClose);
  // The paths are those ticked when the question opened. The settings dump is written only after
  // Compose Mail is clicked; Cancel writes nothing.
  connect(question, &QMessageBox::buttonClicked, this, [logs, compose](QAbstractButton* clicked) {
    if (clicked != compose) return;
    LogReport::compose(LogReport::message(logs, LogReport::writeSettingsDump()));
  });
  question->open();
  // Emitted after the box is open, so a receiver can find it on screen.
  emit attachmentsShown(question);
}

}  // namespace tidewell
