#pragma once

#include "platform/desktop/SharingService.h"
#include "window/UploadFailure.h"

#include <QIcon>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tidewell {

// One entry of the share menu, as the sharing integrations list it. What the
// window does with the shown article's link depends on the kind.
struct ShareDestination {
  enum class Kind { ReadLater, Twitter, CopyLink, SharingService, Browser };
  using UploadCompletion =
      std::function<void(std::optional<UploadFailure> failure, std::optional<QString> title)>;

  Kind kind = Kind::CopyLink;
  QString identifier;
  QString title;
  QIcon icon;
  // In the text form of the shortcut field ("⇧⌘K"); empty when none.
  QString shortcut;
  QString desktopId;                      // a browser's desktop entry
  std::optional<SharingService> service;  // a service of the desktop
  // A read-later service: saves the address; the completion, on any thread, gets
  // why it did not or the saved title.
  std::function<void(const QUrl& link, UploadCompletion completion)> upload;
};

}  // namespace tidewell
