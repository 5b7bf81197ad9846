#pragma once

#include <QKeyCombination>
#include <QString>

#include <optional>

namespace tidewell {

// One key with the modifiers held, as a sharing destination's shortcut: the
// key codes and modifier symbols of the shortcut texts the share menu reads
// ("⇧⌘N", "F5", "SPACE"). On this desktop Ctrl is the command key (⌘), Alt
// the option key (⌥) and the Super/Meta key the control key (⌃).
struct KeyboardKey {
  enum Modifier : unsigned {
    Shift = 1u << 0,
    Control = 1u << 1,
    Command = 1u << 2,
    Option = 1u << 3,
  };

  unsigned modifiers = 0;
  quint16 keyCode = 0;

  // The key's code from a key event; none for a key the shortcut texts cannot
  // name (Return, Delete, Escape, the arrows…).
  static std::optional<KeyboardKey> fromEvent(QKeyCombination combination);
  // The key's name in the shortcut texts ("k", "F5", "Space"); empty for an
  // unnamed code.
  static QString keyName(quint16 keyCode);

  // Modifier symbols in the order ⇧ ⌃ ⌘ ⌥, then the key's name; empty when
  // the key has no name.
  QString description() const;
  // As the shortcut field shows and stores it.
  QString shortcutText() const { return description().toUpper(); }

  // The shortcuts the application itself keeps, each preceded by a space.
  static const QString reservedKeys;
  // Whether `assignedKeys` (entries between spaces) holds the combination of
  // `text`, whatever the order of the modifier symbols.
  static bool isAssigned(const QString& text, const std::optional<QString>& assignedKeys);
};

}  // namespace tidewell
