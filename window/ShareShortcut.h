#pragma once

#include <QKeySequence>
#include <QString>

namespace tidewell {

// A share destination's keyboard shortcut as the settings write it: modifier
// symbols ("⌘" command, "⇧" shift, "⌃" control, "⌥" option) followed by a key
// name ("F1" to "F22", "␣" or "SPACE", else the key's own character). Command
// becomes Ctrl and control becomes Meta, as on every Linux desktop.
class ShareShortcut {
 public:
  // An empty sequence when the text is empty or names no key we can bind.
  static QKeySequence parse(const QString& text);
};

}  // namespace tidewell
