#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "platform/objectstore/ObjectID.h"
#include "platform/runtime/NotificationCenter.h"
#include "reader/ArticlePaneServices.h"
#include "reader/NavigationPolicy.h"
#include "reader/ReadingPreferences.h"

class QAuthenticator;
class QMenu;
class QWebEngineNewWindowRequest;

class QShortcut;

namespace tidewell {

class FeedDetailsWebView;
class Item;
class ManagedObjectContext;
class Reader;
class ReaderViewButton;
struct ArticleSnapshot;

// The article pane: shows one article of the view context in one web view,
// as its feed text, as a reader text extracted from its web page, or as the
// live page, chosen by the article's view code. It reaches the rest of the
// program only through its signals and its services; the window places it
// in its split view and connects them.
class FeedDetailsViewController : public QWidget {
  Q_OBJECT

 public:
  explicit FeedDetailsViewController(QWidget* parent = nullptr);
  ~FeedDetailsViewController() override;

  void setServices(ArticlePaneServices services);
  // The context articles are looked up in; the shared view context by default.
  void setContext(ManagedObjectContext* context);

  // Shows the article in its view (feed text, reader, live page).
  void showItem(Item* item);
  // The same by object ID in the view context; nothing when it is gone.
  void showItemWithID(const ObjectID& id);
  // The feed text, or the empty page for none.
  void showFeedArticle(Item* item);
  void clear() { showFeedArticle(nullptr); }
  // Escape: a page reached by a link from the article's text gives way to that
  // text again; answers whether it did.
  bool leaveLinkedPage();
  // Whether the window binds Escape itself and asks `leaveLinkedPage` first.
  void setEscapeLeftToWindow(bool leftToWindow);
  void showWebsite(bool focus);
  void loadWebsite(bool focus, bool javascript, bool privacy);
  // Reader view on or off with the engine preferences.
  void toggleReader(bool show);
  void showReader(bool show, bool readability, bool siteRulesFirst);
  void removeWebView();
  // While the browser's data is deleted a live page goes, and comes back after.
  void letGoOfLivePage();
  void restoreLivePage();

  // Theme or font changed: rebuild the page template and render again.
  void setTheme();
  // What shows behind the article's own page: the article pages of the dark
  // sheets are transparent, so the pane's colour must be the theme's.
  void setPageBackground(const QColor& background);
  QColor pageBackground() const { return pageBackground_; }
  // Web preferences changed: rebuild the web view.
  void refreshBrowser();

  // Sets the window's reader button for the article shown; answers whether
  // a reader view is available. `menuTitle` receives the reader menu item's title.
  bool updateReaderButton(ReaderViewButton* button, QString* menuTitle = nullptr) const;

  Item* currentItem() const;
  int currentViewModus() const { return currentViewModus_; }
  bool readerActive() const { return readerActive_; }
  // The article is a video of the video service, shown with its player.
  bool youtubeActive() const { return youtubeActive_; }
  // The page last rendered from the article's text; empty while a web page or nothing shows.
  QString currentHtml() const { return currentHtmlString_.value_or(QString()); }
  bool isFloating() const { return floatingModus_; }
  void setFloatingModus(bool floating) { floatingModus_ = floating; }
  void setInitiatedByTimelineController(bool timeline) { initiatedByTimelineController_ = timeline; }
  bool currentViewIsOverruled() const { return currentViewIsOverruled_; }
  FeedDetailsWebView* webView() const { return webView_; }
  const QList<QUrl>& youtubeURLs() const { return youtubeURLs_; }

 signals:
  // "detailItemChanged": the full form ("guid", "type", "starred", "media")
  // or, after a reader change, the short one ("type", "starred").
  void detailItemChanged(const QVariantMap& userInfo);
  void activityChanged(bool active);
  void openPictureViewer(const ObjectID& item, const QString& selectedLink);
  void openAddFeed(const QUrl& url);
  void returnToArticleList();
  // Space at the end (or Shift-space at the top) of the page.
  void moveToArticle(bool next);
  // A page finished loading in the pane (true) or failed (false).
  void pageLoaded(bool ok);
  // A message for the user, shown by the pane itself as a closing sheet.
  void messageShown(const QString& message, const QString& informative);
  // A video embedded in the shown article started to play: the window plays
  // the article's videos in its video view instead.
  void videosRequested(const QList<QUrl>& videos, const QString& title);
  // The view options of a feed changed while the article was shown: an open
  // options sheet follows the feed's new choice.
  void viewOptionsChanged(const ObjectID& feed, bool overruled);

 private:
  void makeWebView(bool javascript, bool privacy);
  void addArticleCommands(QMenu* menu);
  void addReadLaterItems(QMenu* menu, const QUrl& link);
  void showUploadResult(const std::optional<UploadFailure>& failure, const ReadLaterDestination& destination,
                        const std::optional<QString>& articleTitle);
  void answerAuthentication(const QUrl& page, QAuthenticator* authenticator);
  void videoStreamStarted(const QString& host);
  // JavaScript and private browsing for live pages of the shown article's feed:
  // the feed's own web choice, else the settings.
  std::pair<bool, bool> livePageFlags() const;
  // A link followed inside a rendered article, loaded as a live page.
  void loadLinkInPane(const QUrl& url);
  void loadPage(const QString& html, const QUrl& baseUrl);
  void showNothingPage();
  void showReaderContent(const QString& content, const std::optional<QString>& poster, qint64 code, bool fade,
                         Item* item, const QString& link);
  void siteRulesFinished(const QString& guid, const std::optional<QString>& content, const QString& link,
                         bool readability, const QUrl& url, const std::optional<QString>& poster);
  void readerFinished(const std::optional<QString>& content, const std::optional<QString>& poster,
                      const QString& errorText, qint64 code, const QString& link);
  // The feed text even while the article still holds a stored extraction.
  void showFeedTextOnly(Item* item);
  void startReaderEngine(bool readability, const QUrl& url, const QString& guid, const QString& link);
  void requestLinkCard(const ArticleSnapshot& article);
  // Mastodon statuses: the conversation, else a better picture of the linked page.
  void requestConversation(const ArticleSnapshot& article);
  void requestLinkPicture(const ArticleSnapshot& article);
  void reshowIfCurrent(const QString& guid);
  void startActivity();
  void stopActivity();
  void updateItemControls();
  void updateReaderControls();
  void showMessage(const QString& message, const QString& informative, int closeAfterMilliseconds);
  void showInvalidLinkAlert();
  bool decideNavigation(const QUrl& url, int type, bool isMainFrame);
  void newWindowRequested(QWebEngineNewWindowRequest& request);
  void applyDecision(const NavigationPolicy::Decision& decision);
  void applyLater(const NavigationPolicy::Decision& decision);
  NavigationPolicy::PaneState paneState() const;
  void handleSpace(bool shift);
  void showStatus(const QString& link);
  void refreshItem(const QVariantMap& userInfo);
  void handlePrimaryViewChange(const QVariant& object);
  void handleSnapshot();
  void ensureTemplate();
  QString dateText(const ArticleSnapshot& article) const;
  ManagedObjectContext* context() const;

  ArticlePaneServices services_;
  ManagedObjectContext* context_ = nullptr;
  QLabel* statusBarField_;
  FeedDetailsWebView* webView_ = nullptr;
  // A live page let go while the browser's data was deleted, shown again after.
  struct LivePage {
    QUrl url;
    bool javascript = false;
    bool privacy = false;
  };
  std::optional<LivePage> pageToRestore_;
  QPointer<Item> currentItem_;
  std::optional<QString> currentHtmlString_;
  ReadingPreferences preferences_;
  std::optional<QString> itemPageContent_;
  std::unique_ptr<Reader> readability_;
  QString lastImageReplacementText_;
  QList<QUrl> youtubeURLs_;
  // Servers and realms answered with a stored credential for the article shown:
  // a second challenge means the credential failed, and is not answered again.
  QSet<QString> answeredChallenges_;
  bool videoViewRequested_ = false;
  QTimer readTimer_;
  QShortcut* escape_ = nullptr;
  int currentViewModus_ = 0;
  bool initiatedByTimelineController_ = false;
  bool readerActive_ = false;
  bool floatingModus_ = false;
  bool currentViewIsOverruled_ = false;
  bool initiatedByFeedItem_ = false;
  bool youtubeActive_ = false;
  bool activityIndicatorActive_ = false;
  bool javascriptActive_ = false;
  bool privacyActive_ = false;
  bool parsing_ = false;
  // Set while the reader is being hidden: the stored extraction is still on the
  // article until its removal is saved, and must not bring the reader back.
  bool ignoreStoredReader_ = false;
  QColor pageBackground_ = Qt::white;
  std::vector<NotificationCenter::ObserverToken> observers_;
  // Guards completions that may arrive after the pane is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tidewell
