#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

#include "platform/objectstore/ObjectID.h"
#include "platform/secrets/HttpCredential.h"
#include "window/UploadFailure.h"

namespace tidewell {

// A read-later service the link menu can send a link to.
struct ReadLaterDestination {
  // The service's reply: why it did not save the article, or the title it saved
  // it under (either may be missing). May arrive on any thread.
  using Reply =
      std::function<void(const std::optional<UploadFailure>& failure, const std::optional<QString>& title)>;
  QString title;
  QIcon icon;
  std::function<void(const QUrl& link, Reply reply)> upload;
};

// What the article pane asks of the rest of the program. The window wires
// these to the front door of local changes and to its own views; each has a
// working default, so the pane runs on its own in tests and small tools.
struct ArticlePaneServices {
  // Stores a reader text (or clears it: none and engine 0) with the article;
  // `done` runs on the main thread afterwards. Default: a background context
  // of the shared stack.
  std::function<void(const ObjectID& item, const std::optional<QString>& reader,
                     const std::optional<QString>& poster, qint64 engine, std::function<void()> done)>
      updateItemReader;
  // Replaces the article's poster with a better picture of its page, in the
  // row's current content and reader text too.
  std::function<void(const ObjectID& item, const QString& poster, std::function<void()> done)>
      updateItemPoster;
  // Marks the article read (floating windows' read timer).
  std::function<void(const ObjectID& item)> markRead;
  // Hands an address to the browser. Default: the desktop's handler.
  std::function<void(const QUrl& url, bool inBackground)> openInBrowser;

  // Context-menu commands on the shown article; left out of the menu when unset.
  std::function<void(const ObjectID& item)> toggleStarred;
  std::function<void(const ObjectID& item)> toggleRead;
  std::function<void(const ObjectID& item)> share;

  // The read-later services that take a link now (logged in, not hidden), in the
  // order Pocket, Instapaper. Default: the program's shared destinations.
  std::function<std::vector<ReadLaterDestination>()> readLaterDestinations;
  // The stored default credential of a page's protection space (its server and
  // the realm it named). Default: the secret store.
  std::function<std::optional<HttpCredential>(const QUrl& page, const QString& realm)> credentialFor;

  static ArticlePaneServices defaults();
};

}  // namespace tidewell
