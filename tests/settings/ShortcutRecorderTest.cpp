/*
 * Tests how key presses become stored shortcut text and how the sharing pane's shortcut field
 * records them. KeyboardKey turns a key combination into a symbol string such as ⇧⌘K. KeyViewer
 * shows that string in the desktop's native notation, and isAssigned decides whether it is already
 * taken. The fixture opens the sharing pane, focuses its first shortcut field so it records, and
 * counts sharingChanged posts while each test presses keys.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "settings/KeyViewer.h"
#include "settings/KeyboardKey.h"
#include "settings/SettingsSharingViewController.h"
#include "ui_SettingsSharingViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

UserDefaults& defaults() {
  return UserDefaults::standard();
}

QKeyCombination keys(Qt::KeyboardModifiers modifiers, Qt::Key key) {
  return QKeyCombination(modifiers, key);
}

TEST(KeyboardKeyTest, NamesKeysInTheShortcutNotation) {
  const struct {
    QKeyCombination combination;
    const char* text;
  } cases[] = {
      {keys(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_K), "⇧⌘K"},
      {keys(Qt::NoModifier, Qt::Key_J), "J"},
      {keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_H), "⌘⌥H"},
      {keys(Qt::MetaModifier | Qt::ControlModifier, Qt::Key_Space), "⌃⌘SPACE"},
      {keys(Qt::NoModifier, Qt::Key_F5), "F5"},
      {keys(Qt::KeypadModifier, Qt::Key_7), "7"},
      {keys(Qt::NoModifier, Qt::Key_Backslash), "BACKSLASH"},
  };
  // The table fixes the mapping: Control gives ⌘, Meta gives ⌃, Alt gives ⌥ and Shift gives ⇧. The
  // keypad flag is dropped, and named keys are written as upper-case words.
  for (const auto& row : cases) {
    const auto key = KeyboardKey::fromEvent(row.combination);
    ASSERT_TRUE(key) << row.text;
    EXPECT_EQ(key->shortcutText(), QString::fromUtf8(row.text));
  }
  // These keys yield no KeyboardKey even with Control held.
  for (Qt::Key unnamed : {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Escape, Qt::Key_Left, Qt::Key_Delete})
    EXPECT_FALSE(KeyboardKey::fromEvent(keys(Qt::ControlModifier, unnamed))) << unnamed;
}

// What is stored in the symbols of the shortcut texts reads as the keys pressed,
// in the notation the desktop's menus use.
TEST(KeyboardKeyTest, AStoredShortcutShowsAsTheMenusWriteTheKeysPressed) {
  EXPECT_EQ(KeyViewer::shownText(QStringLiteral("⇧⌘J")), QStringLiteral("Ctrl+Shift+J"));
  const QKeyCombination pressed[] = {
      keys(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_K),
      keys(Qt::NoModifier, Qt::Key_J),
      keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_H),
      keys(Qt::MetaModifier | Qt::ControlModifier, Qt::Key_Space),
      keys(Qt::NoModifier, Qt::Key_F5),
      keys(Qt::ShiftModifier, Qt::Key_Backslash),
      keys(Qt::AltModifier, Qt::Key_QuoteLeft),
      keys(Qt::ControlModifier, Qt::Key_Tab),
      keys(Qt::ControlModifier, Qt::Key_Comma),
      keys(Qt::NoModifier, Qt::Key_VolumeUp),
  };
  for (const QKeyCombination combination : pressed) {
    const auto key = KeyboardKey::fromEvent(combination);
    ASSERT_TRUE(key);
    // Each combination must come back unchanged after the trip to symbols and then to Qt's native
    // text.
    EXPECT_EQ(KeyViewer::shownText(key->shortcutText()),
              QKeySequence(combination).toString(QKeySequence::NativeText))
        << key->shortcutText().toStdString();
  }
  EXPECT_EQ(KeyViewer::shownText(QString()), QString());
}

TEST(KeyboardKeyTest, ATakenShortcutMatchesWhateverTheOrderOfItsModifiers) {
  // The test expects ⌘⌥H and SPACE to come from reservedKeys itself. ⇧⌘K is added so that its
  // reordered form ⌘⇧K can be tested.
  const QString taken = KeyboardKey::reservedKeys + QStringLiteral(" ⇧⌘K ");
  EXPECT_TRUE(KeyboardKey::isAssigned(QStringLiteral("⌘⌥H"), taken));
  EXPECT_TRUE(KeyboardKey::isAssigned(QStringLiteral("⌘⇧K"), taken));
  EXPECT_TRUE(KeyboardKey::isAssigned(QStringLiteral("SPACE"), taken));
  EXPECT_TRUE(KeyboardKey::isAssigned(QStringLiteral("⇧SPACE"), taken));
  // ⌘K and ⌥⌘K share a key with ⇧⌘K but not its modifier set, so they are free.
  EXPECT_FALSE(KeyboardKey::isAssigned(QStringLiteral("⌘K"), taken));
  EXPECT_FALSE(KeyboardKey::isAssigned(QStringLiteral("⌥⌘K"), taken));
  EXPECT_FALSE(KeyboardKey::isAssigned(QString(), taken));
  // Empty text and a missing list are never taken.
  EXPECT_FALSE(KeyboardKey::isAssigned(QStringLiteral("J"), std::nullopt));
}

class ShortcutFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    defaults().removeObjectForKey(QStringLiteral("Instapaper_built_in_shortcutkey"));
    defaults().removeObjectForKey(QStringLiteral("Pocket_built_in_hiddenkey"));
    // Another destination already holds ⌥⌘P, so Ctrl+Alt+P pressed in the first field collides
    // with it.
    defaults().setObject(QStringLiteral("⌥⌘P"), QStringLiteral("Pocket_built_in_shortcutkey"));
    pane = std::make_unique<SettingsSharingViewController>();
    pane->show();
    field = pane->shortcutField(0);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Delivers the focus change that starts recording.
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->isRecording());
    // The observer captures this, so TearDown removes it before the fixture is destroyed.
    token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("sharingChanged"), QVariant(), [this](const Notification&) { ++sharingChanges; });
  }
  void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }

  QString stored() const {
    return defaults().stringForKey(QStringLiteral("Instapaper_built_in_shortcutkey")).value_or(QString());
  }
  QString feedback() const { return pane->form().feedbackField->text(); }

  std::unique_ptr<SettingsSharingViewController> pane;
  KeyViewer* field = nullptr;
  NotificationCenter::ObserverToken token = 0;
  int sharingChanges = 0;
};

TEST_F(ShortcutFieldTest, StoresAFreeCombinationAtOnce) {
  QTest::keyPress(field, Qt::Key_K, Qt::ShiftModifier | Qt::ControlModifier);
  QTest::keyRelease(field, Qt::Key_K, Qt::ShiftModifier | Qt::ControlModifier);
  // The release stores the symbol form while the field shows the native form.
  EXPECT_EQ(field->text(), QStringLiteral("Ctrl+Shift+K"));
  EXPECT_EQ(stored(), QStringLiteral("⇧⌘K"));
  EXPECT_FALSE(field->isShowingTaken());
  EXPECT_EQ(sharingChanges, 1);
  // After a free combination, the feedback line returns to the standing instruction.
  EXPECT_EQ(feedback(), SettingsSharingViewController::instruction);
}

TEST_F(ShortcutFieldTest, RefusesTakenCombinationsInRed) {
  const struct {
    QKeyCombination combination;
    const char* shown;
  } cases[] = {
      {keys(Qt::NoModifier, Qt::Key_J), "J"},
      {keys(Qt::ControlModifier, Qt::Key_Q), "Ctrl+Q"},
      {keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_H), "Ctrl+Alt+H"},
      // Another destination's shortcut.
      {keys(Qt::AltModifier | Qt::ControlModifier, Qt::Key_P), "Ctrl+Alt+P"},
  };
  for (const auto& row : cases) {
    // handleKeyUp takes the combination directly, without synthesized key events.
    field->handleKeyUp(row.combination);
    EXPECT_EQ(field->text(), QString::fromUtf8(row.shown));
    EXPECT_TRUE(field->isShowingTaken());
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(feedback(), QString::fromUtf8(row.shown) + QStringLiteral(" is already in use."));
    // A taken combination is shown and reported but is not written to the store.
    EXPECT_EQ(stored(), QString());
  }
  // Leaving the field while a taken combination shows brings the old one back.
  field->clearFocus();
  QCoreApplication::processEvents();
  EXPECT_FALSE(field->isRecording());
  // The empty text is the value from the start of recording, which SetUp cleared.
  EXPECT_EQ(field->text(), QString());
  EXPECT_FALSE(field->isShowingTaken());
}

TEST_F(ShortcutFieldTest, CtrlQWhileRecordingDoesNotReachTheWindow) {
  QShortcutEvent* unused = nullptr;
  Q_UNUSED(unused);
  QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
  QCoreApplication::sendEvent(field, &override);
  // Accepting ShortcutOverride makes Qt deliver Ctrl+Q to the field as a key event instead of
  // firing a matching shortcut.
  EXPECT_TRUE(override.isAccepted());
}

TEST_F(ShortcutFieldTest, EscapeAndUnnamedKeysKeepTheShortcut) {
  field->handleKeyUp(keys(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_K));
  // Return and Left have no KeyboardKey, so the shown combination stays as it is.
  field->handleKeyUp(keys(Qt::NoModifier, Qt::Key_Return));
  field->handleKeyUp(keys(Qt::NoModifier, Qt::Key_Left));
  EXPECT_EQ(field->text(), QStringLiteral("Ctrl+Shift+K"));
  field->handleKeyUp(keys(Qt::NoModifier, Qt::Key_Escape));
  EXPECT_FALSE(field->isRecording());
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(stored(), QString()) << "the value from the start of recording is written back";
}

TEST_F(ShortcutFieldTest, HidingADestinationStoresItsHiddenKey) {
  auto* shown = qobject_cast<QCheckBox*>(
      pane->form().tableView->itemWidget(pane->form().tableView->topLevelItem(1), 2));
  ASSERT_NE(shown, nullptr);
  // Row 1, column 2 holds the check box that controls the hidden key read below. Clicking it
  // stores true and posts sharingChanged once.
  shown->click();
  EXPECT_TRUE(defaults().boolForKey(QStringLiteral("Pocket_built_in_hiddenkey")));
  EXPECT_EQ(sharingChanges, 1);
}

}  // namespace
}  // namespace tidewell::test
