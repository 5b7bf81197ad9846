/*
 * Builds the custom-font dialog from FontList's candidates, one list row per font, each drawn in
 * its own family at 12 points. Each newly selected font is posted at once through the notification
 * centre. Row numbers index fonts_ directly, because rows are added in the same order and the list
 * is never sorted.
 */
#include "settings/CustomFontPicker.h"

#include "platform/runtime/NotificationCenter.h"
#include "settings/FontList.h"
#include "store/NotificationNames.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace tidewell {

CustomFontPicker::CustomFontPicker(QWidget* parent)
    : QDialog(parent), fonts_(FontList::customCandidates()), tableView_(new QListWidget(this)) {
  setWindowTitle(QStringLiteral("Custom Font"));
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  for (const Font& font : fonts_) {
    auto* row =
        new QListWidgetItem(font.name + (font.serif ? QStringLiteral("  (serif)") : QString()), tableView_);
    QFont shown(font.name);
    shown.setPointSize(12);
    row->setFont(shown);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close is wired to accept rather than reject, so closing and double-clicking end the dialog the
  // same way; the choice has already been posted by then.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  connect(tableView_, &QListWidget::currentRowChanged, this, [this] { selectionChanged(); });
  connect(tableView_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose an installed font for articles:"), this));
  layout->addWidget(tableView_);
  layout->addWidget(buttons);
  resize(360, 420);
}

void CustomFontPicker::selectionChanged() {
  const int row = tableView_->currentRow();
  // currentRowChanged gives -1 when the selection is cleared; that row, and any out of range,
  // posts nothing.
  if (row < 0 || row >= int(fonts_.size())) return;
  NotificationCenter::defaultCenter().post(QString(NotificationName::customFontChanged),
                                           QVariant::fromValue(fonts_[row]));
}

}  // namespace tidewell
