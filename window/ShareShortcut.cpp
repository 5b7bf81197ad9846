#include "window/ShareShortcut.h"

#include <optional>

namespace tidewell {

namespace {

// Keys the shortcut field names with a word or a symbol rather than the
// character they type.
const struct {
  const char* name;
  Qt::Key key;
} kNamedKeys[] = {
    {"BACKSLASH", Qt::Key_Backslash},
    {"GRAVE ACCENT", Qt::Key_QuoteLeft},
    {"\u21E5", Qt::Key_Tab},
    {"HELP", Qt::Key_Help},
    {"\U0001F50A", Qt::Key_VolumeUp},
    {"\U0001F509", Qt::Key_VolumeDown},
    {"\U0001F507", Qt::Key_VolumeMute},
};

std::optional<int> keyFor(const QString& name) {
  const QString upper = name.toUpper();
  for (const auto& named : kNamedKeys)
    if (upper == QString::fromUtf8(named.name)) return named.key;
  if (upper.size() >= 2 && upper.startsWith(QLatin1Char('F'))) {
    bool ok = false;
    const int number = upper.mid(1).toInt(&ok);
    if (ok && number >= 1 && number <= 22) return Qt::Key_F1 + (number - 1);
  }
  if (name == QStringLiteral("\u2423") || upper == QLatin1String("SPACE")) return Qt::Key_Space;
  if (name.size() != 1) return std::nullopt;
  const QKeySequence single(name.toUpper());
  if (single.count() != 1) return std::nullopt;
  return single[0].key();
}

}  // namespace

QKeySequence ShareShortcut::parse(const QString& text) {
  if (text.isEmpty()) return {};
  // The key itself is the last character (or name); only what comes before it
  // can be a modifier.
  Qt::KeyboardModifiers modifiers;
  QString key = text;
  for (int index = 0; index < text.size() - 1; ++index) {
    const QChar symbol = text.at(index);
    Qt::KeyboardModifier modifier = Qt::NoModifier;
    if (symbol == QChar(0x2318))
      modifier = Qt::ControlModifier;
    else if (symbol == QChar(0x21E7))
      modifier = Qt::ShiftModifier;
    else if (symbol == QChar(0x2303))
      modifier = Qt::MetaModifier;
    else if (symbol == QChar(0x2325))
      modifier = Qt::AltModifier;
    else
      continue;
    modifiers |= modifier;
    key.remove(symbol);
  }
  if (key.isEmpty()) key = text.right(1);
  const std::optional<int> code = keyFor(key);
  if (!code) return {};
  return QKeySequence(QKeyCombination(modifiers, Qt::Key(*code)));
}

}  // namespace tidewell
