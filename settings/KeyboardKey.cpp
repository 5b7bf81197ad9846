/*
 * Translates key events into the key codes and symbol texts used in shortcut strings, and checks a
 * typed shortcut against a space-separated list of assigned ones. Both lookups are built once, on
 * first use, from the single table kKeys. fromEvent maps a Qt key to a code, keyName maps a code
 * to a name, and description writes the modifier symbols followed by that name. isAssigned
 * compares texts after splitting off their leading modifier symbols, so it never needs a
 * KeyboardKey.
 */
#include "settings/KeyboardKey.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace tidewell {
namespace {

// One row of kKeys: the Qt key, the code stored in a KeyboardKey, and the UTF-8 name that
// description() writes for it.
struct KeyEntry {
  int qtKey;
  quint16 keyCode;
  const char* name;
};

// The one table from this desktop's keys to the shortcut texts' key codes and
// names. A keypad key is found by the character it types, so a keypad digit
// is named like the digit of the main row.
const KeyEntry kKeys[] = {
    {Qt::Key_A, 0, "a"},
    {Qt::Key_S, 1, "s"},
    {Qt::Key_D, 2, "d"},
    {Qt::Key_F, 3, "f"},
    {Qt::Key_H, 4, "h"},
    {Qt::Key_G, 5, "g"},
    {Qt::Key_Z, 6, "z"},
    {Qt::Key_X, 7, "x"},
    {Qt::Key_C, 8, "c"},
    {Qt::Key_V, 9, "v"},
    {Qt::Key_section, 10, "§"},
    {Qt::Key_B, 11, "b"},
    {Qt::Key_Q, 12, "q"},
    {Qt::Key_W, 13, "w"},
    {Qt::Key_E, 14, "e"},
    {Qt::Key_R, 15, "r"},
    {Qt::Key_Y, 16, "y"},
    {Qt::Key_T, 17, "t"},
    {Qt::Key_1, 18, "1"},
    {Qt::Key_2, 19, "2"},
    {Qt::Key_3, 20, "3"},
    {Qt::Key_4, 21, "4"},
    {Qt::Key_6, 22, "6"},
    {Qt::Key_5, 23, "5"},
    {Qt::Key_Equal, 24, "="},
    {Qt::Key_9, 25, "9"},
    {Qt::Key_7, 26, "7"},
    {Qt::Key_Minus, 27, "-"},
    {Qt::Key_8, 28, "8"},
    {Qt::Key_0, 29, "0"},
    {Qt::Key_BracketRight, 30, "]"},
    {Qt::Key_O, 31, "o"},
    {Qt::Key_U, 32, "u"},
    {Qt::Key_BracketLeft, 33, "["},
    {Qt::Key_I, 34, "i"},
    {Qt::Key_P, 35, "p"},
    {Qt::Key_L, 37, "l"},
    {Qt::Key_J, 38, "j"},
    {Qt::Key_Apostrophe, 39, "'"},
    {Qt::Key_K, 40, "k"},
    {Qt::Key_Semicolon, 41, ";"},
    {Qt::Key_Backslash, 42, "backslash"},
    {Qt::Key_Comma, 43, ","},
    {Qt::Key_Slash, 44, "/"},
    {Qt::Key_N, 45, "n"},
    {Qt::Key_M, 46, "m"},
    {Qt::Key_Period, 47, "."},
    {Qt::Key_Tab, 48, "⇥"},
    {Qt::Key_Space, 49, "Space"},
    {Qt::Key_QuoteLeft, 50, "grave accent"},
    {Qt::Key_Control, 55, "⌘"},
    {Qt::Key_Shift, 56, "⇧"},
    {Qt::Key_CapsLock, 57, "⇪"},
    {Qt::Key_Alt, 58, "⌥"},
    {Qt::Key_Meta, 59, "⌃"},
    {Qt::Key_AltGr, 61, "⌥"},
    {Qt::Key_F17, 64, "F17"},
    {Qt::Key_Asterisk, 67, "*"},
    {Qt::Key_Plus, 69, "+"},
    {Qt::Key_VolumeUp, 72, "🔊"},
    {Qt::Key_VolumeDown, 73, "🔉"},
    {Qt::Key_VolumeMute, 74, "🔇"},
    {Qt::Key_F18, 79, "F18"},
    {Qt::Key_F19, 80, "F19"},
    {Qt::Key_F20, 90, "F20"},
    {Qt::Key_F5, 96, "F5"},
    {Qt::Key_F6, 97, "F6"},
    {Qt::Key_F7, 98, "F7"},
    {Qt::Key_F3, 99, "F3"},
    {Qt::Key_F8, 100, "F8"},
    {Qt::Key_F9, 101, "F9"},
    {Qt::Key_F11, 103, "F11"},
    {Qt::Key_F13, 105, "F13"},
    {Qt::Key_F16, 106, "F16"},
    {Qt::Key_F14, 107, "F14"},
    {Qt::Key_F10, 109, "F10"},
    {Qt::Key_F12, 111, "F12"},
    {Qt::Key_F15, 113, "F15"},
    {Qt::Key_Help, 114, "Help"},
    {Qt::Key_F4, 118, "F4"},
    {Qt::Key_F2, 120, "F2"},
    {Qt::Key_F1, 122, "F1"},
};

// The symbols that splitModifiers strips from the front of a shortcut text; their order here does
// not matter, since the result is a set.
const QString kModifierSymbols = QStringLiteral("⇧⌃⌘⌥");

// The leading modifier symbols of a shortcut text, as a set, and the rest.
std::pair<QSet<QChar>, QString> splitModifiers(const QString& text) {
  // A set, so duplicates and order drop out: "⌘⇧N" and "⇧⌘N" both give ({⇧,⌘}, "N").
  QSet<QChar> symbols;
  int index = 0;
  while (index < text.size() && kModifierSymbols.contains(text[index])) symbols.insert(text[index++]);
  // Only leading symbols are taken; a symbol after the key stays in the rest, and an all-symbol
  // text such as "⌥⌘" leaves an empty rest.
  return {symbols, text.mid(index)};
}

}  // namespace

// Split on spaces with empty parts skipped, as isAssigned does, each entry becomes one shortcut
// text; the leading space yields no entry.
const QString KeyboardKey::reservedKeys = QStringLiteral(
    " ⌘, ⌘H ⌥⌘H ⌘Q ⌘N ⇧⌘N ⌘W ⌥⌘W ⌘P ⇧⌘P ⌘Z ⇧⌘Z ⌘X ⌘C ⌥⌘C ⌘V ⌘A ⌃⌘SPACE ⌘: ⌘; ⌘1 ⌘2 ⌥1 ⌥2 ⌥3 ⌘L ⌘D ⌘0 "
    "⌘= ⌘- ⌘+ ⌘S ⌥⌘S ⌘R J K C N P ⌘F ⌥⌘F R ⌃R F ⌃F V S ⌘B ⌘M SPACE ⇧SPACE B W Q");

std::optional<KeyboardKey> KeyboardKey::fromEvent(QKeyCombination combination) {
  // Built on the first call; the language initialises a local static only once, even with
  // concurrent callers.
  static const QHash<int, quint16> codes = [] {
    QHash<int, quint16> table;
    for (const KeyEntry& entry : kKeys) table.insert(entry.qtKey, entry.keyCode);
    return table;
  }();
  // Only the key is looked up, not the modifiers; a key with no row, such as Qt::Key_Return, gives
  // none.
  const auto found = codes.constFind(int(combination.key()));
  if (found == codes.constEnd()) return std::nullopt;
  KeyboardKey key;
  key.keyCode = *found;
  // Follows the desktop mapping in the header, where Meta becomes Control and Ctrl becomes
  // Command. For example, Ctrl+Shift+N gives Shift|Command with code 45, which description()
  // writes as "⇧⌘n" and shortcutText as "⇧⌘N".
  const Qt::KeyboardModifiers held = combination.keyboardModifiers();
  if (held & Qt::ShiftModifier) key.modifiers |= Shift;
  if (held & Qt::MetaModifier) key.modifiers |= Control;
  if (held & Qt::ControlModifier) key.modifiers |= Command;
  if (held & Qt::AltModifier) key.modifiers |= Option;
  return key;
}

QString KeyboardKey::keyName(quint16 keyCode) {
  // Alt and AltGr share the name "⌥", but lookup is by code, so each code has one name. A code
  // with no row, such as 36, gets an empty string from QHash::value.
  static const QHash<quint16, QString> names = [] {
    QHash<quint16, QString> table;
    for (const KeyEntry& entry : kKeys) table.insert(entry.keyCode, QString::fromUtf8(entry.name));
    return table;
  }();
  return names.value(keyCode);
}

QString KeyboardKey::description() const {
  const QString name = keyName(keyCode);
  // An unnamed code yields no text at all, rather than bare modifier symbols.
  if (name.isEmpty()) return QString();
  QString text;
  // The order ⇧⌃⌘⌥ is fixed whatever the bit values, so equal keys always give equal texts.
  if (modifiers & Shift) text += QStringLiteral("⇧");
  if (modifiers & Control) text += QStringLiteral("⌃");
  if (modifiers & Command) text += QStringLiteral("⌘");
  if (modifiers & Option) text += QStringLiteral("⌥");
  return text + name;
}

bool KeyboardKey::isAssigned(const QString& text, const std::optional<QString>& assignedKeys) {
  // An empty text, or no list at all, is never assigned.
  if (text.isEmpty() || !assignedKeys) return false;
  const auto wanted = splitModifiers(text);
  // SkipEmptyParts drops the gaps left by leading or doubled spaces.
  const QStringList entries = assignedKeys->split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& entry : entries)
    if (splitModifiers(entry) == wanted) return true;
  return false;
}

}  // namespace tidewell
