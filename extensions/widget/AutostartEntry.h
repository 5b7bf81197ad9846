#pragma once

#include <QString>

namespace tidewell::extension {

// "Start at login" for the widgets: an XDG autostart entry in the user's
// configuration folder, a copy of the widget's installed launcher entry (or,
// for a build that was never installed, an entry that starts this program).
// The install step rewrites an existing copy when the program moves.
class AutostartEntry {
 public:
  static QString path();  // "$XDG_CONFIG_HOME/autostart/tidewell-widget.desktop"

  // On when the entry exists and the desktop has not been told to skip it.
  static bool isEnabled();
  // False when the entry cannot be written or removed.
  static bool setEnabled(bool enabled);

  // The text written when no installed entry is found.
  static QString entryFor(const QString& program);
};

}  // namespace tidewell::extension
