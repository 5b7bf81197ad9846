#include "settings/CustomFontPicker.h"

#include "platform/runtime/NotificationCenter.h"
#include "settings/FontList.h"
#include "store/NotificationNames.h"

#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tidewell {

CustomFontPicker::CustomFontPicker(QWidget* parent)
    : QDialog(parent), families_(new QFontComboBox(this)), sample_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Custom Font"));
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  sample_->setTextFormat(Qt::PlainText);
  sample_->setText(QStringLiteral("The quick brown fox jumps over the lazy dog."));
  sample_->setMinimumHeight(48);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    pick();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(families_, &QFontComboBox::currentFontChanged, this, [this] { showSample(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose a font family for articles:"), this));
  layout->addWidget(families_);
  layout->addWidget(sample_);
  layout->addWidget(buttons);
  showSample();
}

void CustomFontPicker::showSample() {
  QFont font = families_->currentFont();
  font.setPointSize(16);
  sample_->setFont(font);
}

void CustomFontPicker::pick() {
  const std::optional<Font> font = FontList::font(families_->currentFont().family());
  if (!font) return;
  NotificationCenter::defaultCenter().post(QString(NotificationName::customFontChanged),
                                           QVariant::fromValue(*font));
}

}  // namespace tidewell
