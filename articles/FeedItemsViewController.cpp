/*
 * Runs the article list pane: a bold header with the source's title and a settings button, the
 * list view over a FeedItemsModel, and a status line. showList builds a fetched-results controller
 * for a source through makeController, hands it to the model and picks the row to select. Reading
 * is marked by a selection timer with a fade, by scrolling past rows in batches, by ranges above
 * or below a row, and by swipes. Pictures come from pictureFor, which uses two caches and a
 * ThumbnailLoader and may start a page lookup. Store change batches, notifications, the window's
 * close, and key, paint and wheel events are routed back into the same state: the selected
 * article's ID, dirty_, and the flags that hold read marking off.
 */
#include "articles/FeedItemsViewController.h"

#include "articles/ArticleBehaviour.h"
#include "articles/DaySectionNamer.h"
#include "articles/FeedItemsModel.h"
#include "articles/FeedItemsTableView.h"
#include "articles/ListScrollBar.h"
#include "articles/ListSettingsPopup.h"
#include "articles/RowSwipeView.h"
#include "articles/ThumbnailLoader.h"

#include "mutations/MutationManager.h"
#include "mutations/MutationUpdateItemsStatusOperation.h"
#include "parsing/MetadataParser.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/AppKitCommon.h"
#include "platform/desktop/ThemeIcons.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/FetchedResultsController.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/TargetQueue.h"
#include "refresh/SyncManager.h"
#include "store/ArticlePresentation.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Media.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "store/TextFunctions.h"
#include "store/ViewState.h"
#include "window/ApplicationHooks.h"
#include "window/ArticlePane.h"
#include "window/LinkPolicy.h"
#include "window/SourcesPane.h"
#include "window/WindowHooks.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace tidewell {

namespace {

// After showList, scroll marking is switched back on only once this delay is over. Until then
// scrollingWillMarkAsRead_ stays false, so the scrolling that selecting and laying out a fresh
// list causes marks nothing.
constexpr qint64 kScrollHandlingDelayMilliseconds = 500;
// Cost limit of pixmaps_. pictureFor inserts each pixmap without giving a cost, so the limit works
// as a count of pixmaps kept.
constexpr int kPixmapsKept = 400;
// A summary whose QString size is at most this many counts as too short, and the page lookup is
// asked for a description too. For example, a ten-character summary qualifies.
constexpr qint64 kShortSummaryLength = 14;
// pictureFor looks pages up only for article types up to this one, and asks for a summary only for
// types below it.
constexpr int kFirstMastodonType = 10;
// pictureFor never starts a page lookup for an article of this type.
constexpr int kRedditType = 8;

UserDefaults& defaults() {
  return UserDefaults::standard();
}

// Counts grapheme clusters rather than QChars, so an accented letter written as a base letter plus
// a combining mark counts as one. An empty text gives 0 because no boundary after the start is
// found.
int graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

// An absent type is treated as an empty string, so it is neither. The prefix test ignores case, so
// "Video/mp4" counts.
bool isAudioOrVideo(const std::optional<QString>& type) {
  const QString lower = type.value_or(QString()).toLower();
  return lower.startsWith(QLatin1String("audio")) || lower.startsWith(QLatin1String("video"));
}

// Media sorted by `embedded`: absent after false, before true.
std::vector<Media*> sortedMedia(const Item& item) {
  std::vector<Media*> media = item.itemMedias();
  // A false flag ranks 0, an absent flag 1 and a true flag 2. stable_sort keeps the feed's own
  // order among media of equal rank.
  auto rank = [](const Media* m) {
    const auto embedded = m->embedded();
    return !embedded ? 1 : (*embedded ? 2 : 0);
  };
  std::stable_sort(media.begin(), media.end(), [&](Media* a, Media* b) { return rank(a) < rank(b); });
  return media;
}

// The article's picture address as the row shows it, or none.
std::optional<QString> pictureText(const Item& item) {
  // A non-empty poster always wins. An empty poster string falls through to the media.
  if (const auto poster = item.poster(); poster && !poster->isEmpty()) return poster;
  const std::vector<Media*> media = sortedMedia(item);
  // Only the first medium after sorting is looked at. If it is audio or video, the row gets no
  // picture even when a later medium is an image.
  if (media.empty() || isAudioOrVideo(media.front()->type())) return std::nullopt;
  const auto url = media.front()->url();
  if (!url || url->isEmpty()) return std::nullopt;
  return url;
}

// The address of a picture text: "&amp;" undone, entities decoded, a path
// resolved against the article's link.
QUrl pictureURL(const QString& text, const Item& item) {
  // Each attempt below replaces url only when the one before failed. A string that none of them
  // can parse is still handed to the loader as is.
  QString candidate = text;
  candidate.replace(QLatin1String("&amp;"), QLatin1String("&"));
  QUrl url(candidate, QUrl::StrictMode);
  // The strict parse failed, so the text is tried again with its HTML entities decoded.
  if (!url.isValid()) url = QUrl(htmlDecodedPlainText(text), QUrl::StrictMode);
  // The address has no host, so it is a path. It is resolved against the article's link, but only
  // when that link has a host of its own.
  if ((!url.isValid() || url.host().isEmpty()) && item.link()) {
    const QUrl link(*item.link());
    if (link.isValid() && !link.host().isEmpty()) url = link.resolved(QUrl(htmlDecodedPlainText(text)));
  }
  // Last resort: the percent-decoded raw text, which may itself still be invalid.
  if (!url.isValid()) url = QUrl::fromPercentEncoding(text.toUtf8());
  return url;
}

// Gives the page to look up metadata on. The related link is preferred only while the reader view
// is set to use external links; otherwise, or when the related link is unusable, the article's own
// link is used.
std::optional<QString> pageOf(const Item& item) {
  if (Settings::shared().defaultUseExternalLinkForReaderView())
    if (const auto related = item.related(); related && QUrl(*related).isValid() && !related->isEmpty())
      return related;
  if (const auto link = item.link(); link && QUrl(*link).isValid() && !link->isEmpty()) return link;
  return std::nullopt;
}

// The page had no picture: a plain article (types up to 7) that carries pictures
// of its own in its content shows the first of them instead.
std::optional<QString> contentPicture(const Item& item) {
  // A missing type counts as 0, so an untyped article qualifies. The content must exist and
  // StorageCommon must report an image in it before the HTML is scanned.
  if (item.type().value_or(0) > 7 || !item.content() || !StorageCommon::hasImage(item)) return std::nullopt;
  const QStringList found = imageURLsInHTML(*item.content());
  if (found.isEmpty() || found.first().isEmpty()) return std::nullopt;
  return found.first();
}

// A plain substring test on the link. The result is passed to announceStarred and cached for
// swipes.
bool isVideoLink(const Item& item) {
  return item.link().value_or(QString()).contains(QLatin1String("youtube.com/watch?v="));
}

// Builds a status mutation for the IDs and queues it on the sync service queue at the highest
// priority. The completion, if given, is attached as the operation's completion block. Callers
// that touch widgets from it hop back to the main queue themselves, as commitRange does.
void queueStatusOperation(std::vector<ObjectID> ids, MutationManagerOperationType type,
                          std::function<void()> completion = {}) {
  auto operation = std::make_shared<MutationUpdateItemsStatusOperation>(std::move(ids), type);
  operation->setQueuePriority(Operation::QueuePriority::VeryHigh);
  operation->setQualityOfService(Operation::QualityOfService::UserInteractive);
  if (completion) operation->setCompletionBlock(std::move(completion));
  SyncManager::shared().serviceQueue().addOperation(operation);
}

}  // namespace

// Uses the system clock and the shared URL session. The other constructor lets both be supplied,
// and every timer of the pane shares the supplied clock.
FeedItemsViewController::FeedItemsViewController(QWidget* parent)
    : FeedItemsViewController(Clock::system(), UrlSession::shared(), parent) {}

FeedItemsViewController::FeedItemsViewController(Clock& clock, UrlSession& session, QWidget* parent)
    : ArticleListPane(parent),
      clock_(clock),
      session_(session),
      readTimer_(clock),
      searchTimer_(clock),
      retryTimer_(clock),
      scrollTimer_(clock),
      dayTimer_(clock),
      remainingTimer_(clock),
      progressTimer_(clock),
      swipeTimer_(clock) {
  // Caps the pixmap cache before any picture is requested.
  pixmaps_.setMaxCost(kPixmapsKept);
  // In a narrow window the article pane gives way first: below this a row has no
  // room left beside its picture for the feed's name, the time and a word of the title.
  setMinimumWidth(280);
  // build must run first: setTheme reads tableView_ and loader_, and scheduleDayChange arms the
  // midnight timer.
  build();
  setTheme();
  scheduleDayChange();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Each block runs only while the pane exists. The tokens are kept in observers_ so the
  // destructor can remove them.
  QPointer<FeedItemsViewController> self(this);
  auto observe = [&](const QString& name, std::function<void(const Notification&)> block) {
    observers_.push_back(
        center.addObserver(name, QVariant(), TargetQueue::main(), [self, block](const Notification& n) {
          if (self) block(n);
        }));
  };
  observe(QString(NotificationName::listChanged), [this](const Notification&) { setTheme(); });
  observe(QString(NotificationName::themeChanged), [this](const Notification&) { setTheme(); });
  observe(QString(NotificationName::scrollSettingChanged),
          [this](const Notification&) { updateScrollHandling(); });
  // The three restore notifications share one handler. Prepare is registered without a target
  // queue; the other two are delivered on the main queue like the observers above.
  for (const char* name : {"snapshotRestorePrepare", "snapshotRestoreStart", "snapshotRestoreCompleted"}) {
    const QString text = QString::fromLatin1(name);
    if (text == QLatin1String("snapshotRestorePrepare")) {
      // The restore must find the list silent at once, before the main queue turns.
      observers_.push_back(center.addObserver(text, QVariant(), [self](const Notification&) {
        // Posted on the main queue, the preparation runs at once. Posted elsewhere, it is
        // forwarded to the main queue.
        if (self)
          MainQueue::isCurrent() ? self->handleSnapshot(QStringLiteral("snapshotRestorePrepare"))
                                 : MainQueue::async([self] {
                                     if (self) self->handleSnapshot(QStringLiteral("snapshotRestorePrepare"));
                                   });
      }));
      continue;
    }
    // text is captured by value, as the loop variable is gone by the time the notification
    // arrives.
    observe(text, [this, text](const Notification&) { handleSnapshot(text); });
  }
  // Articles scrolled past but not stored yet are stored before quitting waits on the queues.
  connect(&ApplicationEvents::shared(), &ApplicationEvents::willQuit, this, [this] {
    if (scrolled_.isEmpty()) return;
    // The flag is shared with the completion block, which sets it from wherever the operation
    // finishes, so it is atomic.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // take empties scrolled_, so a later flush cannot queue the same IDs again.
    const QList<ObjectID> ids = scrolled_.take();
    queueStatusOperation(std::vector<ObjectID>(ids.begin(), ids.end()),
                         MutationManagerOperationType::statusRead, [finished] { *finished = true; });
    // Quitting waits at most kQuitFlushMilliseconds for the store. After that the pane goes on
    // without knowing whether the operation finished.
    QDeadlineTimer deadline(kQuitFlushMilliseconds);
    while (!*finished && !deadline.hasExpired()) {
      // Events other than user input are processed for up to 20 ms, so the operation's queued work
      // can progress while the user can do nothing.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
      // A short sleep keeps the wait from spinning the processor between passes.
      QThread::msleep(2);
    }
  });
}

FeedItemsViewController::~FeedItemsViewController() {
  // Removes every observer added in the constructor, so no block is called for a pane that is
  // being destroyed.
  for (auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  // Detaches the model from the controller before controller_ is destroyed with the members.
  model_->setController(nullptr);
}

ManagedObjectContext& FeedItemsViewController::context() const {
  return *CoreDataStackManager::shared().managedObjectContext();
}

// Builds the widgets in their vertical order: the header with its label and settings button, the
// list, and the hidden status line. It also creates the thumbnail loader and connects the signals
// the rest of the pane relies on.
void FeedItemsViewController::build() {
  setObjectName(QStringLiteral("articleListPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("listHeader"));
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(12, 4, 6, 4);
  listLabel_ = new QLabel(header);
  listLabel_->setObjectName(QStringLiteral("listLabel"));
  listLabel_->setTextFormat(Qt::PlainText);
  QFont headerFont = listLabel_->font();
  headerFont.setBold(true);
  listLabel_->setFont(headerFont);
  settingsButton_ = new QToolButton(header);
  settingsButton_->setObjectName(QStringLiteral("listSettingsButton"));
  settingsButton_->setIcon(ThemeIcons::named(QStringLiteral("view-list-details"),
                                             ThemeIcons::named(QStringLiteral("preferences-system"))));
  // Without either theme icon, the button shows a text symbol instead, so it is never blank.
  if (settingsButton_->icon().isNull()) settingsButton_->setText(QStringLiteral("☰"));
  settingsButton_->setToolTip(QStringLiteral("List Settings"));
  settingsButton_->setAutoRaise(true);
  headerLayout->addWidget(listLabel_, 1);
  headerLayout->addWidget(settingsButton_);
  connect(settingsButton_, &QToolButton::clicked, this, [this] {
    // The popup is created on first use and reused afterwards, so its state survives between
    // openings.
    if (!settingsPopup_) settingsPopup_ = new ListSettingsPopup(this);
    // A popup is a window of its own: it is dressed like the window the list is in.
    settingsPopup_->setPalette(window()->palette());
    settingsPopup_->refresh();
    settingsPopup_->adjustSize();
    const QPoint below =
        settingsButton_->mapToGlobal(QPoint(settingsButton_->width(), settingsButton_->height()));
    // The popup's right edge lines up with the button's right edge, just below it.
    settingsPopup_->move(below.x() - settingsPopup_->width(), below.y());
    settingsPopup_->show();
  });

  tableView_ = new FeedItemsTableView(this);
  tableView_->setObjectName(QStringLiteral("tableView"));
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The custom scroll bar replaces the default one before any rows exist.
  tableView_->setVerticalScrollBar(new ListScrollBar(Qt::Vertical, tableView_));
  tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
  tableView_->setMouseTracking(true);
  model_ = new FeedItemsModel(this);
  tableView_->setModel(model_);
  // The delegate draws the rows and asks this pane for each row's picture through pictureFor.
  delegate_ = new FeedItemCellDelegate(
      appearance_, [this](Item* item, bool iconOnly) { return pictureFor(item, iconOnly); }, this);
  tableView_->setItemDelegate(delegate_);
  // The table itself is filtered for key presses. Its viewport is filtered for paint, resize and
  // wheel events, as eventFilter expects.
  tableView_->installEventFilter(this);
  tableView_->viewport()->installEventFilter(this);
  // The rows draw their own background: the list's is filled only around them
  // (fillAroundRows) rather than under every row before it is drawn over.
  tableView_->viewport()->setAutoFillBackground(false);
  tableView_->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

  statusBarLabel_ = new QLabel(this);
  statusBarLabel_->setObjectName(QStringLiteral("statusBarLabel"));
  statusBarLabel_->setTextFormat(Qt::PlainText);
  statusBarLabel_->setContentsMargins(10, 6, 10, 6);
  statusBarLabel_->hide();

  layout->addWidget(header);
  layout->addWidget(tableView_, 1);
  layout->addWidget(statusBarLabel_);

  loader_ = new ThumbnailLoader(session_, this);
  // Loaded pictures are not tied to a row here, so the whole viewport is repainted.
  connect(loader_, &ThumbnailLoader::pictureReady, this, [this] { tableView_->viewport()->update(); });
  connect(loader_, &ThumbnailLoader::pictureFailed, this, [this](const QString&, const ObjectID& id) {
    // Posters that fail close their area; the page may offer one.
    if (appearance_.cellType >= 2)
      if (auto* item = qobject_cast<Item*>(context().existingObject(id))) startPageLookup(*item, true, false);
    tableView_->viewport()->update();
  });
  connect(loader_, &ThumbnailLoader::posterTooSmall, this, [this](const QString&, const ObjectID& id) {
    // A poster judged too small starts a page lookup whatever the layout, so the page may offer a
    // larger one.
    if (auto* item = qobject_cast<Item*>(context().existingObject(id))) startPageLookup(*item, true, false);
  });

  connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { selectionChanged(); });
  // Double-clicking runs the behaviour chosen in the defaults; a setting with no behaviour does
  // nothing.
  connect(tableView_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const auto behaviour =
        ArticleBehaviour::forDoubleClick(defaults().integerForKey(QStringLiteral("itemDoubleClickAction")));
    if (!behaviour) return;
    // The behaviour is for the row clicked: a heading keeps the selection but runs nothing.
    const int clicked = std::exchange(clickedRow_, index.row());
    performItemAction(*behaviour);
    clickedRow_ = clicked;
  });
  connect(tableView_, &QListView::customContextMenuRequested, this,
          &FeedItemsViewController::showContextMenu);
  // Every scroll step may mark the rows scrolled past as read.
  connect(tableView_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { markScrolledRowsRead(); });
  // While a batch is applied, selection changes come from the model rather than the user, so
  // selectionChanged ignores them until batchApplied clears the flag.
  connect(model_, &FeedItemsModel::batchStarting, this, [this] { followingStore_ = true; });
  connect(model_, &FeedItemsModel::batchApplied, this, &FeedItemsViewController::batchApplied);
  // The title counts the shown source's own counter, which a recount in the
  // background changes without touching any row of the list.
  connect(&context(), &ManagedObjectContext::objectsDidChange, this, [this](const ObjectsChange& change) {
    if (!hasSource_) return;
    // The first update of the shown source refreshes the title and ends the scan.
    for (const ManagedObject* object : change.updated)
      if (object->rowID() == lastObject_.rowID() && object->objectID() == lastObject_)
        return updateWindowTitle();
  });
  // The rows' pictures are taken while the model still answers for them, before they are removed.
  connect(model_, &FeedItemsModel::rowsLeaving, this, &FeedItemsViewController::animateLeavingRows);
  // Pictures of rows that left belong to the rows and scroll position they left from.
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, &FeedItemsViewController::finishRowRemoval);
  connect(tableView_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &FeedItemsViewController::finishRowRemoval);
}

// Hooks the window the pane is shown in so eventFilter sees its Close event. If the pane moves to
// another window, the old window's filter is removed first.
void FeedItemsViewController::showEvent(QShowEvent* event) {
  ArticleListPane::showEvent(event);
  // Closing the window stores what scrolling marked, like leaving it does.
  if (QWidget* top = window(); top && top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
  }
}

// Only the source's ID is kept, so the object is looked up in the context on each call.
ManagedObject* FeedItemsViewController::lastObject() const {
  return hasSource_ ? context().existingObject(lastObject_) : nullptr;
}

// Picks how the list is grouped. Without a source, or for a channel whose system flag is false,
// articles are grouped by day. Other sources follow the default group field: 1 groups by the
// channel's title, anything else by day.
QString FeedItemsViewController::sectionKeyPath(const ManagedObject* source) {
  const auto* channel = qobject_cast<const Channel*>(source);
  if (!source || (channel && channel->system() == false)) return QStringLiteral("relativeDate");
  return Settings::shared().defaultGroupField() == 1 ? QStringLiteral("item_channel.title")
                                                     : QStringLiteral("relativeDate");
}

// The text fills all four placeholders, so an article matches if any of summary, title, content or
// reader text contains it, ignoring case and diacritics.
Predicate FeedItemsViewController::searchPredicate(const QString& text) {
  return Predicate::fromFormat(QStringLiteral("summary CONTAINS[cd] %@ OR title CONTAINS[cd] %@ OR "
                                              "content CONTAINS[cd] %@ OR reader CONTAINS[cd] %@"),
                               QVariantList(4, text));
}

// ---- Sources ----

void FeedItemsViewController::makeController() {
  // Called from showList after predicate_ and lastObject_ have been set for the new source.
  ManagedObject* source = lastObject();
  FetchRequest request(Item::entity(), predicate_, StorageCommon::itemSortDescriptors(source));
  // Articles load a few screens at a time: the first screen reads its rows, not the
  // whole first stage.
  request.fetchBatchSize = 40;
  // A negative fetch limit from the settings becomes 0.
  request.fetchLimit = int(std::max<qint64>(0, Settings::shared().fetchLimit()));
  request.shouldRefreshRefetchedObjects = true;
  const QString sectionKey = sectionKeyPath(source);
  auto controller = std::make_unique<FetchedResultsController>(&context(), request, sectionKey);
  configureController(*controller, sectionKey);
  // performFetch returns an error, or nothing on success.
  if (const auto error = controller->performFetch()) {
    // retry_ decides whether to try again and whether to log the attempt. Once a fetch succeeds,
    // its count is reset.
    const FetchRetry::Decision decision = retry_.failed(error->message);
    if (decision.retry) {
      if (decision.log) StorageCommon::log(QStringLiteral("Retrying performFetch()"));
      QPointer<FeedItemsViewController> self(this);
      // The retry shows the list again from scratch, and only if a source is still shown when the
      // timer fires.
      retryTimer_.schedule(
          kFetchRetryMilliseconds, 0,
          [self] {
            if (self && self->hasSource_) self->showList(self->lastObject(), {});
          },
          TargetQueue::main());
    } else if (error->message.contains(QLatin1String("out of order"))) {
      // Articles whose day does not follow their place (an article without a date
      // counts as today but sorts last) keep the list from being grouped; it is
      // shown without headings rather than empty.
      controller = std::make_unique<FetchedResultsController>(&context(), request, QString());
      configureController(*controller, QString());
      if (const auto plain = controller->performFetch()) StorageCommon::log(plain->message);
    } else {
      StorageCommon::log(error->message);
    }
  } else {
    retry_.succeeded();
  }
  // The new controller carries no search term, so scroll marking may work again.
  searching_ = false;
  // The model becomes the new controller's delegate before the old controller is released.
  model_->setController(controller.get());
  // Laid out now, so the next paint shows the rows rather than an empty list that the
  // read of the remaining rows, queued behind that paint, would keep on screen.
  tableView_->doItemsLayout();
  // The list shown before may hold a hundred thousand rows: it is let go once the new
  // one has painted.
  if (controller_)
    MainQueue::async([old = std::shared_ptr<FetchedResultsController>(std::move(controller_))] {});
  controller_ = std::move(controller);
  // Whatever the first stage left unread is read later, by timer or after the next paint.
  scheduleRemainingRows();
}

void FeedItemsViewController::configureController(FetchedResultsController& controller,
                                                  const QString& sectionKeyPath) const {
  // The controller reads only the first kFirstStageRows rows at first; fetchRemainingRows reads
  // the rest.
  controller.setFirstStageRows(kFirstStageRows);
  // Day headings come from the dates read with the rows, not from the articles.
  if (sectionKeyPath == QLatin1String("relativeDate"))
    controller.setSectionNameSource(DaySectionNamer::dateKeyPath(),
                                    [] { return FetchedResultsController::SectionNamer(DaySectionNamer()); });
}

// Reads every remaining row at once and cancels the pending timer. Navigation, End, range marking
// and the context menu call it first so they work on the complete row count.
void FeedItemsViewController::completeRows() {
  remainingTimer_.cancel();
  if (controller_ && controller_->hasRemainingRows()) controller_->fetchRemainingRows();
}

// A fallback for the rest of the rows. eventFilter also queues completeRows after a paint, and
// whichever comes first cancels the timer through completeRows.
void FeedItemsViewController::scheduleRemainingRows() {
  if (!controller_ || !controller_->hasRemainingRows()) {
    remainingTimer_.cancel();
    return;
  }
  QPointer<FeedItemsViewController> self(this);
  remainingTimer_.schedule(
      kRemainingRowsMilliseconds, 0,
      [self] {
        if (self) self->completeRows();
      },
      TargetQueue::main());
}

void FeedItemsViewController::showList(ManagedObject* source, ShowFlags flags) {
  // While a snapshot is being restored there is no list to show.
  if (isRestoring_) return;
  // A read fade still running is finished and stored before the rows are rebuilt under it.
  finishReadFade();
  // Nothing changed since the source was shown: the next article is the next row.
  if (flags.selectNext && !dirty_ && hasSource_ && source && source->objectID() == lastObject_) {
    advanceWithinList();
    return;
  }
  // The next unread article is found in the list still shown, before it goes.
  const ObjectID nextUnread = flags.selectNext ? nextItemAfterSelection(true) : ObjectID();
  // Going back into a source marks nothing that was scrolled past.
  if (!flags.lastArticle) flushScrolledItems();
  // From here on the pane describes the new source: no scroll baseline, nothing dirty, no search.
  scrolledRow_ = 0;
  dirty_ = false;
  searching_ = false;
  hasSource_ = source != nullptr;
  lastObject_ = source ? source->objectID() : ObjectID();
  predicate_ = StorageCommon::itemListPredicate(source);
  Item* selected = currentSelectedItem();
  if (flags.keepSelection && selected) {
    // The article being read stays listed even once the filter would drop it.
    const Channel* feed = selected->itemChannel();
    // Yields nothing when the article, its channel, or either guid is missing; such an article is
    // not kept listed.
    auto keep = [](const Item* item, const Channel* channel) -> std::optional<Predicate> {
      if (!item || !channel || !channel->guid() || !item->guid()) return std::nullopt;
      return Predicate::fromFormat(QStringLiteral("item_channel.guid == %@ AND guid == %@"),
                                   {*channel->guid(), *item->guid()});
    };
    QList<Predicate> terms{predicate_};
    if (auto term = keep(selected, feed)) terms.push_back(*term);
    // The article a range mark was started from is kept listed as well.
    auto* clicked = qobject_cast<Item*>(
        currentClickedItem_.isNull() ? nullptr : context().existingObject(currentClickedItem_));
    if (clicked)
      if (auto term = keep(clicked, clicked->itemChannel())) terms.push_back(*term);
    // The filter is widened only when at least one article was added to it.
    if (terms.size() > 1) predicate_ = Predicate::orPredicate(terms);
  }
  scrollingWillMarkAsRead_ = false;
  {
    // Clearing is not the user's choice, so selectionChanged skips it.
    reselecting_ = true;
    tableView_->clearSelection();
    reselecting_ = false;
  }
  // Pixmaps are dropped only when the list changes over; showing the same list again keeps them.
  if (!flags.keepSelection) pixmaps_.clear();
  makeController();
  // arrival_ is set only while endReached is emitted, by leaveAtEnd. A showList called from that
  // signal reads it here and clears it.
  const Arrival arrival = std::exchange(arrival_, Arrival::None);
  Item* next = nextUnread.isNull() ? nullptr : qobject_cast<Item*>(context().existingObject(nextUnread));
  const auto nextRow = next ? model_->rowOf(next) : std::nullopt;
  // Row 0 is a heading, so more than one row means there is at least one article to select.
  if (arrival == Arrival::Last || (arrival == Arrival::None && flags.lastArticle)) {
    if (model_->rowCount() > 1) {
      // The last row is known only once every row has been read.
      completeRows();
      selectRow(model_->rowCount() - 1, true);
      tableView_->setFocus();
    }
  } else if (arrival == Arrival::First || arrival == Arrival::FirstUnread) {
    selectNextItem(arrival == Arrival::FirstUnread);
  } else if (nextRow) {
    selectRow(*nextRow, true, lookAhead(3));
    tableView_->setFocus();
  } else if (flags.selectFirst && model_->rowCount() > 1) {
    scrollToRow(0);
    // Row 1 is the first article, below the first heading.
    selectRow(1, true);
    tableView_->setFocus();
  } else if (flags.keepSelection && selected) {
    // selectItem selects without showing the article again or starting its read timer.
    selectItem(selected);
  } else {
    scrollToRow(0);
    clearArticlePane();
  }
  updateHeader();
  updateWindowTitle();
  QPointer<FeedItemsViewController> self(this);
  // Scroll marking is switched back on only after kScrollHandlingDelayMilliseconds, so the
  // scrolling caused here marks nothing.
  scrollTimer_.schedule(
      kScrollHandlingDelayMilliseconds, 0,
      [self] {
        if (self) self->updateScrollHandling();
      },
      TargetQueue::main());
}

// A list switched to another source without a selection shows no article.
void FeedItemsViewController::clearArticlePane() {
  // A selected row keeps its article on screen.
  if (selectedRow() >= 0) return;
  const bool wasShowing = !currentSelectedItem_.isNull();
  currentSelectedItem_ = ObjectID();
  // Sends a null article only when something was shown, so an empty list does not clear an empty
  // pane twice.
  if (wasShowing || articleShown_) emit itemChosen(nullptr);
  articleShown_ = false;
}

void FeedItemsViewController::advanceWithinList() {
  scrollingWillMarkAsRead_ = false;
  completeRows();
  const int count = model_->rowCount();
  const int selected = selectedRow();
  // Without a selection, or from the last row, it wraps to row 1. For example, with rows heading
  // 0, articles 1 and 2, heading 3 and articles 4 and 5: from 2 the next is 3, a heading, so 4 is
  // chosen; from 5 it wraps to 1.
  int row = selected <= 0 || selected >= count - 1 ? 1 : selected + 1;
  // Only one heading can follow an article, so a single step past it is enough.
  if (row < count && model_->layout().isGroupRow(row)) ++row;
  if (row >= count) return;
  selectRow(row, true, lookAhead(3));
  tableView_->setFocus();
  updateScrollHandling();
}

ObjectID FeedItemsViewController::nextItemAfterSelection(bool unreadOnly) {
  const int selected = selectedRow();
  // Without a selection there is no current article and no next one.
  Item* current = model_->itemAt(selected);
  if (!current) return ObjectID();
  completeRows();
  for (int row = selected + 1; row < model_->rowCount(); ++row) {
    Item* item = model_->itemAt(row);
    // With unreadOnly, read articles are skipped; otherwise the very next article is returned.
    if (item && !(unreadOnly && item->read())) return item->objectID();
  }
  return ObjectID();
}

int FeedItemsViewController::lookAhead(int rows) const {
  // The poster layout's rows are tall: the next rows do not fit beside the selection.
  return appearance_.cellType == 2 ? 0 : rows;
}

void FeedItemsViewController::updateHeader() {
  ManagedObject* source = lastObject();
  listLabel_->setText(StorageCommon::displayTitle(source));
}

// ---- Rows and selection ----

int FeedItemsViewController::rowCount() const {
  return model_->rowCount();
}

// Answers only for the source currently shown, from the controller's fetched objects. While a
// search is active, those are only the matching articles.
std::optional<QList<ObjectID>> FeedItemsViewController::listedUnreadItems(const ManagedObject* source) const {
  if (!source || !hasSource_ || source->objectID() != lastObject_ || !controller_) return std::nullopt;
  QList<ObjectID> unread;
  for (ManagedObject* object : controller_->fetchedObjects())
    if (auto* item = qobject_cast<Item*>(object); item && !item->read()) unread << item->objectID();
  return unread;
}

int FeedItemsViewController::selectedRow() const {
  // The view allows a single selection, so the first selected row is the selected row; -1 when
  // none.
  const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

int FeedItemsViewController::actionRow() const {
  const int selected = selectedRow();
  // A row clicked by the context menu or a double click takes precedence over the selection while
  // it is set.
  if (clickedRow_ >= 0 && clickedRow_ != selected) return clickedRow_;
  return selected;
}

Item* FeedItemsViewController::actionItem() const {
  return model_->itemAt(actionRow());
}

bool FeedItemsViewController::containsItem(const Item* item) const {
  return model_->rowOf(item).has_value();
}

Item* FeedItemsViewController::currentSelectedItem() const {
  return currentSelectedItem_.isNull() ? nullptr
                                       : qobject_cast<Item*>(context().existingObject(currentSelectedItem_));
}

void FeedItemsViewController::setCurrentSelectedItem(Item* item) {
  currentSelectedItem_ = item ? item->objectID() : ObjectID();
}

void FeedItemsViewController::scrollToRow(int row) {
  scrollingWillMarkAsRead_ = false;
  // Row 0 scrolls to the very top, so the first heading shows too.
  if (row <= 0)
    tableView_->scrollToTop();
  else
    tableView_->scrollTo(model_->indexOfRow(row));
}

void FeedItemsViewController::selectRow(int row, bool show, int lookAhead) {
  // Headings and rows out of range are never selected.
  if (row < 0 || row >= model_->rowCount() || model_->layout().isGroupRow(row)) return;
  scrollingWillMarkAsRead_ = false;
  // The article is shown before the selection moves. selectionChanged then finds
  // currentSelectedItem_ already equal and only starts the read timer.
  if (show) showItemAtRow(row);
  tableView_->selectionModel()->setCurrentIndex(model_->indexOfRow(row), QItemSelectionModel::ClearAndSelect);
  tableView_->scrollTo(model_->indexOfRow(row));
  // Three more rows stay in sight in the direction of travel, except near the ends.
  if (lookAhead > 0 && row < model_->rowCount() - lookAhead)
    tableView_->scrollTo(model_->indexOfRow(row + lookAhead));
  else if (lookAhead < 0 && row >= 1 - lookAhead)
    tableView_->scrollTo(model_->indexOfRow(row + lookAhead));
}

// Re-selects an article silently: no article is shown and no read timer starts. Does nothing when
// the article is not listed.
void FeedItemsViewController::selectItem(const Item* item) {
  const auto row = model_->rowOf(item);
  if (!row) return;
  scrollingWillMarkAsRead_ = false;
  if (*row != selectedRow()) {
    reselecting_ = true;
    tableView_->selectionModel()->setCurrentIndex(model_->indexOfRow(*row),
                                                  QItemSelectionModel::ClearAndSelect);
    reselecting_ = false;
  }
  currentSelectedItem_ = item->objectID();
  tableView_->scrollTo(model_->indexOfRow(*row));
  updateScrollHandling();
}

// Records the article as the one shown before emitting, so a following selection change does not
// show it twice.
void FeedItemsViewController::showItemAtRow(int row) {
  Item* item = model_->itemAt(row);
  if (!item) return;
  currentSelectedItem_ = item->objectID();
  articleShown_ = true;
  emit itemChosen(item);
}

void FeedItemsViewController::selectionChanged() {
  // Only the user's own choice shows an article and starts its read timer.
  if (reselecting_ || followingStore_) return;
  // Moving the selection cancels the previous article's read timer.
  readTimer_.cancel();
  const int row = selectedRow();
  if (row < 0) return;
  if (Item* item = model_->itemAt(row); item && item->objectID() != currentSelectedItem_) showItemAtRow(row);
  // The period is in seconds: negative never marks, 0 marks at once, anything else waits that many
  // seconds.
  const qint64 period = Settings::shared().defaultMarkAsReadAfterSelectionPeriod();
  if (period < 0) return;
  if (period == 0) {
    setSelectedRowToRead();
    return;
  }
  QPointer<FeedItemsViewController> self(this);
  readTimer_.schedule(
      period * 1000, 0,
      [self] {
        if (self) self->setSelectedRowToRead();
      },
      TargetQueue::main());
}

void FeedItemsViewController::setSelectedRowToRead() {
  const int row = selectedRow();
  Item* item = model_->itemAt(row);
  // A read or missing article needs nothing.
  if (!item || item->read()) return;
  dirty_ = true;
  finishReadFade();
  const bool shown =
      tableView_->viewport()->isVisible() &&
      tableView_->viewport()->rect().intersects(tableView_->visualRect(model_->indexOfRow(row)));
  // A starred article, or a row not on screen, is stored at once without a fade.
  if (item->starred() || !shown) {
    MutationManager::shared().updateItemStatus(*item, MutationManagerOperationType::statusRead);
    return;
  }
  // The row shows the change first; it is stored once the fade is over, so the
  // row is not redrawn from the store halfway through.
  auto* fade = new QVariantAnimation(this);
  readFade_ = fade;
  fadingItem_ = item->objectID();
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setDuration(kReadFadeMilliseconds);
  fade->setEasingCurve(QEasingCurve::InQuad);
  // The fade is tied to the row number captured when it started.
  connect(fade, &QVariantAnimation::valueChanged, this, [this, row](const QVariant& value) {
    delegate_->setReadFade(row, value.toDouble());
    tableView_->viewport()->update(tableView_->visualRect(model_->indexOfRow(row)));
  });
  connect(fade, &QVariantAnimation::finished, this, &FeedItemsViewController::finishReadFade);
  // The row starts fully unread-looking, before the first frame arrives.
  delegate_->setReadFade(row, 0);
  // The animation deletes itself when it stops; readFade_ is a guarded pointer, so it becomes null
  // then.
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Ends the fade, whether it ran out or was cut short by a new list or a new fade. It then stores
// the read state of the article that was fading, if that article is still unread.
void FeedItemsViewController::finishReadFade() {
  const ObjectID id = std::exchange(fadingItem_, ObjectID());
  if (QVariantAnimation* fade = readFade_.data()) {
    readFade_ = nullptr;
    // Disconnected before it is stopped, so stopping it cannot call back into this method.
    fade->disconnect(this);
    fade->stop();
  }
  // Row 0 with strength 0 clears the delegate's fade.
  delegate_->setReadFade(0, 0);
  tableView_->viewport()->update();
  if (id.isNull()) return;
  auto* item = qobject_cast<Item*>(context().existingObject(id));
  if (item && !item->read())
    MutationManager::shared().updateItemStatus(*item, MutationManagerOperationType::statusRead);
}

bool FeedItemsViewController::selectNextItem(bool unreadOnly) {
  return nextItem(unreadOnly, lookAhead(3));
}

// From the last row, a system channel wraps to its first article; any other source hands on to the
// next source through leaveAtEnd.
bool FeedItemsViewController::nextItem(bool unreadOnly, int lookAhead) {
  if (isRestoring_) return false;
  completeRows();
  const int count = model_->rowCount();
  const int selected = selectedRow();
  if (selected >= 0 && selected == count - 1) {
    const auto* channel = qobject_cast<Channel*>(lastObject());
    if (channel && channel->system() == true && count > 1) {
      selectRow(1, true);
      return true;
    }
    leaveAtEnd(true, unreadOnly);
    return false;
  }
  // Headings are skipped, and with unreadOnly so are read articles. Without a selection the search
  // starts at row 1.
  for (int row = std::max(selected, 0) + 1; row < count; ++row) {
    if (model_->layout().isGroupRow(row)) continue;
    Item* item = model_->itemAt(row);
    if (!item || (unreadOnly && item->read())) continue;
    selectRow(row, true, lookAhead);
    updateScrollHandling();
    return true;
  }
  // Without a selection, running out of articles does not leave the source.
  if (selected < 0) return false;
  leaveAtEnd(true, unreadOnly);
  return false;
}

// Tells the listener where to land in the source it shows next: going back lands on its last
// article, going forward on its first unread or first article. arrival_ is reset afterwards, so a
// later showList not caused by this signal arrives normally.
void FeedItemsViewController::leaveAtEnd(bool forward, bool unreadOnly) {
  arrival_ = !forward ? Arrival::Last : (unreadOnly ? Arrival::FirstUnread : Arrival::First);
  emit endReached(forward);
  arrival_ = Arrival::None;
}

bool FeedItemsViewController::selectPreviousItem() {
  return previousItem(0);
}

// Row 1 is the first article: from there a system channel wraps to its last row and any other
// source hands on backwards. Without a selection the search starts from below the last row.
bool FeedItemsViewController::previousItem(int lookAhead) {
  if (isRestoring_) return false;
  completeRows();
  const int count = model_->rowCount();
  int selected = selectedRow();
  if (selected == 1) {
    const auto* channel = qobject_cast<Channel*>(lastObject());
    if (channel && channel->system() == true && count > 1) {
      selectRow(count - 1, true);
      return true;
    }
    leaveAtEnd(false, false);
    return false;
  }
  if (selected < 0) selected = count;
  // Row 0 is always a heading, so the search stops above it. Read state does not matter going
  // back.
  for (int row = selected - 1; row > 0; --row) {
    if (model_->layout().isGroupRow(row)) continue;
    selectRow(row, true, lookAhead);
    updateScrollHandling();
    return true;
  }
  return false;
}

void FeedItemsViewController::focusList(bool selectFirst) {
  tableView_->setFocus();
  // Selects the first article only when nothing is selected and the list has an article.
  if (selectFirst && selectedRow() < 0 && model_->rowCount() > 1) selectRow(1, true);
}

QWidget* FeedItemsViewController::focusTarget() {
  return tableView_;
}

void FeedItemsViewController::setFollowsStoreChanges(bool follows) {
  model_->setFollowsChanges(follows);
}

// Called at the start and end of a sync. At the start it records whether the selected row is fully
// in view. At the end it re-selects the article, once the main queue has turned, and scrolls back
// to it only if it was in view before.
void FeedItemsViewController::trackSelectionDuringSync(bool ended) {
  if (!ended) {
    const int row = selectedRow();
    const QRect visible = tableView_->viewport()->rect();
    wasVisibleOnSyncStart_ = currentSelectedItem() && row >= 0 &&
                             visible.contains(tableView_->visualRect(model_->indexOfRow(row)));
    return;
  }
  const bool scroll = std::exchange(wasVisibleOnSyncStart_, false);
  QPointer<FeedItemsViewController> self(this);
  // Deferred, so the rows the sync changed are in place before the article is looked up.
  MainQueue::async([self, scroll] {
    if (!self) return;
    Item* item = self->currentSelectedItem();
    if (!item) return;
    const auto row = self->model_->rowOf(item);
    if (!row) return;
    self->reselecting_ = true;
    self->tableView_->selectionModel()->setCurrentIndex(self->model_->indexOfRow(*row),
                                                        QItemSelectionModel::ClearAndSelect);
    self->reselecting_ = false;
    if (scroll) self->scrollToRow(*row);
    self->updateScrollHandling();
  });
}

// Rebuilds the list keeping the selected article, so rows the new filter drops go away.
void FeedItemsViewController::hideReadRowsAfterSync() {
  if (isRestoring_ || !hasSource_) return;
  showList(lastObject(), {.keepSelection = true});
}

// ---- Store changes ----

void FeedItemsViewController::batchApplied(const QList<int>& rows, bool reset) {
  // The batch is over: selection changes count as the user's again.
  followingStore_ = false;
  // Any changed row or a reset means the list no longer matches what was first shown, so
  // selectNext cannot simply advance.
  if (!rows.isEmpty() || reset) dirty_ = true;
  // While a range mark slides rows out, the selection is left alone.
  if (!currentSelectedItem_.isNull() && !isMarking_) {
    Item* selected = currentSelectedItem();
    const auto row = selected ? model_->rowOf(selected) : std::nullopt;
    // The model moved the selected article to another row: the selection follows it silently.
    if (row && *row != selectedRow()) {
      reselecting_ = true;
      tableView_->selectionModel()->setCurrentIndex(model_->indexOfRow(*row),
                                                    QItemSelectionModel::ClearAndSelect);
      reselecting_ = false;
    } else if (!row && selectedRow() >= 0) {
      // The article read has left the list (deleted, or gone from a smart list):
      // the row the view handed the selection on to was never chosen.
      reselecting_ = true;
      tableView_->selectionModel()->clear();
      reselecting_ = false;
    }
  }
  updateWindowTitle();
}

// Ends any earlier removal animation, then animates these rows. The style depends on how many rows
// leave, and None animates nothing.
void FeedItemsViewController::animateLeavingRows(const QList<int>& rows) {
  finishRowRemoval();
  const auto style = RowRemovalAnimation::styleFor(int(rows.size()), false);
  if (style == RowRemovalAnimation::Style::None) return;
  std::vector<RowRemovalView::Row> leaving = picturesOfRows(rows);
  if (leaving.empty()) return;
  removalView_ = new RowRemovalView(std::move(leaving), style, tableView_->viewport());
  removalView_->start();
}

std::vector<RowRemovalView::Row> FeedItemsViewController::picturesOfRows(const QList<int>& rows) const {
  QWidget* viewport = tableView_->viewport();
  if (!viewport->isVisible()) return {};
  // Only what shows of a row moves, so a row cut by the edge brings nothing in with it.
  std::vector<QRect> shown;
  QRect covered;
  for (int row : rows) {
    const QRect visible = tableView_->visualRect(model_->indexOfRow(row)) & viewport->rect();
    if (visible.isEmpty()) continue;
    shown.push_back(visible);
    covered |= visible;
  }
  if (shown.empty()) return {};
  // One picture of the part of the viewport they cover, cut into the leaving rows.
  const QPixmap screen = viewport->grab(covered);
  const double ratio = screen.devicePixelRatio();
  std::vector<RowRemovalView::Row> leaving;
  for (const QRect& rect : shown) {
    // Rows are cut in device pixels. For example, with a pixel ratio of 2 and covered starting at
    // y 100, a row shown at y 120 to 159 is cut from y 40 with a height of 80.
    const QRect source((QPointF(rect.topLeft() - covered.topLeft()) * ratio).toPoint(),
                       (QSizeF(rect.size()) * ratio).toSize());
    QPixmap picture = screen.copy(source);
    picture.setDevicePixelRatio(ratio);
    leaving.push_back({rect, picture});
  }
  return leaving;
}

// Lets a running removal animation end and forgets it. Called on resets, scrolling and resizes,
// when the pictures no longer match the rows under them.
void FeedItemsViewController::finishRowRemoval() {
  if (removalView_) removalView_->finish();
  removalView_ = nullptr;
}

// ---- Read marking ----

int FeedItemsViewController::firstVisibleRow() const {
  // The row at the top of the viewport. When no row is there, 0 is used.
  const QModelIndex index = tableView_->indexAt(QPoint(1, 1));
  return index.isValid() ? index.row() : 0;
}

// Makes the current top row the baseline for scroll marking and turns marking on or off per the
// setting.
void FeedItemsViewController::updateScrollHandling() {
  scrolledRow_ = firstVisibleRow();
  scrollingWillMarkAsRead_ = Settings::shared().defaultMarkAsReadWhileScrolling();
}

void FeedItemsViewController::markScrolledRowsRead() {
  // Nothing is marked during a restore, a range slide-out, a search, or before scroll handling is
  // switched back on.
  if (isRestoring_ || isMarking_ || searching_ || !scrollingWillMarkAsRead_) return;
  const int first = firstVisibleRow();
  // ReadMarking decides which rows between the old baseline and the new top count as scrolled
  // past; there may be none.
  const auto range = ReadMarking::scrolledRange(scrolledRow_, first);
  if (range) {
    const QDateTime now = clock_.now();
    for (int row = range->first; row <= range->second; ++row) {
      Item* item = model_->itemAt(row);
      // Rows already queued are skipped, so one scroll back and forth never queues an article
      // twice.
      if (!item || item->read() || scrolled_.contains(item->objectID())) continue;
      // The row turns read at once; the stored change follows in batches.
      item->setRead(now);
      // The change shows in the row at once but is marked as a preview; the store is updated by
      // the batched operation.
      context().markChangesAsPreview(item);
      dirty_ = true;
      // add returns a full batch when one is ready; that batch is stored at once and the rest
      // waits for a flush.
      if (auto batch = scrolled_.add(item->objectID()))
        queueStatusOperation(std::vector<ObjectID>(batch->begin(), batch->end()),
                             MutationManagerOperationType::statusRead);
    }
  }
  // The baseline becomes the row above the top one. It moves up whenever the list scrolls up, for
  // example from 14 to 7 when the top row becomes 8, and moves down only after a scroll that
  // marked.
  if (first - 1 < scrolledRow_ || range) scrolledRow_ = std::max(0, first - 1);
}

// Stores every article scrolled past but not yet queued.
void FeedItemsViewController::flushScrolledItems() {
  if (scrolled_.isEmpty()) return;
  const QList<ObjectID> ids = scrolled_.take();
  queueStatusOperation(std::vector<ObjectID>(ids.begin(), ids.end()),
                       MutationManagerOperationType::statusRead);
}

// Hands the pending IDs to the caller, which then stores them itself; scrolled_ is left empty.
QList<ObjectID> FeedItemsViewController::takeScrolledObjectIDs() {
  return scrolled_.take();
}

void FeedItemsViewController::markRange(bool above, bool asRead) {
  completeRows();
  const int row = actionRow();
  Item* action = model_->itemAt(row);
  if (!action || !controller_) return;
  const auto path = controller_->indexPathForObject(action);
  if (!path) return;
  // The position among all articles: the sections before, then the item.
  int index = path->item;
  for (int section = 0; section < path->section; ++section)
    index += controller_->sections()[size_t(section)].numberOfObjects;
  const auto [from, to] = ReadMarking::rangeAround(index, controller_->numberOfObjects(), above);
  // An empty range marks nothing.
  if (from > to) return;
  const int selected = selectedRow();
  std::vector<ObjectID> ids;
  QList<int> rows;
  for (int position = from; position <= to; ++position) {
    // Positions map to rows through the layout: skip the headings before them.
    int remaining = position;
    int section = 0;
    while (section < int(controller_->sections().size()) &&
           remaining >= controller_->sections()[size_t(section)].numberOfObjects)
      remaining -= controller_->sections()[size_t(section++)].numberOfObjects;
    const auto itemRow = model_->layout().rowForIndexPath({section, remaining});
    // The selected and clicked rows themselves are never marked.
    if (!itemRow || *itemRow == selected || *itemRow == clickedRow_) continue;
    Item* item = model_->itemAt(*itemRow);
    if (!item) continue;
    rows.append(*itemRow);
    // Marking read only collects IDs; the operation stores the change and the rows follow the
    // store.
    if (asRead && !item->read()) ids.push_back(item->objectID());
    if (!asRead && item->read()) {
      // Marking unread shows in the row at once, as a preview, before it is stored.
      item->setRead(std::nullopt);
      context().markChangesAsPreview(item);
      ids.push_back(item->objectID());
    }
  }
  // The clicked article is remembered, so the rebuilt list keeps it listed.
  if (clickedRow_ >= 0 && clickedRow_ != selected)
    if (Item* clicked = model_->itemAt(clickedRow_)) currentClickedItem_ = clicked->objectID();
  const qint64 quantity = Settings::shared().defaultConfirmationMarkAllAsReadQuantity();
  // Marking unread never asks. Marking read asks only inside a window and when the count needs
  // confirmation by the setting.
  if (!asRead || !window() || !ReadMarking::needsConfirmation(quantity, int(ids.size()))) {
    commitRange(std::move(ids), rows, asRead);
    return;
  }
  const QString where = above ? QStringLiteral("Above") : QStringLiteral("Below");
  auto* alert = new QMessageBox(window());
  alert->setObjectName(QStringLiteral("markRangeAlert"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setTextFormat(Qt::PlainText);
  alert->setText(
      QStringLiteral("Are you sure you want to mark all items %1 the current selected item as read?")
          .arg(where.toLower()));
  alert->setInformativeText(
      QStringLiteral("This will mark %1 items as read in the current list.").arg(ids.size()));
  QPushButton* mark = alert->addButton(QStringLiteral("Mark %1 as Read").arg(where), QMessageBox::AcceptRole);
  alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  QPointer<FeedItemsViewController> self(this);
  // ids and rows are copied into the handler. Only the mark button commits; Cancel or closing the
  // alert changes nothing.
  connect(alert, &QMessageBox::buttonClicked, this, [self, mark, ids, rows](QAbstractButton* button) {
    if (self && button == mark) self->commitRange(ids, rows, true);
  });
  alert->open();
}

void FeedItemsViewController::commitRange(std::vector<ObjectID> ids, QList<int> rows, bool asRead) {
  dirty_ = true;
  // A few articles marked read in a list of unread ones slide out before the list
  // is shown again without them.
  const bool slideOut = asRead && int(ids.size()) <= kRangeSlideOutMost;
  QPointer<FeedItemsViewController> self(this);
  queueStatusOperation(
      std::move(ids),
      asRead ? MutationManagerOperationType::statusRead : MutationManagerOperationType::statusUnread,
      [self, slideOut, rows] {
        // The completion is sent back to the main queue before it touches the list, and only while
        // a source is still shown.
        MainQueue::async([self, slideOut, rows] {
          if (self && self->hasSource_) self->afterRangeMarked(slideOut, rows);
        });
      });
}

void FeedItemsViewController::afterRangeMarked(bool slideOut, const QList<int>& rows) {
  // The slide-out runs only when the list hides read articles and every row to animate still
  // exists.
  const bool animated = slideOut && StorageCommon::listHidesReadItems(lastObject()) && !rows.isEmpty() &&
                        *std::max_element(rows.begin(), rows.end()) < model_->rowCount();
  if (!animated) {
    showList(lastObject(), {.keepSelection = true});
    return;
  }
  finishRowRemoval();
  // The pictures are taken before the rebuild, while the marked rows are still on screen.
  std::vector<RowRemovalView::Row> leaving = picturesOfRows(rows);
  // isMarking_ holds off scroll marking and batchApplied's re-selection until the slide-out view
  // is destroyed.
  isMarking_ = true;
  showList(lastObject(), {.keepSelection = true});
  // The clicked article has been kept through the rebuild; it is no longer kept after this one.
  currentClickedItem_ = ObjectID();
  if (leaving.empty()) {
    isMarking_ = false;
    return;
  }
  removalView_ =
      new RowRemovalView(std::move(leaving), RowRemovalAnimation::styleFor(int(rows.size()), false),
                         tableView_->viewport(), kRangeSlideOutMilliseconds);
  QPointer<FeedItemsViewController> self(this);
  connect(removalView_, &QObject::destroyed, this, [self] {
    if (self) self->isMarking_ = false;
  });
  removalView_->start();
}

void FeedItemsViewController::toggleRead(Item& item) {
  const bool wasUnread = !item.read();
  // An unread article becomes read now; a read article is made unread by clearing its date.
  item.setRead(wasUnread ? std::optional<QDateTime>(clock_.now()) : std::nullopt);
  context().markChangesAsPreview(&item);
  dirty_ = true;
  // A pending read timer would otherwise undo the toggle to unread.
  readTimer_.cancel();
  scrollingWillMarkAsRead_ = false;
  MutationManager::shared().updateItemStatus(item, wasUnread ? MutationManagerOperationType::statusRead
                                                             : MutationManagerOperationType::statusUnread);
  updateScrollHandling();
}

void FeedItemsViewController::toggleStarred(Item& item) {
  // Starred means the starred date is set; toggling sets it to now or clears it.
  const bool wasStarred = item.starred().has_value();
  scrollingWillMarkAsRead_ = false;
  item.setStarred(wasStarred ? std::nullopt : std::optional<QDateTime>(clock_.now()));
  context().markChangesAsPreview(&item);
  announceStarred(item, !wasStarred, isVideoLink(item));
  MutationManager::shared().updateItemStatus(item, wasStarred ? MutationManagerOperationType::statusUnstarred
                                                              : MutationManagerOperationType::statusStarred);
  updateScrollHandling();
}

// The toolbar's star follows the article the list changed.
void FeedItemsViewController::announceStarred(Item& item, bool starred, bool video) {
  // When detailItemInfo yields nothing, an empty map is posted.
  const auto info =
      AppKitCommon::detailItemInfo(item.guid(), item.type(), starred, !item.itemMedias().empty(), video);
  NotificationCenter::defaultCenter().post(QString(AppKitCommon::detailItemChanged),
                                           QVariant::fromValue(static_cast<QObject*>(this)),
                                           info.value_or(QVariantMap()));
}

// ---- Behaviours ----

void FeedItemsViewController::perform(Command command) {
  // Every command acts on the clicked row, if any, before the selected one.
  Item* item = actionItem();
  switch (command) {
    case Command::ToggleRead:
      if (item) toggleRead(*item);
      break;
    case Command::ToggleStarred:
      if (item) toggleStarred(*item);
      break;
    case Command::MarkAboveAsRead:
      markRange(true, true);
      break;
    case Command::MarkAboveAsUnread:
      markRange(true, false);
      break;
    case Command::MarkBelowAsRead:
      markRange(false, true);
      break;
    case Command::MarkBelowAsUnread:
      markRange(false, false);
      break;
    case Command::OpenLink:
      openItemLink(false);
      break;
    case Command::PreloadLink:
      openItemLink(true);
      break;
    case Command::CopyLink:
      copyLink();
      break;
  }
}

void FeedItemsViewController::performItemAction(qint64 behaviour) {
  // Behaviour codes not listed below do nothing.
  Item* item = actionItem();
  if (!item) return;
  switch (behaviour) {
    case ArticleBehaviour::floatWindow:
    case ArticleBehaviour::floatFullScreen:
      emit floatRequested(item, behaviour == ArticleBehaviour::floatFullScreen);
      break;
    case ArticleBehaviour::openLink:
      openItemLink(false);
      break;
    case ArticleBehaviour::openLinkInBackground:
      openItemLink(true);
      break;
    case ArticleBehaviour::toggleReader:
      // Without stored reader text the reader view is what is asked for.
      emit readerToggleRequested(item, !item->reader().has_value());
      break;
    case ArticleBehaviour::feedArticle:
      emit originalRequested();
      break;
    default:
      break;
  }
}

// The browser gets the link only when it parses strictly as a web address; otherwise the user is
// told it is invalid.
void FeedItemsViewController::openItemLink(bool inBackground) {
  Item* item = actionItem();
  if (!item || !item->link()) return;
  // Links come from feeds: only web addresses reach the browser.
  const QUrl link(*item->link(), QUrl::StrictMode);
  if (!LinkPolicy::isWebLink(link)) {
    AppKitCommon::showInvalidLinkAlert(window());
    return;
  }
  // A window hook, when set, opens the link instead of the browser, and the background choice does
  // not reach it.
  if (const auto& open = WindowHooks::shared().openURL)
    open(link);
  else
    AppKitCommon::openInBrowser(link, inBackground);
}

// Copies the action article's link as plain text. With no article, or one without a link, it shows
// an alert instead, but only when the pane is in a window.
void FeedItemsViewController::copyLink() {
  Item* item = actionItem();
  if (item && item->link()) {
    QApplication::clipboard()->setText(*item->link());
    return;
  }
  if (!window()) return;
  auto* alert = new QMessageBox(window());
  alert->setObjectName(QStringLiteral("noItemAlert"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setText(QStringLiteral("No news item selected"));
  alert->open();
}

void FeedItemsViewController::showContextMenu(const QPoint& position) {
  // All rows are read first, so the last row used to enable Mark Below is the true last row.
  completeRows();
  const QModelIndex index = tableView_->indexAt(position);
  // Headings and the empty area get no menu.
  if (!index.isValid() || model_->layout().isGroupRow(index.row())) return;
  clickedRow_ = index.row();
  Item* item = model_->itemAt(clickedRow_);
  if (!item) return;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setAttribute(Qt::WA_WindowPropagation);
  menu->addAction(item->read() ? QStringLiteral("Mark as Unread") : QStringLiteral("Mark as Read"), this,
                  [this] { perform(Command::ToggleRead); });
  menu->addAction(item->starred() ? QStringLiteral("Mark as Unfavorite") : QStringLiteral("Mark as Favorite"),
                  this, [this] { perform(Command::ToggleStarred); });
  menu->addSeparator();
  QAction* above = menu->addAction(QStringLiteral("Mark Above as Read"), this,
                                   [this] { perform(Command::MarkAboveAsRead); });
  // Row 1 is the first article, so nothing lies above it.
  above->setEnabled(clickedRow_ > 1);
  QAction* below = menu->addAction(QStringLiteral("Mark Below as Read"), this,
                                   [this] { perform(Command::MarkBelowAsRead); });
  // The last row has nothing below it.
  below->setEnabled(clickedRow_ < model_->rowCount() - 1);
  menu->addSeparator();
  menu->addAction(QStringLiteral("Open in Floating Window"), this, [this] { performItemAction(0); });
  menu->addAction(QStringLiteral("Open Link in Browser"), this, [this] { perform(Command::OpenLink); });
  menu->addAction(QStringLiteral("Copy Link"), this, [this] { perform(Command::CopyLink); });
  connect(menu, &QMenu::aboutToHide, this, [this] {
    // Actions are queued after the menu hides; the clicked row stays for them.
    QPointer<FeedItemsViewController> self(this);
    MainQueue::async([self] {
      if (self) self->clickedRow_ = -1;
    });
  });
  menu->popup(tableView_->viewport()->mapToGlobal(position));
}

// ---- Search ----

void FeedItemsViewController::search(const QString& text) {
  // Typing only stores the text and restarts the timer; the search runs on the text that is
  // pending when the timer fires.
  pendingSearch_ = text;
  QPointer<FeedItemsViewController> self(this);
  searchTimer_.schedule(
      kSearchDelayMilliseconds, 0,
      [self] {
        if (self) self->applySearch(self->pendingSearch_);
      },
      TargetQueue::main());
}

void FeedItemsViewController::applySearch(const QString& text) {
  // A search needs a controller and no restore in progress.
  if (!controller_ || isRestoring_) return;
  const int characters = graphemeCount(text);
  Item* selected = currentSelectedItem();
  if (characters > 1) {
    searching_ = true;
    // The search term narrows the source's own filter; with no filter it stands alone.
    controller_->setPredicate(predicate_.isNull()
                                  ? searchPredicate(text)
                                  : Predicate::andPredicate({predicate_, searchPredicate(text)}));
    controller_->performFetch();
    // The model takes the new results after the controller's own fetch.
    model_->reload();
  } else {
    searching_ = false;
    // The source's filter is set back. With one character no fetch follows, so the rows stay as
    // they were until the next fetch.
    controller_->setPredicate(predicate_);
    // One character does not narrow the list enough to be worth a fetch.
    if (characters == 0) {
      controller_->performFetch();
      model_->reload();
    }
  }
  scrollingWillMarkAsRead_ = false;
  // The article being read is re-selected silently if it is still listed.
  if (selected) selectItem(selected);
  updateScrollHandling();
  updateWindowTitle();
}

// ---- Status, title, theme ----

void FeedItemsViewController::setStatusLine(const QString& text, bool visible) {
  statusBarLabel_->setText(text);
  statusBarLabel_->setVisible(visible);
  // Storing the changes of many articles takes minutes: meanwhile the sidebar's
  // counters are brought up to date once a minute.
  if (visible && text.endsWith(QStringLiteral("article changes…")))
    scheduleCountsRefresh();
  else
    progressTimer_.cancel();
}

// Refreshes the sidebar's counts every kCountsRefreshMilliseconds, and keeps rescheduling itself
// only while a sync is running.
void FeedItemsViewController::scheduleCountsRefresh() {
  QPointer<FeedItemsViewController> self(this);
  progressTimer_.schedule(
      kCountsRefreshMilliseconds, 0,
      [self] {
        if (!self || !SyncManager::shared().syncing()) return;
        if (SourcesPane* sources = self->sourcesPane()) sources->refreshFeeds();
        self->scheduleCountsRefresh();
      },
      TargetQueue::main());
}

SourcesPane* FeedItemsViewController::sourcesPane() const {
  // The sidebar is the split view's first pane.
  auto* splitter = qobject_cast<QSplitter*>(parentWidget());
  return splitter && splitter->count() > 0 ? qobject_cast<SourcesPane*>(splitter->widget(0)) : nullptr;
}

QString FeedItemsViewController::windowTitleText() const {
  // During a restore the title says so and nothing else is looked up.
  if (isRestoring_) return QStringLiteral("Restoring snapshot…");
  ManagedObject* source = lastObject();
  const QVariant title = source ? source->valueForKey(QStringLiteral("title")) : QVariant();
  // The source's title is used only when its title value is a string; otherwise the application's
  // name is shown.
  const QString text =
      title.typeId() == QMetaType::QString ? StorageCommon::displayTitle(source) : QStringLiteral("Tidewell");
  const qint64 filter = defaults().integerForKey(QStringLiteral("defaultFilterModus"));
  QString subtitle;
  const auto articles = [this] {
    const int count = controller_ ? controller_->numberOfObjects() : 0;
    // For example, 1 gives "1 article" and 12 gives "12 articles".
    return count == 1 ? QStringLiteral("1 article") : QStringLiteral("%1 articles").arg(count);
  };
  // For filter modes 0 and 1, the unread count is preferred: the channel's own counter first, then
  // StorageCommon's count. The article count is used when neither is available, or for any other
  // mode.
  if ((filter == 0 || filter == 1) && source) {
    const auto* channel = qobject_cast<const Channel*>(source);
    if (channel && channel->unread()) {
      subtitle = QStringLiteral("%1 unread").arg(*channel->unread());
    } else if (const auto count = StorageCommon::unreadCount(context(), source)) {
      subtitle = QStringLiteral("%1 unread").arg(*count);
    } else {
      subtitle = articles();
    }
  } else {
    subtitle = articles();
  }
  // For example, a feed with 12 unread articles gives its name, a dash and "12 unread".
  return text + QStringLiteral(" — ") + subtitle;
}

void FeedItemsViewController::updateWindowTitle() {
  QWidget* top = window();
  // A pane that is its own window has no other window's title to set.
  if (!top || top == this) return;
  top->setWindowTitle(windowTitleText());
}

// Reads the list's look from the settings into appearance_, which the delegate and pictureFor use,
// then lays out the rows again.
void FeedItemsViewController::setTheme() {
  Settings& settings = Settings::shared();
  const int type = int(settings.defaultListType());
  // A size of 0 or less falls back to 64.
  const double thumbnail =
      settings.defaultListThumbnailsSize() > 0 ? settings.defaultListThumbnailsSize() : 64.0;
  const bool large = settings.defaultUseLargeListFont();
  // The preview's height is its line count times a line height that depends on the font size.
  const double content = double(ListSettingsPopup::previewLines()) * (large ? 16.5 : 15.1);
  const bool layoutChanged = type != appearance_.cellType || thumbnail != appearance_.thumbnailSize;
  // Thumbnails are sized for their layout; posters and squares do not mix.
  if (layoutChanged) {
    pixmaps_.clear();
    loader_->clearCache();
  }
  // A layout type outside 0 to 3 falls back to 0.
  appearance_.cellType = type < 0 || type > 3 ? 0 : type;
  appearance_.thumbnailSize = thumbnail;
  appearance_.largeFont = large;
  appearance_.contentHeight = content;
  // Until the user chooses, read rows show at half strength.
  const bool transparencySet = defaults().objectForKey(QStringLiteral("defaultReadTransparency")).isValid();
  // A chosen transparency is kept between 0.15 and 1, so read rows never vanish.
  appearance_.readAlpha = transparencySet ? std::clamp(settings.defaultReadTransparency(), 0.15, 1.0) : 0.5;
  appearance_.accent = AppKitCommon::selectionColor(qint64(StorageCommon::theme()));
  // Feed icons are fetched again, so a changed grayscale setting takes effect.
  feedIcons_.clear();
  const int selected = selectedRow();
  tableView_->doItemsLayout();
  tableView_->viewport()->update();
  // The selected row is brought back into view after the rows' heights change.
  if (selected >= 0) tableView_->scrollTo(model_->indexOfRow(selected));
}

void FeedItemsViewController::applyTheme(const ThemeColors& colors) {
  appearance_.dark = colors.windowDark;
  appearance_.background = colors.articleTableBackground;
  QPalette palette = tableView_->palette();
  palette.setColor(QPalette::Base, colors.articleTableBackground);
  palette.setColor(QPalette::Window, colors.articleTableBackground);
  // The text colour is chosen by the background's lightness: light text on a background darker
  // than 128, dark text otherwise.
  palette.setColor(QPalette::Text, colors.articleTableBackground.lightness() < 128
                                       ? QColor(0xe8, 0xe8, 0xe8)
                                       : QColor(0x1a, 0x1a, 0x1a));
  tableView_->setPalette(palette);
  // setTheme lays the rows out again with the new colours.
  setTheme();
}

// Prepare empties the list and drops the controller, start hides the list, and completed shows it
// again two seconds later with focus.
void FeedItemsViewController::handleSnapshot(const QString& name) {
  if (name == QLatin1String("snapshotRestorePrepare")) {
    isRestoring_ = true;
    hasSource_ = false;
    // Articles scrolled past are dropped without being stored, as the restored store replaces
    // them.
    scrolled_.take();
    model_->setController(nullptr);
    controller_.reset();
    updateWindowTitle();
  } else if (name == QLatin1String("snapshotRestoreStart")) {
    tableView_->hide();
  } else {
    isRestoring_ = false;
    QPointer<FeedItemsViewController> self(this);
    scrollTimer_.schedule(
        2000, 0,
        [self] {
          if (!self) return;
          self->tableView_->show();
          self->tableView_->setFocus();
        },
        TargetQueue::main());
  }
}

void FeedItemsViewController::scheduleDayChange() {
  // The next local midnight, computed from the pane's clock.
  const QDateTime midnight = clock_.now().toLocalTime().date().addDays(1).startOfDay();
  QPointer<FeedItemsViewController> self(this);
  dayTimer_.scheduleAt(
      midnight, 1000,
      [self] {
        if (!self) return;
        // The relative-date reference is reset, so the day headings are computed for the new day.
        StorageCommon::setRelativeDateReference(QDateTime());
        if (self->hasSource_ && !self->isRestoring_)
          self->showList(self->lastObject(), {.keepSelection = true});
        // Each run arms the next midnight.
        self->scheduleDayChange();
      },
      TargetQueue::main());
}

// ---- Pictures ----

QPixmap FeedItemsViewController::pictureFor(Item* item, bool iconOnly) {
  if (!item) return {};
  Channel* feed = item->itemChannel();
  if (iconOnly) {
    const QString feedGuid = feed ? feed->guid().value_or(QString()) : QString();
    // Icons are cached by the feed's guid until the next setTheme clears them.
    if (const auto found = feedIcons_.constFind(feedGuid); found != feedIcons_.cend()) return *found;
    QPixmap icon;
    if (feed)
      if (auto image = feed->favicon(); image && !image->isNull())
        icon = QPixmap::fromImage(
            Settings::shared().defaultUseGrayScaleIcons() ? AppKitCommon::grayscaleIcon(*image) : *image);
    // Without a usable favicon, the theme's feed icon is used.
    if (icon.isNull()) icon = ThemeIcons::named(QStringLiteral("application-rss+xml")).pixmap(32);
    feedIcons_.insert(feedGuid, icon);
    return icon;
  }
  const int type = appearance_.cellType;
  // Layout types of 3 and up show no pictures.
  if (type >= 3) return {};
  const auto guid = item->guid();
  // Pictures are keyed by the article's guid, so an article without one shows none.
  if (!guid) return {};
  const auto text = pictureText(*item);
  const qint64 itemType = item->type().value_or(0);
  // An article looks its page up once: the preference is read only until then, and
  // only for an article that lacks a poster or a summary, as reading it costs a look
  // at the preferences file with every row painted. The cell has read the summary.
  if (!item->indexed().value_or(false) && itemType <= kFirstMastodonType && itemType != kRedditType &&
      !loader_->hadPageLookup(*guid)) {
    const bool needsPoster = !text;
    const bool needsSummary =
        itemType < kFirstMastodonType && item->summary().value_or(QString()).size() <= kShortSummaryLength;
    if ((needsPoster || needsSummary) && Settings::shared().defaultScanMetadata())
      startPageLookup(*item, true, needsSummary);
  }
  if (!text) return {};
  // A feed's own icon is never shown as its articles' poster.
  if (type == 2 && feed && feed->icon() == *text) return {};
  // A changed picture address gives a new key, so a stale picture is not reused.
  const QString key = *guid + QLatin1Char('\n') + *text;
  // The lookup order is the pane's pixmaps, then the loader's cache (moved into pixmaps_), then a
  // one-off image that is not kept, then a known failure; only then is a load requested.
  if (QPixmap* pixmap = pixmaps_.object(key)) return *pixmap;
  if (auto image = loader_->cachedImage(key)) {
    auto* pixmap = new QPixmap(QPixmap::fromImage(*image));
    pixmaps_.insert(key, pixmap);
    return *pixmap;
  }
  if (auto image = loader_->takeUncachedImage(key)) return QPixmap::fromImage(*image);
  if (loader_->hasFailed(key)) return {};
  ThumbnailLoader::Request request;
  request.guid = key;
  request.item = item->objectID();
  request.url = pictureURL(*text, *item);
  request.layout = type;
  const int side = int(std::lround(appearance_.thumbnailSize));
  // A poster spans the viewport less 38 pixels but never less than 100; other layouts get a square
  // of the thumbnail size. For example, a 300-pixel viewport gives a 262-pixel poster, and 524
  // device pixels at a ratio of 2.
  request.size = type == 2
                     ? QSize(std::max(100, tableView_->viewport()->width() - 38), appearance_.posterHeight())
                     : QSize(side, side);
  request.size *= tableView_->devicePixelRatioF();
  request.unread = !item->read();
  loader_->load(request);
  // The row is drawn without a picture for now; pictureReady repaints it once loaded.
  return {};
}

// Looks up the article's page metadata once per guid in the loader, and stores a poster and a
// summary if the page yields them.
void FeedItemsViewController::startPageLookup(Item& item, bool picture, bool description) {
  const auto guid = item.guid();
  if (!guid || !loader_->beginPageLookup(*guid)) return;
  const auto page = pageOf(item);
  if (!page) return;
  const ObjectID id = item.objectID();
  MetadataParser::fetchItemMetadata(
      *page, picture, description, [id, description](const PageMetadata& found) {
        // Back on the main queue, the article is looked up again by ID, as it may have changed
        // meanwhile.
        MainQueue::async([id, description, found] {
          const std::optional<QString> summary =
              found.description && !found.description->isEmpty() ? found.description : std::nullopt;
          std::optional<QString> poster =
              found.picture && !found.picture->isEmpty() ? found.picture : std::nullopt;
          // A page without a picture falls back to the first picture in the article's own content.
          if (!poster)
            if (auto* item = qobject_cast<Item*>(
                    CoreDataStackManager::shared().managedObjectContext()->existingObject(id)))
              poster = contentPicture(*item);
          // A poster is stored along with any summary; a summary alone is stored only when one was
          // asked for.
          if (poster)
            MutationManager::shared().updateItemDisplayData(id, poster, summary);
          else if (description && summary)
            MutationManager::shared().updateItemDisplayData(id, std::nullopt, summary);
        });
      });
}

// ---- Keys and the window ----

bool FeedItemsViewController::eventFilter(QObject* watched, QEvent* event) {
  // Closing the window stores the articles scrolled past; the close itself goes on.
  if (watched == watchedWindow_ && event->type() == QEvent::Close) {
    flushScrolledItems();
    return false;
  }
  // The background is filled around the rows on every paint, and the paint still reaches the
  // viewport.
  if (watched == tableView_->viewport() && event->type() == QEvent::Paint)
    fillAroundRows(static_cast<QPaintEvent*>(event)->region());
  // At most one read of the remaining rows is queued at a time.
  if (watched == tableView_->viewport() && event->type() == QEvent::Paint && !remainingQueued_ &&
      controller_ && controller_->hasRemainingRows()) {
    // Queued behind the paint, so the first screen shows before the rest is read.
    remainingQueued_ = true;
    QPointer<FeedItemsViewController> self(this);
    MainQueue::async([self] {
      if (!self) return;
      self->remainingQueued_ = false;
      self->completeRows();
    });
  }
  // A resize moves the rows, so the leaving rows' pictures no longer fit.
  if (watched == tableView_->viewport() && event->type() == QEvent::Resize) finishRowRemoval();
  // A wheel event the swipe consumes does not scroll the list.
  if (watched == tableView_->viewport() && event->type() == QEvent::Wheel)
    return handleWheel(static_cast<QWheelEvent*>(event));
  if (watched == tableView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys pressed on the keypad count as plain.
    const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plain) {
      const qint64 behaviour = defaults().integerForKey(QStringLiteral("itemEnterAction"));
      performItemAction(behaviour);
      if (ArticleBehaviour::focusesArticle(behaviour) && !Settings::shared().defaultSuppressAutoFocus())
        emit articleFocusRequested();
      // Enter never reaches the view, so it does not also start editing or activation.
      return true;
    }
    // Copying in the list copies the article's link, not the row's text.
    if (key->matches(QKeySequence::Copy)) {
      copyLink();
      return true;
    }
    if (key->key() == Qt::Key_Space) {
      // Space moves down through the article or the list; Shift+Space moves back with three rows
      // of look-ahead upwards.
      if (key->modifiers() & Qt::ShiftModifier)
        previousItem(lookAhead(-3));
      else
        spaceForward();
      return true;
    }
    // Home and End select the first or last article rather than only scrolling.
    if (key->key() == Qt::Key_Home && model_->rowCount() > 1) {
      scrollToRow(0);
      selectRow(1, true);
      updateScrollHandling();
      return true;
    }
    if (key->key() == Qt::Key_End && model_->rowCount() > 1) {
      completeRows();
      selectRow(model_->rowCount() - 1, true);
      updateScrollHandling();
      return true;
    }
    if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && plain) {
      // Arrow keys move one article without look-ahead and without skipping read articles.
      key->key() == Qt::Key_Down ? nextItem(false, 0) : previousItem(0);
      return true;
    }
  }
  return ArticleListPane::eventFilter(watched, event);
}

ArticlePane* FeedItemsViewController::articlePane() const {
  // The article pane is the split view's third pane, beside this list.
  auto* splitter = qobject_cast<QSplitter*>(parentWidget());
  // Returns null when the pane is not in a splitter with at least three panes, or the third is not
  // an ArticlePane.
  return splitter && splitter->count() > 2 ? qobject_cast<ArticlePane*>(splitter->widget(2)) : nullptr;
}

// Space pages through an article that reaches well below the pane before it
// moves on to the next article.
void FeedItemsViewController::spaceForward() {
  QPointer<FeedItemsViewController> self(this);
  // Moves on to the next article, with look-ahead, only if the pane still exists when asked.
  auto moveOn = [self] {
    if (self) self->nextItem(false, self->lookAhead(3));
  };
  ArticlePane* pane = articlePane();
  // With no article pane or no article shown, space moves on at once.
  if (!pane || !pane->currentItem()) return moveOn();
  QPointer<ArticlePane> guarded(pane);
  // The pane answers asynchronously; the pane and the list are each checked again then.
  pane->askScrollsFurther([guarded, moveOn](bool further) {
    if (further && guarded)
      guarded->pageDown();
    else
      moveOn();
  });
}

void FeedItemsViewController::fillAroundRows(const QRegion& region) {
  QWidget* viewport = tableView_->viewport();
  QRegion around = region;
  const QRect bounds = region.boundingRect();
  // Subtracts each row's rectangle from the painted region, from the row at its top-left corner
  // down to the first row starting below it. When no row is at the top, no row is subtracted and
  // the whole region is filled.
  const QModelIndex first = tableView_->indexAt(QPoint(bounds.left(), bounds.top()));
  for (int row = first.isValid() ? first.row() : model_->rowCount(); row < model_->rowCount(); ++row) {
    const QRect rect = tableView_->visualRect(model_->indexOfRow(row));
    if (rect.top() > bounds.bottom()) break;
    around -= rect;
  }
  if (around.isEmpty()) return;
  QPainter painter(viewport);
  const QBrush background = viewport->palette().brush(viewport->backgroundRole());
  for (const QRect& rect : around) painter.fillRect(rect, background);
}

// ---- Row actions ----

bool FeedItemsViewController::handleWheel(QWheelEvent* event) {
  const RowSwipe::Step step =
      swipe_.feed(event->phase(), RowSwipe::pixels(event->pixelDelta(), event->angleDelta()));
  // A wheel without scroll phases never reports an end, so the swipe ends after a pause of
  // kSwipePauseMilliseconds without events.
  if (event->phase() == Qt::NoScrollPhase) {
    QPointer<FeedItemsViewController> self(this);
    swipeTimer_.schedule(
        kSwipePauseMilliseconds, 0,
        [self] {
          if (self) self->applySwipe(self->swipe_.finish());
        },
        TargetQueue::main());
  }
  if (step.began) {
    const QModelIndex index = tableView_->indexAt(event->position().toPoint());
    Item* item = index.isValid() && !isRestoring_ ? model_->itemAt(index.row()) : nullptr;
    if (!item) {
      // Headings and the empty area below the rows have no actions.
      swipe_.refuse();
      return false;
    }
    // Any earlier swipe view is dropped before a new one starts.
    endSwipe();
    swipeItem_ = item->objectID();
    // The row's state is taken when the swipe begins; the action it fires is chosen from that
    // state.
    swipeRead_ = item->read().has_value();
    swipeStarred_ = item->starred().has_value();
    swipeVideo_ = isVideoLink(*item);
    const QRect rect = tableView_->visualRect(index);
    // A picture of the row slides over the real row while the swipe lasts.
    swipeView_ = new RowSwipeView(tableView_->viewport()->grab(rect), tableView_->viewport());
    swipeView_->setGeometry(rect);
    swipeView_->show();
  }
  applySwipe(step);
  // A consumed step keeps the list from scrolling under the swipe.
  return step.consumed;
}

void FeedItemsViewController::applySwipe(const RowSwipe::Step& step) {
  if (!swipeView_) return;
  // An ended swipe removes its view and runs the action of the edge it fired, if any.
  if (step.ended) {
    endSwipe();
    if (step.fired != RowSwipe::Edge::None) runRowAction(step.fired);
    return;
  }
  if (!step.consumed || !swipe_.sliding()) return;
  // The slide shows the action the current edge would fire, in the accent colour.
  swipeView_->setSlide(step.offset,
                       RowSwipe::actionFor(RowSwipe::edgeOf(step.offset), swipeRead_, swipeStarred_),
                       appearance_.accent);
}

void FeedItemsViewController::endSwipe() {
  // Deleted later, as it may still be handling an event.
  if (swipeView_) swipeView_->deleteLater();
  swipeView_ = nullptr;
}

// A swipe changes the row it was made on and stores the change; unlike the
// other marking it leaves the read timer and scroll marking alone and never
// removes the row.
void FeedItemsViewController::runRowAction(RowSwipe::Edge edge) {
  // The article may have left the store since the swipe began.
  auto* item = qobject_cast<Item*>(swipeItem_.isNull() ? nullptr : context().existingObject(swipeItem_));
  if (!item) return;
  const RowSwipe::Action action = RowSwipe::actionFor(edge, swipeRead_, swipeStarred_);
  // Setting uses now; clearing uses no date.
  const std::optional<QDateTime> date =
      action.sets ? std::optional<QDateTime>(clock_.now()) : std::optional<QDateTime>();
  MutationManagerOperationType type;
  // The leading edge acts on read state, the trailing edge on the star.
  if (edge == RowSwipe::Edge::Leading) {
    item->setRead(date);
    type =
        action.sets ? MutationManagerOperationType::statusRead : MutationManagerOperationType::statusUnread;
  } else {
    item->setStarred(date);
    type = action.sets ? MutationManagerOperationType::statusStarred
                       : MutationManagerOperationType::statusUnstarred;
  }
  // The row shows the change at once; the store's own value replaces it once stored.
  context().markChangesAsPreview(item);
  // Only the swiped row is repainted.
  if (const auto row = model_->rowOf(item)) tableView_->update(model_->indexOfRow(*row));
  // The toolbar's star is told only for a star change.
  if (edge == RowSwipe::Edge::Trailing) announceStarred(*item, action.sets, swipeVideo_);
  MutationManager::shared().updateItemStatus(*item, type);
}

}  // namespace tidewell
