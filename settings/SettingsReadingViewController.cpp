/*
 * Runs the Reading pane: the primary view mode with its options, which are stored together as one
 * integer code, and the font family and weight menus. The font menu lists the bundled fonts sorted
 * by name, then a custom font entry that stays hidden while no custom font is known, then an entry
 * that opens the custom font picker. kItemKindRole tells these three apart. applyFontSelection is
 * the central step. For a menu choice it stores the family and its title font, then rebuilds both
 * weight menus through weightMenus and nearestWeight and stores the weights the menus settled on.
 * Other notifications reach the pane on the main queue behind a QPointer.
 */
#include "settings/SettingsReadingViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/MainQueue.h"
#include "refresh/ReachabilityManager.h"
#include "settings/CustomFontPicker.h"
#include "settings/FontList.h"
#include "settings/PrimaryViewCode.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsNotifications.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "ui_SettingsReadingViewController.h"

#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QStandardItemModel>

#include <algorithm>
#include <cstdlib>

namespace tidewell {
namespace {

const QString kPrimaryViewKey = QStringLiteral("defaultPrimaryView");
const QString kFontNameKey = QStringLiteral("defaultFontName");
const QString kTitleFontNameKey = QStringLiteral("defaultTitleFontName");
const QString kCustomFontNameKey = QStringLiteral("defaultCustomFontName");
const QString kTitleFontWeightKey = QStringLiteral("defaultTitleFontWeight");
// Appended to the menu titles of the custom font and of external fonts.
const QString kCustomSuffix = QStringLiteral(" 🄲");
const QString kExternalSuffix = QStringLiteral(" 🄴");
// What the article view uses for titles beside a serif font without companion.
const QString kSystemTitleFont = QStringLiteral("-apple-system");

// The font menu's items: a family, the custom family, or the picker entry.
constexpr int kItemKindRole = Qt::UserRole + 1;
// Family items carry no kind data; toInt on it gives 0, which is FamilyItem.
enum ItemKind { FamilyItem = 0, CustomItem = 1, PickerItem = 2 };

UserDefaults& defaults() {
  return UserDefaults::standard();
}

QString storedFontName() {
  // Used whenever no family is stored.
  return defaults().stringForKey(kFontNameKey).value_or(QStringLiteral("San Francisco"));
}

}  // namespace

// Ascending pairs of title and weight from 100 to 900. A font weight that is not in this table
// never appears in any menu.
const std::vector<SettingsReadingViewController::WeightItem>& SettingsReadingViewController::weightTable() {
  static const std::vector<WeightItem> table{
      {QStringLiteral("Thin"), 100},   {QStringLiteral("Extra Light"), 200},
      {QStringLiteral("Light"), 300},  {QStringLiteral("Regular"), 400},
      {QStringLiteral("Medium"), 500}, {QStringLiteral("Semi Bold"), 600},
      {QStringLiteral("Bold"), 700},   {QStringLiteral("Extra Bold"), 800},
      {QStringLiteral("Black"), 900}};
  return table;
}

// For a font with weights {300, 400, 700, 950} and no system title: body gets Light and Regular
// (only weights below 500), title gets Light, Regular and Bold, and 950 is skipped. With a system
// title and a companion of {400, 700}, title gets Regular and Bold; with a system title and no
// companion, title gets the whole table.
SettingsReadingViewController::WeightMenus SettingsReadingViewController::weightMenus(
    const Font& font, bool systemTitle, const std::optional<Font>& companion) {
  auto named = [](int weight) -> std::optional<WeightItem> {
    for (const WeightItem& item : weightTable())
      if (item.second == weight) return item;
    return std::nullopt;
  };
  WeightMenus menus;
  for (int weight : font.weights) {
    const auto item = named(weight);
    if (!item) continue;
    if (weight < 500) menus.body.push_back(*item);
    if (!systemTitle) menus.title.push_back(*item);
  }
  if (systemTitle) {
    if (companion) {
      for (int weight : companion->weights)
        if (const auto item = named(weight)) menus.title.push_back(*item);
    } else {
      menus.title = weightTable();
    }
  }
  return menus;
}

SettingsReadingViewController::SettingsReadingViewController(QWidget* parent)
    : SettingsViewController(parent), ui_(std::make_unique<Ui::SettingsReadingViewController>()) {
  ui_->setupUi(this);
  bindForm();
  showPrimaryView();
  fillFontMenu();
  updateCustomFontItem();

  connect(ui_->primaryPopupButton, &QComboBox::activated, this, [this] { defaultPrimaryViewChanged(); });
  // A new mode or any option tick rewrites the whole code.
  for (QCheckBox* box : {ui_->optimizeButton, ui_->javaButton, ui_->privateButton})
    connect(box, &QCheckBox::clicked, this, [this] { defaultPrimaryViewChanged(); });
  // true: the chosen family is stored, not just shown.
  connect(ui_->fontsPopupButton, &QComboBox::activated, this, [this] { applyFontSelection(true); });
  connect(ui_->bodyWeightsPopUpButton, &QComboBox::activated, this, [this] {
    // Each weight item carries its numeric weight as its data.
    Settings::shared().setDefaultFontWeight(ui_->bodyWeightsPopUpButton->currentData().toLongLong());
  });
  connect(ui_->titleWeightsPopUpButton, &QComboBox::activated, this, [this] {
    Settings::shared().setDefaultTitleFontWeight(ui_->titleWeightsPopUpButton->currentData().toLongLong());
  });
  // false: only the title options and the weight menus are rebuilt for the stored font; no family
  // is written.
  connect(ui_->titleSectionCheck, &QCheckBox::clicked, this, [this] { applyFontSelection(false); });
  // The windows' reader buttons follow the engine; the pages redraw their titles.
  bindings().afterWrite(QStringLiteral("defaultReaderEngine"), [] {
    NotificationCenter::defaultCenter().post(QString(SettingsNotification::defaultReaderEngineChanged));
  });
  bindings().afterWrite(QStringLiteral("defaultTitleFontFactor"), [] {
    NotificationCenter::defaultCenter().post(QString(NotificationName::fontChanged));
  });

  QPointer<SettingsReadingViewController> self(this);
  // Wraps a block into a notification handler that runs it on the main queue, and only while the
  // pane exists.
  auto onMain = [self](std::function<void(SettingsReadingViewController&)> block) {
    return [self, block](const Notification&) {
      MainQueue::async([self, block] {
        if (self) block(*self);
      });
    };
  };
  NotificationCenter& center = NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(QString(SettingsNotification::updateWeightsIfNeeded), QVariant(),
                                          onMain([](auto& pane) { pane.applyFontSelection(false); })));
  observers_.push_back(center.addObserver(QString(NotificationName::fontChanged), QVariant(),
                                          onMain([](auto& pane) { pane.syncFont(); })));
  observers_.push_back(center.addObserver(QString(NotificationName::customFontChanged), QVariant(),
                                          [self](const Notification& notification) {
                                            // The custom font arrives as the notification's
                                            // object; any other object is ignored. The font is
                                            // copied into the queued block.
                                            if (!notification.object().canConvert<Font>()) return;
                                            const Font font = notification.object().value<Font>();
                                            MainQueue::async([self, font] {
                                              if (self) self->syncCustomFont(font);
                                            });
                                          }));
  // Builds the weight menus and the title options from the stored state; nothing is stored.
  applyFontSelection(false);
}

SettingsReadingViewController::~SettingsReadingViewController() {
  // Every token added in the constructor is removed, so no handler outlives the pane.
  for (auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
}

void SettingsReadingViewController::fillFontMenu() {
  QComboBox* menu = ui_->fontsPopupButton;
  fonts_ = FontList::bundledFonts();
  std::vector<Font> sorted = fonts_;
  // Only the menu is sorted; fonts_ keeps FontList's order for bundledFont's lookups.
  std::sort(sorted.begin(), sorted.end(), [](const Font& a, const Font& b) { return a.name < b.name; });
  for (const Font& font : sorted) {
    // Each family item carries the family name as data, which selectStoredFont and
    // applyFontSelection look up.
    menu->addItem(font.external ? font.menuTitle() + kExternalSuffix : font.menuTitle(), font.name);
    // A family that is not installed would show as another one: it is listed, not offered.
    if (!font.shownFamily())
      if (auto* model = qobject_cast<QStandardItemModel*>(menu->model()))
        model->item(menu->count() - 1)->setEnabled(false);
  }
  // The separator must come right before the custom item: updateCustomFontItem hides the row at
  // item - 1 together with the custom item.
  menu->insertSeparator(menu->count());
  menu->addItem(QString());
  menu->setItemData(menu->count() - 1, CustomItem, kItemKindRole);
  menu->insertSeparator(menu->count());
  menu->addItem(QStringLiteral("Select custom font…"));
  menu->setItemData(menu->count() - 1, PickerItem, kItemKindRole);
  selectStoredFont();
}

void SettingsReadingViewController::selectStoredFont() {
  QComboBox* menu = ui_->fontsPopupButton;
  const QString name = storedFontName();
  int index = menu->findData(name);
  // A custom font with the stored name wins over a bundled family of the same name.
  if (customFont_ && customFont_->name == name) index = menu->findData(CustomItem, kItemKindRole);
  // An index of -1 shows the placeholder text set below.
  menu->setCurrentIndex(index);
  // A family that is gone stays stored; the menu says so instead of choosing another.
  menu->setPlaceholderText(name + QStringLiteral(" (not available)"));
}

void SettingsReadingViewController::updateCustomFontItem() {
  const std::optional<QString> name = defaults().stringForKey(kCustomFontNameKey);
  // Looks the font up again only when the stored name differs. A missing or empty name keeps
  // whatever customFont_ already holds.
  if (name && !name->isEmpty() && (!customFont_ || customFont_->name != *name))
    customFont_ = FontList::font(*name);
  QComboBox* menu = ui_->fontsPopupButton;
  const int item = menu->findData(CustomItem, kItemKindRole);
  if (item < 0) return;
  menu->setItemText(item, customFont_ ? customFont_->name + kCustomSuffix : QString());
  // Hidden entries of a combo box are the disabled, empty ones of its view.
  if (auto* view = qobject_cast<QListView*>(menu->view())) {
    // With no custom font, both the empty entry and the separator before it are hidden.
    view->setRowHidden(item, !customFont_);
    view->setRowHidden(item - 1, !customFont_);
  }
}

std::optional<Font> SettingsReadingViewController::bundledFont(const QString& name) const {
  for (const Font& font : fonts_)
    if (font.name == name) return font;
  return std::nullopt;
}

std::optional<Font> SettingsReadingViewController::currentFont() const {
  const QString name = storedFontName();
  // Matches selectStoredFont: a custom font of the stored name comes first.
  if (customFont_ && customFont_->name == name) return customFont_;
  return bundledFont(name);
}

void SettingsReadingViewController::applyFontSelection(bool fromMenu) {
  QComboBox* menu = ui_->fontsPopupButton;
  if (fromMenu) {
    const int kind = menu->currentData(kItemKindRole).toInt();
    if (kind == PickerItem) {
      // The picker's answer comes later, through "customFontChanged" and syncCustomFont.
      // Reselecting the stored font keeps the picker entry from staying selected in the meantime.
      selectCustomFont();
      selectStoredFont();
      return;
    }
    const std::optional<Font> chosen =
        kind == CustomItem ? customFont_ : bundledFont(menu->currentData().toString());
    // Offline, the alert appears, but the choice is still stored.
    if (chosen && chosen->external && !isConnected()) warnWebFontOffline();
    if (chosen) {
      // A serif font stores its companion as the title font, or the system title font if it has
      // none. A non-serif font stores an empty name.
      defaults().setObject(chosen->serif ? chosen->companion.value_or(kSystemTitleFont) : QString(),
                           kTitleFontNameKey);
      Settings::shared().setDefaultFontName(chosen->name);
    }
  }
  const std::optional<Font> font = currentFont();
  const bool serif = font && font->serif;
  // The title options only apply to serif fonts, so they are hidden for others and when the stored
  // family is gone.
  ui_->titleSectionCheck->setVisible(serif);
  ui_->titleLabel->setVisible(serif);
  ui_->headersInArticlesCheck->setVisible(serif);
  updatePrimaryViewOptions();
  if (!font) {
    // The stored family is gone: every weight stays offered, the stored ones selected.
    Font everyWeight;
    for (const auto& item : weightTable()) everyWeight.weights.push_back(item.second);
    const WeightMenus menus = weightMenus(everyWeight, false, std::nullopt);
    fillWeightMenu(ui_->bodyWeightsPopUpButton, menus.body, Settings::shared().defaultFontWeight());
    fillWeightMenu(ui_->titleWeightsPopUpButton, menus.title, Settings::shared().defaultTitleFontWeight());
    return;
  }

  // A system title only applies to serif fonts, and it lets weightMenus take the title weights
  // from the companion.
  const bool systemTitle = font->serif && Settings::shared().defaultUseSystemFontForTitle();
  std::optional<Font> companion;
  // The companion is sought only among the bundled fonts. An unknown name leaves none, so the
  // title menu offers the whole weight table.
  if (font->companion && !font->companion->isEmpty()) companion = bundledFont(*font->companion);
  const WeightMenus menus = weightMenus(*font, systemTitle, companion);
  const qint64 bodyWeight = Settings::shared().defaultFontWeight();
  const qint64 titleWeight = Settings::shared().defaultTitleFontWeight();
  fillWeightMenu(ui_->bodyWeightsPopUpButton, menus.body, bodyWeight);
  fillWeightMenu(ui_->titleWeightsPopUpButton, menus.title, titleWeight);
  // Notifications and construction only show the stored weights; only a menu choice writes them
  // back.
  if (!fromMenu) return;
  // A weight the new font lacks becomes the nearest one the menu offers.
  if (const QVariant body = ui_->bodyWeightsPopUpButton->currentData(); body.isValid() && body != bodyWeight)
    Settings::shared().setDefaultFontWeight(body.toLongLong());
  if (const QVariant title = ui_->titleWeightsPopUpButton->currentData();
      title.isValid() && title != titleWeight)
    Settings::shared().setDefaultTitleFontWeight(title.toLongLong());
}

void SettingsReadingViewController::setConnectivity(std::function<bool()> isConnected) {
  // Replaces the reachability check, for example in tests; an empty function falls back to
  // ReachabilityManager.
  connectivity_ = std::move(isConnected);
}

bool SettingsReadingViewController::isConnected() const {
  return connectivity_ ? connectivity_() : ReachabilityManager::shared().isConnected();
}

void SettingsReadingViewController::warnWebFontOffline() {
  // The choice is stored all the same: the font shows once the network is back.
  auto* alert = new QMessageBox(QMessageBox::Critical, QStringLiteral("No internet connection available"),
                                QStringLiteral("No internet connection available"), QMessageBox::Ok, this);
  alert->setObjectName(QStringLiteral("webFontOfflineAlert"));
  alert->setInformativeText(QStringLiteral(
      "A working internet connection is needed to use external fonts. These fonts are tagged with 🄴"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->open();
}

void SettingsReadingViewController::fillWeightMenu(QComboBox* menu, const std::vector<WeightItem>& items,
                                                   qint64 selected) {
  // Keeps clear and addItem from emitting the menu's index signals while it is rebuilt.
  const QSignalBlocker blocker(menu);
  menu->clear();
  for (const auto& [title, weight] : items) menu->addItem(title, weight);
  const std::optional<qint64> shown = nearestWeight(items, selected);
  // An empty list leaves no item selected.
  menu->setCurrentIndex(shown ? menu->findData(*shown) : -1);
}

std::optional<qint64> SettingsReadingViewController::nearestWeight(const std::vector<WeightItem>& items,
                                                                   qint64 wanted) {
  // The first item is the starting guess. With items 400 and 600 and a wanted 500, both are 100
  // away; since 500 ≤ 500, the lighter 400 wins. With 600 and 700 and a wanted 650, the heavier
  // 700 wins.
  std::optional<qint64> nearest;
  for (const auto& item : items) {
    const qint64 weight = item.second;
    if (!nearest) {
      nearest = weight;
      continue;
    }
    const qint64 distance = std::abs(weight - wanted);
    const qint64 best = std::abs(*nearest - wanted);
    // Between two as near, a light text goes lighter and a heavy one heavier,
    // as a browser picks a face for a weight its font lacks.
    if (distance < best || (distance == best && (wanted <= 500 ? weight < *nearest : weight > *nearest)))
      nearest = weight;
  }
  return nearest;
}

void SettingsReadingViewController::showPrimaryView() {
  // The code decodes into a mode, which is the popup's index, and the options. Only modes 1 and 2
  // set the optimize tick, and only mode 3 sets the JavaScript and private browsing ticks.
  const PrimaryViewCode controls = PrimaryViewCode::fromCode(defaults().integerForKey(kPrimaryViewKey));
  ui_->primaryPopupButton->setCurrentIndex(controls.mode);
  if (controls.mode == 1 || controls.mode == 2) ui_->optimizeButton->setChecked(controls.optimize);
  if (controls.mode == 3) {
    ui_->javaButton->setChecked(controls.javaScript);
    ui_->privateButton->setChecked(controls.privateBrowsing);
  }
  updatePrimaryViewOptions();
}

void SettingsReadingViewController::updatePrimaryViewOptions() {
  // Visibility follows the stored code, not the controls, so it matches what was last written.
  const qint64 code = defaults().integerForKey(kPrimaryViewKey);
  const bool reader = PrimaryViewCode::showsReaderOptions(code);
  const bool web = PrimaryViewCode::showsWebOptions(code);
  ui_->optimizeButton->setVisible(reader);
  ui_->skipButton->setVisible(reader);
  ui_->javaButton->setVisible(web);
  ui_->privateButton->setVisible(web);
}

void SettingsReadingViewController::defaultPrimaryViewChanged() {
  PrimaryViewCode controls;
  // Every tick is encoded, including those hidden for the current mode.
  controls.mode = ui_->primaryPopupButton->currentIndex();
  controls.optimize = ui_->optimizeButton->isChecked();
  controls.javaScript = ui_->javaButton->isChecked();
  controls.privateBrowsing = ui_->privateButton->isChecked();
  // Straight to the defaults: the per-feed options listen for their own notice.
  defaults().setInteger(controls.code(), kPrimaryViewKey);
  updatePrimaryViewOptions();
  NotificationCenter::defaultCenter().post(QString(SettingsNotification::defaultPrimaryViewChanged));
}

void SettingsReadingViewController::selectCustomFont() {
  // The picker opens without blocking; its choice arrives as "customFontChanged".
  auto* picker = new CustomFontPicker(this);
  picker->open();
}

void SettingsReadingViewController::syncCustomFont(const Font& font) {
  QComboBox* menu = ui_->fontsPopupButton;
  const int item = menu->findData(CustomItem, kItemKindRole);
  // Without a custom entry in the menu, the font is ignored and nothing is stored.
  if (item < 0) return;
  customFont_ = font;
  defaults().setObject(font.name, kCustomFontNameKey);
  updateCustomFontItem();
  menu->setCurrentIndex(item);
  // 700 is written straight to the defaults before the menus are rebuilt, so the title menu
  // settles on the offered weight nearest to 700, and applyFontSelection then stores it.
  defaults().setInteger(700, kTitleFontWeightKey);
  applyFontSelection(true);
}

void SettingsReadingViewController::syncFont() {
  const int kind = ui_->fontsPopupButton->currentData(kItemKindRole).toInt();
  const QString shown =
      kind == CustomItem && customFont_ ? customFont_->name : ui_->fontsPopupButton->currentData().toString();
  // The menu is reselected only when it shows another family than the stored one.
  if (shown != storedFontName()) selectStoredFont();
}

}  // namespace tidewell
