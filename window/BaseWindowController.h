#pragma once

#include "window/ShareDestination.h"
#include "window/SharingObject.h"
#include "window/ToolbarLayout.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;
class QToolButton;

namespace tidewell {

class ArticlePane;
class Item;
class MediaViewerPane;
class SheetPresenter;

// What the main window and the floating article windows share: the article
// toolbar (reader, pictures, back and forward, star, share), sharing through
// the share menu's destinations, printing, the theme command, the no-network
// sheet and Ctrl+[ / Ctrl+] navigation.
class BaseWindowController : public QMainWindow {
  Q_OBJECT
 public:
  explicit BaseWindowController(QWidget* parent = nullptr);
  ~BaseWindowController() override;

  // The toolbar item of an identifier ("Star", "Share", …), for tests and subclasses.
  QAction* toolbarAction(const QString& identifier) const { return toolbarActions_.value(identifier); }
  QStringList toolbarIdentifiers() const { return toolbarIdentifiers_; }
  QMenu* shareMenu() const { return shareMenu_; }
  SheetPresenter& sheets() const { return *sheets_; }
  bool readerAvailable() const { return readerAvailable_; }

  // The article pane the window shows, when one is visible.
  virtual ArticlePane* visibleDetailViewController() const = 0;
  virtual SharingObject currentSharingObject() const;

  void rebuildToolbar(const QStringList& identifiers);
  // Redraws the toolbar's symbolic icons in the window's text colour.
  void refreshToolbarIcons();
  void rebuildShareMenu();
  void performShare(const ShareDestination& destination);
  void showNoNetworkWarning();
  void printNewsArticle();
  void toggleTheme();
  virtual void toggleReadView();
  // The menu's Reader View flips the toolbar's reader button, then acts as a click on it.
  void toggleReaderFromMenu();
  // Tweets and Mastodon posts have no reader view: the reader button offers
  // their actions instead.
  enum class SocialKind { None, Twitter, Mastodon };
  static SocialKind socialKind(const Item* item);
  QMenu* socialMenu(SocialKind kind);
  void handleTwitterAction(const QString& identifier);
  void handleMastodonAction(bool onlyParent);
  virtual void navigate(bool back, bool closing = false) = 0;
  // The video view in place of the article; none here.
  virtual void openVideoView(Item* item, const QList<QUrl>& videos, const QString& title);
  // What an article pane of this window asks beyond its pictures: its embedded
  // videos in the video view, an open options sheet kept in step.
  void followArticlePane(ArticlePane* pane);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void setArticleControlsEnabled(bool enabled);
  // Brings the reader, star and pictures controls in line with the shown article.
  virtual void updateArticleControls();
  // The toolbar holds new buttons: a window that watches one of them finds it again.
  virtual void toolbarRebuilt() {}
  bool isConnected() const;
  // The article the tweet actions apply to when no article pane shows one (the timeline's).
  virtual Item* socialActionItem() const;

  QToolBar* toolbar_;
  QHash<QString, QAction*> toolbarActions_;
  QStringList toolbarIdentifiers_;
  QToolButton* shareButton_;
  QMenu* shareMenu_;
  QLabel* titleLabel_;
  QComboBox* channelList_;
  QProgressBar* activityIndicator_;
  SheetPresenter* sheets_;
  bool readerAvailable_ = true;

 private:
  QAction* makeAction(const QString& identifier, const QString& text, const QString& iconName);
  void makeToolbarItems();
  void showUploadResult(const ShareDestination& destination, const std::optional<UploadFailure>& failure,
                        const std::optional<QString>& title);
};

}  // namespace tidewell
