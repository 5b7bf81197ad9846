/*
 * Shows and stores the display preferences for the article list and the sidebar. The list type
 * buttons carry the stored list type values 0 to 3 as their group ids: a click writes the type
 * through Settings, and the thumbnail size controls are enabled only for types below 3. Each read
 * transparency item carries a whole percent; choosing one stores a fraction and posts
 * "listChanged". An observer of "listChanged" re-reads both preferences on the main queue, so
 * changes made elsewhere also show here. The destructor removes that observer.
 */
#include "settings/SettingsDisplayViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/MainQueue.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "ui_SettingsDisplayViewController.h"

#include <QButtonGroup>

#include <QPointer>

#include <cmath>

namespace tidewell {
namespace {

// Holds a fraction, not a percent: it is read only through readTransparencyPercent and written
// only by setReadTransparency.
const QString kReadTransparencyKey = QStringLiteral("defaultReadTransparency");

// List types from this one on show no thumbnail.
constexpr qint64 kFirstTypeWithoutThumbnail = 3;

}  // namespace

SettingsDisplayViewController::SettingsDisplayViewController(QWidget* parent)
    : SettingsViewController(parent), ui_(std::make_unique<Ui::SettingsDisplayViewController>()) {
  ui_->setupUi(this);
  bindForm();
  // These ids are the stored list type values: updateListTypeControls compares them with
  // "defaultListType", and updateThumbnailSizeControls treats 3 as the first type without
  // thumbnail.
  ui_->listTypeGroup->setId(ui_->leftThumbnailOption, 0);
  ui_->listTypeGroup->setId(ui_->rightThumbnailOption, 1);
  ui_->listTypeGroup->setId(ui_->posterThumbnailOption, 2);
  ui_->listTypeGroup->setId(ui_->noneThumbnailOption, 3);
  connect(ui_->listTypeGroup, &QButtonGroup::idClicked, this, [this](int id) { listTypeChanged(id); });
  // Item i carries i × 25 percent, so the third item (index 2) stands for 50. showReadTransparency
  // finds the item by this data, so a stored percent that is not a multiple of 25 selects no item.
  for (int index = 0; index < ui_->readTransparencyPopup->count(); ++index)
    ui_->readTransparencyPopup->setItemData(index, index * 25);
  // activated fires only on a user's choice, not on setCurrentIndex, so showReadTransparency never
  // writes the value back.
  connect(ui_->readTransparencyPopup, &QComboBox::activated, this,
          [this](int index) { setReadTransparency(ui_->readTransparencyPopup->itemData(index).toInt()); });
  // The sidebar and the list redraw for these without a notification of their own.
  connect(ui_->autoExpandCheck, &QCheckBox::clicked, this,
          [] { NotificationCenter::defaultCenter().post(QString(NotificationName::sidebarChanged)); });
  connect(ui_->themePopup, &QComboBox::activated, this,
          [] { NotificationCenter::defaultCenter().post(QString(NotificationName::listChanged)); });

  // Shows the stored state once before the observer exists; later changes arrive through
  // "listChanged".
  updateListTypeControls();
  showReadTransparency();
  // The queued block may run after the pane is gone; the QPointer turns null then, and the block
  // does nothing.
  QPointer<SettingsDisplayViewController> self(this);
  listObserver_ = NotificationCenter::defaultCenter().addObserver(QString(NotificationName::listChanged),
                                                                  QVariant(), [self](const Notification&) {
                                                                    MainQueue::async([self] {
                                                                      if (!self) return;
                                                                      self->updateListTypeControls();
                                                                      self->showReadTransparency();
                                                                    });
                                                                  });
}

SettingsDisplayViewController::~SettingsDisplayViewController() {
  // Stops new callbacks; blocks already queued still find a null QPointer and return.
  NotificationCenter::defaultCenter().removeObserver(listObserver_);
}

int SettingsDisplayViewController::readTransparencyPercent(const QVariant& stored) {
  bool ok = false;
  const double fraction = stored.toDouble(&ok);
  if (!ok || !std::isfinite(fraction)) return 0;
  return int(std::clamp(std::trunc(float(fraction) * 100.0f), 0.0f, 100.0f));
}

int SettingsDisplayViewController::readTransparency() const {
  return readTransparencyPercent(UserDefaults::standard().objectForKey(kReadTransparencyKey));
}

void SettingsDisplayViewController::setReadTransparency(int percent) {
  // 75 is stored as 0.75. The "listChanged" post also reaches this pane's own observer, which
  // re-reads the value.
  UserDefaults::standard().setDouble(double(float(percent) / 100.0f), kReadTransparencyKey);
  NotificationCenter::defaultCenter().post(QString(NotificationName::listChanged));
}

void SettingsDisplayViewController::showReadTransparency() {
  // findData answers -1 when no item carries the stored percent, and that leaves the popup with no
  // selection.
  ui_->readTransparencyPopup->setCurrentIndex(ui_->readTransparencyPopup->findData(readTransparency()));
}

void SettingsDisplayViewController::listTypeChanged(int listType) {
  Settings::shared().setDefaultListType(listType);
  // Only the thumbnail controls depend on the new type; the buttons already show the click.
  updateThumbnailSizeControls();
}

void SettingsDisplayViewController::updateListTypeControls() {
  const qint64 listType = UserDefaults::standard().integerForKey(QStringLiteral("defaultListType"));
  for (QAbstractButton* button : ui_->listTypeGroup->buttons()) {
    // The blocker keeps the button's own signals quiet while it is set. Exclusivity is off for
    // each setChecked, because an exclusive group would not let the checked button be cleared. A
    // stored type outside 0 to 3 therefore leaves every button unchecked.
    const QSignalBlocker blocker(button);
    ui_->listTypeGroup->setExclusive(false);
    button->setChecked(ui_->listTypeGroup->id(button) == listType);
    ui_->listTypeGroup->setExclusive(true);
  }
  updateThumbnailSizeControls();
}

void SettingsDisplayViewController::updateThumbnailSizeControls() {
  // Types 0, 1 and 2 have thumbnails. A stored 3 or above disables the slider and its label, and a
  // negative value counts as having thumbnails.
  const bool withThumbnails =
      UserDefaults::standard().integerForKey(QStringLiteral("defaultListType")) < kFirstTypeWithoutThumbnail;
  ui_->thumbnailSizeSlider->setEnabled(withThumbnails);
  ui_->thumbnailSizeSliderLabel->setEnabled(withThumbnails);
}

}  // namespace tidewell
