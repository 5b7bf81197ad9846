#pragma once

#include "window/BaseWindowController.h"

#include "platform/objectstore/ObjectID.h"
#include "platform/runtime/NotificationCenter.h"

#include <QPointer>

#include <functional>

class QStackedWidget;

namespace tidewell {

class MediaViewerPane;
struct FloatingSnapshot;
struct PaneFactory;
struct WindowCommand;

// A floating article window: one article in its own article pane, beside the
// main window, with its own toolbar (read and favourite toggles act on its one
// article). The article's pictures or its video take the article's place
// until the window goes back. Closing it posts "floatingWindowClosed" with the article's object
// ID, so the main window forgets it.
class FloatWindowController : public BaseWindowController {
  Q_OBJECT
 public:
  static inline const QString frameAutosaveName = QStringLiteral("Float App Window");
  static inline const QString closedNotification = QStringLiteral("floatingWindowClosed");

  explicit FloatWindowController(NotificationCenter& center = NotificationCenter::defaultCenter(),
                                 QWidget* parent = nullptr);
  ~FloatWindowController() override;

  // Records the article and shows it.
  void configure(Item* item);
  const ObjectID& objectID() const { return objectID_; }
  ArticlePane* articlePane() const { return article_; }

  ArticlePane* visibleDetailViewController() const override;
  void navigate(bool back, bool closing = false) override;
  void toggleReadStatus();
  void toggleFavoriteStatus();
  void applyTheme();
  // The article's pictures in place of the article, from `selectedLink` on
  // when it is one of them.
  void openImageView(const QString& selectedLink = {});
  MediaViewerPane* picturesPane() const { return pictures_; }
  bool showsPictures() const;
  // The first of `videos`, else the article's own video, in place of the article.
  void openVideoView(Item* item, const QList<QUrl>& videos, const QString& title) override;
  MediaViewerPane* videoPane() const { return video_; }
  bool showsVideo() const;

  // The window's menus, from the rows of the command table a floating window
  // offers. `mainWindowAction` gives the main window's own action for a row the
  // floating window does not answer for (the application's commands, the Theme
  // submenu), so each of their shortcuts stays one action in the program.
  using MainWindowAction = std::function<QAction*(const WindowCommand&)>;
  void buildMenus(const MainWindowAction& mainWindowAction);
  // Enables and titles the window's own menu items for its article.
  void validateMenus();
  QAction* menuAction(const QString& parentIdentifier, const QString& identifier) const;
  FloatingSnapshot snapshot() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void updateArticleControls() override;

 private:
  void handleMenuItem(QAction* action);
  void showArticleView();
  // Makes the viewer the first time, then shows it in place of the article; false when none can be made.
  bool showViewer(QPointer<MediaViewerPane>& viewer, MediaViewerPane* (PaneFactory::*make)(QWidget*) const);

  NotificationCenter& center_;
  QStackedWidget* stack_;
  ArticlePane* article_;
  QPointer<MediaViewerPane> pictures_;
  QPointer<MediaViewerPane> video_;
  ObjectID objectID_;
  QList<QPointer<QAction>> menuActions_;  // the items this window validates
  bool closedPosted_ = false;
  NotificationCenter::ObserverToken themeObserver_ = 0;
};

}  // namespace tidewell
