#pragma once

#include "window/WindowHooks.h"

#include <QKeySequence>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// One entry of the share menu, or a separator between groups.
struct ShareDestination {
  enum class Kind { Separator, ReadLater, CopyLink, Mail, Browser };
  Kind kind = Kind::Separator;
  QString identifier;
  QString title;
  QKeySequence shortcut;
  QString desktopId;          // a browser's desktop entry
  ReadLaterService service;   // a read-later destination
};

// The share menu's entries, in order: the read-later services, then copy link
// and e-mail, then the installed browsers. Hidden destinations (a "_hiddenkey"
// flag in the settings, or the service's own flag) are left out.
class ShareDestinations {
 public:
  struct Environment {
    std::vector<ReadLaterService> readLater;
    std::function<bool(const QString& key)> isHidden;
    // The desktop id and name of an installed browser among the candidates; none when not installed.
    std::function<std::optional<std::pair<QString, QString>>(const std::vector<QString>& desktopIds)> findBrowser;
    // The user's shortcut text for a destination, as the sharing settings store it.
    std::function<std::optional<QString>(const QString& identifier)> shortcut;
  };

  static std::vector<ShareDestination> build(const Environment& environment);
  // The environment of this desktop: installed applications and the user's settings.
  static Environment systemEnvironment();
};

}  // namespace tidewell
