/*
 * Tests the Reading settings pane and the helpers it relies on. PrimaryViewCode packs a view mode
 * and three flags into one stored integer. weightMenus and nearestWeight turn a font's weights
 * into menu entries and map stored weights onto them. FontList decodes, lists and inspects fonts.
 * Pane tests change a control, emitting activated where needed, then read the stored defaults and
 * count notifications. Each test removes the keys it wrote.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "settings/CustomFontPicker.h"
#include "settings/FontList.h"
#include "settings/PrimaryViewCode.h"
#include "settings/SettingsReadingViewController.h"
#include "store/Settings.h"
#include "tests/support/Wait.h"
#include "ui_SettingsReadingViewController.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

UserDefaults& defaults() {
  return UserDefaults::standard();
}

// Each row gives a stored code, the mode and three flags it reads as, and whether reader or web
// options show. For example, 310 reads as mode 3 with only the second flag and shows web options.
TEST(PrimaryViewCodeTest, ControlsAndCodesMatch) {
  const struct {
    qint64 code;
    PrimaryViewCode controls;
    bool readerOptions;
    bool webOptions;
  } cases[] = {
      {0, {0, false, false, false}, false, false}, {1, {0, false, false, false}, false, false},
      {10, {1, false, false, false}, true, false}, {11, {1, true, false, false}, true, false},
      {21, {2, true, false, false}, true, false},  {300, {3, false, false, false}, false, true},
      {301, {3, false, false, true}, false, true}, {310, {3, false, true, false}, false, true},
      {313, {3, false, true, true}, false, true},  {320, {3, false, true, false}, false, true},
      {5, {3, false, false, false}, true, false},  {-1, {3, false, false, false}, false, false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(PrimaryViewCode::fromCode(row.code), row.controls) << row.code;
    EXPECT_EQ(PrimaryViewCode::showsReaderOptions(row.code), row.readerOptions) << row.code;
    EXPECT_EQ(PrimaryViewCode::showsWebOptions(row.code), row.webOptions) << row.code;
  }
  // Writing keeps only the flags that matter for a mode. Mode 0 writes 1 whatever its flags are,
  // and mode 3 with the first flag writes 300.
  const struct {
    PrimaryViewCode controls;
    qint64 code;
  } writes[] = {{{0, true, true, true}, 1},     {{1, false, true, true}, 10},
                {{2, true, false, false}, 21},  {{3, true, false, false}, 300},
                {{3, false, true, false}, 310}, {{3, false, true, true}, 311}};
  for (const auto& row : writes) EXPECT_EQ(row.controls.code(), row.code);
}

TEST(ReadingPaneTest, ChoosingAViewModeStoresItsCodeAndPostsOnce) {
  defaults().setInteger(11, QStringLiteral("defaultPrimaryView"));
  SettingsReadingViewController pane;
  auto& form = pane.form();
  // Code 11 selects the second item with optimize checked and shows only reader controls.
  EXPECT_EQ(form.primaryPopupButton->currentIndex(), 1);
  EXPECT_TRUE(form.optimizeButton->isChecked());
  EXPECT_FALSE(form.optimizeButton->isHidden());
  EXPECT_TRUE(form.javaButton->isHidden());

  int posted = 0;
  const auto token = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("defaultPrimaryViewChanged"), QVariant(), [&posted](const Notification&) { ++posted; });
  form.primaryPopupButton->setCurrentIndex(3);
  form.javaButton->setChecked(true);
  form.privateButton->setChecked(false);
  // setCurrentIndex does not emit activated, so the signal is emitted by hand the way a user's
  // pick would emit it.
  emit form.primaryPopupButton->activated(3);
  // Mode 3 with java on and private off stores 310, and exactly one change notification is posted.
  EXPECT_EQ(defaults().integerForKey(QStringLiteral("defaultPrimaryView")), 310);
  EXPECT_EQ(posted, 1);
  EXPECT_FALSE(form.javaButton->isHidden());
  EXPECT_TRUE(form.optimizeButton->isHidden());
  NotificationCenter::defaultCenter().removeObserver(token);
  defaults().removeObjectForKey(QStringLiteral("defaultPrimaryView"));
}

TEST(ReadingPaneTest, WeightMenusFollowTheFont) {
  Font font;
  // The weights 300, 400, 450 and 700 give a body menu of Light and Regular, and a title menu that
  // also has Bold.
  font.weights = {300, 400, 450, 700};
  auto titles = [](const std::vector<SettingsReadingViewController::WeightItem>& items) {
    QStringList names;
    for (const auto& item : items) names.append(item.first);
    return names;
  };
  auto menus = SettingsReadingViewController::weightMenus(font, false, std::nullopt);
  EXPECT_EQ(titles(menus.body), QStringList({"Light", "Regular"}));
  EXPECT_EQ(titles(menus.title), QStringList({"Light", "Regular", "Bold"}));
  menus = SettingsReadingViewController::weightMenus(font, true, std::nullopt);
  // When titles use the system font, the title menu lists all 9 weights instead of the font's own.
  EXPECT_EQ(menus.title.size(), 9u) << "the system font for titles offers every weight";
  Font companion;
  companion.weights = {500, 900};
  // A companion font supplies the title weights; its 500 and 900 become Medium and Black.
  menus = SettingsReadingViewController::weightMenus(font, true, companion);
  EXPECT_EQ(titles(menus.title), QStringList({"Medium", "Black"}));
}

TEST(ReadingPaneTest, AWeightTheMenuLacksBecomesTheNearestOne) {
  const std::vector<SettingsReadingViewController::WeightItem> regularAndBold{{"Regular", 400},
                                                                              {"Bold", 700}};
  const std::vector<SettingsReadingViewController::WeightItem> regularAndSemibold{{"Regular", 400},
                                                                                  {"Semibold", 600}};
  const struct {
    const std::vector<SettingsReadingViewController::WeightItem>& menu;
    qint64 wanted;
    qint64 shown;
  } cases[] = {
      {regularAndBold, 400, 400},     {regularAndBold, 100, 400}, {regularAndBold, 500, 400},
      {regularAndBold, 600, 700},     {regularAndBold, 900, 700}, {regularAndSemibold, 500, 400},
      {regularAndSemibold, 900, 600},
  };
  for (const auto& row : cases)
    EXPECT_EQ(SettingsReadingViewController::nearestWeight(row.menu, row.wanted), row.shown) << row.wanted;
  // An empty menu has no nearest weight.
  EXPECT_FALSE(SettingsReadingViewController::nearestWeight({}, 400));
}

// The stored weights are ones the new font lacks: the menus show, and the
// settings keep, the nearest weights the font has.
TEST(ReadingPaneTest, ChoosingAFontWithoutTheStoredWeightsTakesTheNearestOnes) {
  defaults().setObject(QStringLiteral("San Francisco"), QStringLiteral("defaultFontName"));
  for (const char* family : {"DejaVu Sans", "DejaVu Serif"}) {
    SCOPED_TRACE(family);
    // The stored weights 300 and 900 are both missing from the chosen family, so they should
    // become 400 and 700, its nearest Regular and Bold.
    Settings::shared().setDefaultFontWeight(300);
    Settings::shared().setDefaultTitleFontWeight(900);
    // Titles are set not to use the system font, so the title menu follows the chosen family's
    // weights.
    defaults().setBool(false, QStringLiteral("defaultUseSystemFontForTitle"));
    SettingsReadingViewController pane;
    QComboBox* menu = pane.form().fontsPopupButton;
    const int item = menu->findData(QString::fromLatin1(family));
    ASSERT_GE(item, 0);
    menu->setCurrentIndex(item);
    emit menu->activated(item);
    EXPECT_EQ(pane.form().bodyWeightsPopUpButton->currentText(), QStringLiteral("Regular"));
    EXPECT_EQ(pane.form().titleWeightsPopUpButton->currentText(), QStringLiteral("Bold"));
    EXPECT_EQ(Settings::shared().defaultFontWeight(), 400);
    EXPECT_EQ(Settings::shared().defaultTitleFontWeight(), 700);
  }
  for (const char* key : {"defaultFontName", "defaultTitleFontName", "defaultFontWeight",
                          "defaultTitleFontWeight", "defaultUseSystemFontForTitle"})
    defaults().removeObjectForKey(QString::fromLatin1(key));
}

TEST(ReadingPaneTest, TheFontMenuListsTheBundledFontsAndThePickerTheOthers) {
  const std::vector<Font> bundled = FontList::bundledFonts();
  ASSERT_FALSE(bundled.empty());
  defaults().setObject(QStringLiteral("A Family That Is Gone"), QStringLiteral("defaultFontName"));
  SettingsReadingViewController pane;
  QComboBox* menu = pane.form().fontsPopupButton;
  QStringList names;
  // The loop stops at the first item without data, so entries after the bundled fonts, such as the
  // custom-font item, are not counted.
  for (int index = 0; index < menu->count() && menu->itemData(index).isValid(); ++index)
    names.append(menu->itemData(index).toString());
  QStringList expected;
  for (const Font& font : bundled) expected.append(font.name);
  expected.sort(Qt::CaseSensitive);
  EXPECT_EQ(names, expected) << "sorted by name";
  EXPECT_GE(menu->findText(QStringLiteral("Select custom font…")), 0);
  // A stored family that is gone stays stored, and the menu says so.
  EXPECT_EQ(menu->currentIndex(), -1);
  EXPECT_TRUE(menu->placeholderText().contains(QLatin1String("A Family That Is Gone")));
  EXPECT_EQ(defaults().stringForKey(QStringLiteral("defaultFontName")),
            QStringLiteral("A Family That Is Gone"));
  EXPECT_EQ(pane.form().bodyWeightsPopUpButton->count(), 4) << "every body weight stays offered";

  CustomFontPicker picker;
  QStringList offered;
  for (const Font& font : picker.fonts()) offered.append(font.name);
  // The custom picker offers only installed system families that are not already in the bundled
  // menu.
  for (const Font& font : bundled) EXPECT_FALSE(offered.contains(font.name)) << font.name.toStdString();
  for (const QString& family : offered) EXPECT_TRUE(FontList::systemFamilies().contains(family));
}

TEST(ReadingPaneTest, AFontListWithABadEntryIsRefusedWhole) {
  QVariantMap good{{"name", "Good"},
                   {"external", false},
                   {"weights", QVariantList{400, 700}},
                   {"serif", true},
                   {"companion", "Other"}};
  const auto fonts = FontList::decode(QVariantList{good});
  ASSERT_TRUE(fonts);
  EXPECT_EQ(fonts->at(0).companion, QStringLiteral("Other"));
  EXPECT_EQ(fonts->at(0).weights, (QList<int>{400, 700}));
  // Removing any one required key from a single entry makes the whole list fail to decode;
  // companion is not among the required keys.
  for (const char* key : {"name", "external", "weights", "serif"}) {
    QVariantMap bad = good;
    bad.remove(QString::fromLatin1(key));
    EXPECT_FALSE(FontList::decode(QVariantList{good, bad})) << key;
  }
  QVariantMap wrongType = good;
  wrongType.insert(QStringLiteral("weights"), QStringLiteral("400"));
  // A weights value given as a string, or a top-level value that is not a list, also fails to
  // decode.
  EXPECT_FALSE(FontList::decode(QVariantList{wrongType}));
  EXPECT_FALSE(FontList::decode(QStringLiteral("not a list")));
}

TEST(ReadingPaneTest, PickingACustomFamilyStoresItsKeysAndRebuildsTheWeights) {
  const QStringList families = FontList::systemFamilies();
  ASSERT_FALSE(families.isEmpty());
  const std::optional<Font> font = FontList::font(families.first());
  ASSERT_TRUE(font);
  // What an earlier pick stored would make this one no change at all.
  const QStringList written{QStringLiteral("defaultCustomFontName"), QStringLiteral("defaultFontName"),
                            QStringLiteral("defaultTitleFontName"), QStringLiteral("defaultTitleFontWeight"),
                            QStringLiteral("defaultFontWeight")};
  // Clearing the keys first ensures the pick is a real change and the pane writes every key again.
  for (const QString& key : written) defaults().removeObjectForKey(key);
  SettingsReadingViewController pane;
  int fontChanges = 0;
  const auto token = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("fontChanged"), QVariant(), [&fontChanges](const Notification&) { ++fontChanges; });
  // Posting customFontChanged stands for a pick in the picker; the pane then stores the keys and
  // posts fontChanged.
  NotificationCenter::defaultCenter().post(QStringLiteral("customFontChanged"), QVariant::fromValue(*font));
  // Delivery may be deferred, so the test waits for the first fontChanged before checking the
  // keys.
  EXPECT_TRUE(waitUntil([&] { return fontChanges > 0; }));
  EXPECT_EQ(defaults().stringForKey(QStringLiteral("defaultCustomFontName")), font->name);
  EXPECT_EQ(Settings::shared().defaultFontName(), font->name);
  // A serif family gets a system title font name, and any other family gets an empty one.
  EXPECT_EQ(defaults().stringForKey(QStringLiteral("defaultTitleFontName")),
            font->serif ? QStringLiteral("-apple-system") : QString());
  QComboBox* menu = pane.form().fontsPopupButton;
  EXPECT_TRUE(menu->currentText().startsWith(font->name));
  // The menus are rebuilt with the same inputs the pane uses, so the pane's combo counts must
  // match.
  const auto menus = SettingsReadingViewController::weightMenus(
      *font, font->serif && Settings::shared().defaultUseSystemFontForTitle(), std::nullopt);
  EXPECT_EQ(pane.form().bodyWeightsPopUpButton->count(), int(menus.body.size()));
  EXPECT_EQ(pane.form().titleWeightsPopUpButton->count(), int(menus.title.size()));
  // The title-section check shows only for serif fonts.
  EXPECT_EQ(pane.form().titleSectionCheck->isHidden(), !font->serif);
  NotificationCenter::defaultCenter().removeObserver(token);
  for (const QString& key : written) defaults().removeObjectForKey(key);
}

// The list's entries name Mac families: the system entry shows the desktop's own
// interface font, and a family of the computer that is not installed is not offered.
TEST(ReadingPaneTest, TheFontMenuShowsTheFamilyReallyUsedAndOffersNoMissingOne) {
  Font missing;
  missing.name = QStringLiteral("A Family That Is Not Installed");
  Font web = missing;
  web.external = true;
  Font system;
  system.name = QStringLiteral("San Francisco");
  // The system entry's shown family is whatever Qt reports as the desktop's general interface
  // font.
  const QString interfaceFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
  EXPECT_EQ(system.shownFamily(), interfaceFamily);
  EXPECT_EQ(system.menuTitle(), QStringLiteral("System Font (") + interfaceFamily + u')');
  // A non-external family that is not installed has no shown family, and its title gains "(not
  // installed)"; a web font shows its own name.
  EXPECT_FALSE(missing.shownFamily());
  EXPECT_EQ(missing.menuTitle(), QStringLiteral("A Family That Is Not Installed (not installed)"));
  EXPECT_EQ(web.shownFamily(), web.name) << "a web font comes from the web";

  defaults().setObject(QStringLiteral("San Francisco"), QStringLiteral("defaultFontName"));
  SettingsReadingViewController pane;
  QComboBox* menu = pane.form().fontsPopupButton;
  EXPECT_EQ(menu->currentText(), system.menuTitle());
  const auto* model = qobject_cast<QStandardItemModel*>(menu->model());
  ASSERT_TRUE(model);
  for (const Font& font : FontList::bundledFonts()) {
    const int index = menu->findData(font.name);
    ASSERT_GE(index, 0) << font.name.toStdString();
    // An entry counts as installed if it is external, is the system entry, or is a family Qt
    // knows; otherwise it is disabled and labelled.
    const bool installed =
        font.external || font.name == system.name || QFontDatabase::families().contains(font.name);
    EXPECT_EQ(model->item(index)->isEnabled(), installed) << font.name.toStdString();
    EXPECT_EQ(menu->itemText(index).contains(QLatin1String("(not installed)")), !installed)
        << font.name.toStdString();
  }
}

TEST(ReadingPaneTest, SerifIsReadFromTheFontFile) {
  // Reading serifness needs font-file support and the test families, so the test is skipped when
  // either is absent.
  if (!FontList::readsFontFiles()) GTEST_SKIP() << "built without FreeType";
  // DejaVu ships with the system's fonts: its serif and sans families say so themselves.
  if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Serif"))) GTEST_SKIP() << "no DejaVu fonts";
  EXPECT_TRUE(FontList::isSerif(QStringLiteral("DejaVu Serif")));
  EXPECT_FALSE(FontList::isSerif(QStringLiteral("DejaVu Sans")));
}

}  // namespace
}  // namespace tidewell::test

namespace tidewell::test {
namespace {

TEST(ReadingPaneTest, ClickActionsReaderEngineAndTitleControlsStoreTheirKeys) {
  // Removing these keys first makes each stored value come from the clicks below, not from an
  // earlier run.
  for (const char* key : {"defaultLinkClickAction", "defaultTitleClickAction", "defaultReaderEngine",
                          "defaultReaderOptimizeParsing", "defaultTitleFontFactor", "defaultTitleSeparator"})
    defaults().removeObjectForKey(QString::fromLatin1(key));
  SettingsReadingViewController pane;
  auto& form = pane.form();
  int engineChanges = 0;
  int fontChanges = 0;
  auto& center = NotificationCenter::defaultCenter();
  const auto engineToken = center.addObserver(QStringLiteral("defaultReaderEngineChanged"), QVariant(),
                                              [&](const Notification&) { ++engineChanges; });
  const auto fontToken = center.addObserver(QStringLiteral("fontChanged"), QVariant(),
                                            [&](const Notification&) { ++fontChanges; });

  // A choice, the key it writes and the value it stores.
  const struct {
    QComboBox* box;
    int index;
    const char* key;
    qint64 stored;
  } choices[] = {{form.linkClickPopup, 2, "defaultLinkClickAction", 2},
                 {form.titleClickPopup, 3, "defaultTitleClickAction", 3},
                 {form.readerEnginePopup, 1, "defaultReaderEngine", 1}};
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.key);
    choice.box->setCurrentIndex(choice.index);
    emit choice.box->activated(choice.index);
    EXPECT_EQ(defaults().integerForKey(QString::fromLatin1(choice.key)), choice.stored);
  }
  // Of the three choices, only the reader engine posts defaultReaderEngineChanged.
  EXPECT_EQ(engineChanges, 1) << "only the engine's choice tells the windows";

  EXPECT_EQ(form.titleSizeSlider->value(), 0) << "a factor never stored is the usual size";
  form.siteRulesCheck->click();
  EXPECT_TRUE(Settings::shared().defaultReaderOptimizeParsing());
  const int before = fontChanges;
  // setValue emits valueChanged without user input, so the factor 8 is stored with no manual emit.
  form.titleSizeSlider->setValue(8);
  EXPECT_DOUBLE_EQ(defaults().doubleForKey(QStringLiteral("defaultTitleFontFactor")), 8.0);
  form.titleSeparatorCheck->click();
  EXPECT_TRUE(defaults().boolForKey(QStringLiteral("defaultTitleSeparator")));
  // The slider and the separator checkbox each post one fontChanged, giving two more than before.
  EXPECT_EQ(fontChanges, before + 2) << "the pages redraw their titles";

  // Values stored elsewhere show when the pane is made.
  defaults().setInteger(1, QStringLiteral("defaultLinkClickAction"));
  // A new pane must read the stored link action 1, engine 1 and factor 8 back into its controls.
  SettingsReadingViewController again;
  EXPECT_EQ(again.form().linkClickPopup->currentIndex(), 1);
  EXPECT_EQ(again.form().readerEnginePopup->currentIndex(), 1);
  EXPECT_EQ(again.form().titleSizeSlider->value(), 8);

  center.removeObserver(engineToken);
  center.removeObserver(fontToken);
  for (const char* key : {"defaultLinkClickAction", "defaultTitleClickAction", "defaultReaderEngine",
                          "defaultReaderOptimizeParsing", "defaultTitleFontFactor", "defaultTitleSeparator"})
    defaults().removeObjectForKey(QString::fromLatin1(key));
}

TEST(ReadingPaneTest, AWebFontChosenOfflineWarnsAndIsStoredAllTheSame) {
  std::optional<Font> webFont;
  for (const Font& font : FontList::bundledFonts())
    if (font.external) webFont = font;
  ASSERT_TRUE(webFont) << "the font list offers web fonts";
  defaults().setObject(QStringLiteral("San Francisco"), QStringLiteral("defaultFontName"));
  for (const bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    QWidget window;
    auto* pane = new SettingsReadingViewController(&window);
    // Connectivity is injected so each round can act as online or offline without a real network.
    pane->setConnectivity([online] { return online; });
    window.show();
    QComboBox* menu = pane->form().fontsPopupButton;
    const int item = menu->findData(webFont->name);
    ASSERT_GE(item, 0);
    menu->setCurrentIndex(item);
    emit menu->activated(item);
    // The web font is stored whether or not the user is online.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("defaultFontName")), webFont->name);
    // The offline alert is found by its object name and must exist only in the offline round.
    auto* warning = pane->findChild<QMessageBox*>(QStringLiteral("webFontOfflineAlert"));
    EXPECT_EQ(warning != nullptr, !online);
    if (warning) {
      EXPECT_EQ(warning->text(), QStringLiteral("No internet connection available"));
      EXPECT_TRUE(warning->informativeText().contains(QStringLiteral("🄴")));
      warning->close();
    }
    // The stored font is reset so the next round again starts from the system entry.
    defaults().setObject(QStringLiteral("San Francisco"), QStringLiteral("defaultFontName"));
  }
  defaults().removeObjectForKey(QStringLiteral("defaultFontName"));
}

}  // namespace
}  // namespace tidewell::test
