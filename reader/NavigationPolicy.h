#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// Decides what the article pane does with a navigation its web view asks for.
// Only http and https pages load; the desktop gets an address only when it is
// http, https or mailto and the user clicked; "feed:" goes to the add-feed
// sheet; everything else is ignored.
class NavigationPolicy {
 public:
  enum class Kind { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

  struct Request {
    QUrl url;
    Kind kind = Kind::Other;
    bool mainFrame = true;
    // The page asks for a new window (a link with a target, window.open).
    bool newWindow = false;
    // A click or key press of the user started it.
    bool userInitiated = false;
  };

  struct PaneState {
    bool hasCurrentItem = false;
    std::optional<QString> currentLink;
    bool hasStoredReader = false;
    qint64 linkClickAction = 0;
    qint64 titleClickAction = 0;
  };

  enum class Action {
    Allow,
    Cancel,
    // Hand `url` to the desktop (the browser, the mail program).
    OpenExternally,
    OpenPictureViewer,
    OpenAddFeed,
    // Load `url` in the pane and scroll to `fragment` once it is there.
    LoadWithFragment,
    // Allow, and the pane now shows a live page.
    AllowLivePage,
    // Load the page of a new-window request in the pane itself.
    ShowPageInPane,
    ToggleReader,
    InvalidLink,
  };

  struct Decision {
    Action action = Action::Cancel;
    QUrl url;
    bool inBackground = false;
    QString fragment;
    QString picture;
  };

  static Decision decide(const Request& request, const PaneState& state);

  // Addresses the desktop may be asked to open.
  static bool isExternallyOpenable(const QUrl& url);
  static bool isWebAddress(const QUrl& url);

  // The script that scrolls to an element: the id goes in as a JSON string,
  // and a missing element leaves the page where it is.
  static QString scrollToElementScript(const QString& id);

  static const QString kArticleScheme;
  static const QString kPictureScheme;
};

}  // namespace tidewell
