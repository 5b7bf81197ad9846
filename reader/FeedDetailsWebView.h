#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <optional>

class QMenu;

namespace tidewell {

// The page of the article web view: every navigation goes through the
// pane's policy, and no script dialog is ever shown.
class FeedDetailsPage : public QWebEnginePage {
  Q_OBJECT

 public:
  using Decide = std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)>;

  FeedDetailsPage(QWebEngineProfile* profile, QObject* parent);
  void setDecide(Decide decide) { decide_ = std::move(decide); }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                        QString* result) override;

 private:
  Decide decide_;
};

// The web view of the article pane and of the video view: a context menu with
// the program's link commands, arrow and space keys that leave a focused text
// input alone, and a record of the user's last click or key press, so that
// only navigations the user started can reach other programs.
class FeedDetailsWebView : public QWebEngineView {
  Q_OBJECT

 public:
  // True when the focused element takes typed input; an inline frame counts.
  static const QString textAreaDetectionJavaScript;

  explicit FeedDetailsWebView(QWidget* parent = nullptr);

  // The link the last context menu was opened on, from the engine's hit test.
  const std::optional<QString>& lastSelectedLink() const { return lastSelectedLink_; }
  void clearLastSelectedLink() { lastSelectedLink_.reset(); }

  // The user pressed a mouse button or a key in the page a moment ago.
  bool isUserInitiated() const;
  // The same, and the press then counts as used: one press lets one
  // navigation reach other programs.
  bool takeUserGesture();

  // Menu items the program adds for a link; set by the pane.
  std::function<void(QMenu* menu, const QUrl& link)> extendLinkMenu;
  // Items the program adds to every menu (the shown article's commands).
  std::function<void(QMenu* menu)> extendMenu;

 signals:
  void openLinkRequested(const QUrl& link, bool inBackground);
  void returnToArticleList();
  // Space outside a text input; the pane pages or moves to another article.
  void spaceKey(bool shift);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 public:
  // Hands a key the view held back (while it asked the page about text
  // input) to the page after all.
  void replayKey(int key, Qt::KeyboardModifiers modifiers);

 private:
  void watchFocusProxy();
  bool handleKey(QKeyEvent* event);

  std::optional<QString> lastSelectedLink_;
  QPointer<QWidget> watchedProxy_;
  QElapsedTimer lastUserInput_;
  bool replaying_ = false;
};

}  // namespace tidewell
