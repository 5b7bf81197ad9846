/*
 * Turns what the user types or pastes into feed candidates and subscribes the chosen one. Each
 * pause in typing runs analyzeAddress(), which bumps the Link's generation, cancels the pending
 * task and, depending on AddressAnalysis, shows a message or starts a Mastodon lookup, a podcast
 * lookup or a fetch. Every reply carries the generation it started under and is dropped when that
 * no longer matches. A fetch's reply is decided by FeedDiscovery before it reaches the sheet
 * through onSheet and handleReply. Adding queues a MutationAddFeedOperation, and the mutation
 * feedback notifications close the sheet on success or show its message.
 */
#include "subscriptions/AddFeedViewController.h"

#include "mutations/MutationAddFeedOperation.h"
#include "mutations/MutationDefaultDataCheckOperation.h"
#include "mutations/MutationFeedback.h"
#include "parsing/FeedChecker.h"
#include "parsing/MastodonServers.h"
#include "parsing/MetadataParser.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/ProtectionSpace.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SyncManager.h"
#include "sources/ClientError.h"
#include "sources/MastodonCommon.h"
#include "store/AddressFunctions.h"
#include "store/Category.h"
#include "store/CoreDataStackManager.h"
#include "store/TextFunctions.h"
#include "store/ViewState.h"
#include "subscriptions/CandidateDisplay.h"
#include "subscriptions/FolderChoice.h"
#include "subscriptions/SheetLink.h"
#include "subscriptions/SheetText.h"
#include "ui_AddFeedViewController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <atomic>
#include <mutex>

namespace tidewell {

namespace {

const QString couldNotValidate = QStringLiteral("Could not validate the RSS address");
// Titles too general to name a feed. They are compared with the upper-cased candidate title, so a
// candidate titled "Rss" matches as well.
const QStringList genericTitles = {QStringLiteral("RSS"), QStringLiteral("YOUTUBE HOME")};

// One opener for every sheet in the process, replaced through setLoginSheetOpener().
// openLoginSheet() does nothing while it tests false.
AddFeedViewController::LoginSheetOpener& loginSheetOpener() {
  static AddFeedViewController::LoginSheetOpener opener;
  return opener;
}

}  // namespace

// What the network thread may touch of the sheet besides the sheet itself.
struct AddFeedViewController::Link : SheetLink<AddFeedViewController> {
  using SheetLink::SheetLink;
  // Each analysis gets the next number; a reply that carries an older one is for an
  // address no longer in the field.
  std::atomic<quint64> generation{0};
  // Only ever set to true: by the provider when it answers with a stored credential, or by
  // credentialAccepted(). Each fetch reply copies it into its AddressReply.
  std::atomic<bool> hasCredential{false};
  // Guarded by mutex().
  QUrl currentUrl;
  // Read before FeedDiscovery::decide() and written back after it. Whatever decide() leaves in it
  // carries over to the next reply.
  std::optional<QString> lastHost;
  // Main thread only.
  quint64 loginGeneration = 0;
};

// Static, so callbacks that hold only the Link can still reach the sheet.
void AddFeedViewController::onSheet(const std::shared_ptr<Link>& link,
                                    std::function<void(AddFeedViewController&)> block) {
  Link::onSheet(link, std::move(block));
}

AddFeedViewController::AddFeedViewController(QWidget* parentWindow)
    : QDialog(parentWindow),
      ui_(std::make_unique<Ui::AddFeedViewController>()),
      link_(std::make_shared<Link>(this)) {
  ui_->setupUi(this);
  setWindowModality(Qt::WindowModal);
  // The known Mastodon servers go into hosts_, which AddressAnalysis::analyze() receives with
  // every address.
  hosts_.mastodonServers = mastodonServers();

  typingTimer_.setSingleShot(true);
  // Every edit restarts this single-shot timer, so an analysis runs kTypingDelayMilliseconds after
  // the last keystroke, not on each one.
  typingTimer_.setInterval(kTypingDelayMilliseconds);
  connect(&typingTimer_, &QTimer::timeout, this, &AddFeedViewController::analyzeAddress);
  messageTimer_.setSingleShot(true);
  messageTimer_.setInterval(kMessageMilliseconds);
  // Started after a feedback message; its timeout hides the message while leaving the candidates
  // and the ready state alone.
  connect(&messageTimer_, &QTimer::timeout, this, [this] { showState(true); });

  connect(ui_->feedTextField, &QLineEdit::textEdited, this, &AddFeedViewController::textChanged);
  connect(ui_->addFeedButton, &QPushButton::clicked, this, &AddFeedViewController::addFeedItem);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->loginButton, &QPushButton::clicked, this, &AddFeedViewController::openLoginSheet);
  connect(ui_->folderButton, &QComboBox::activated, this, &AddFeedViewController::rememberFolder);

  auto& center = NotificationCenter::defaultCenter();
  observers_.push_back(
      center.addObserver(MutationFeedback::feedMutationFeedBack, QVariant(), TargetQueue::main(),
                         [this](const Notification& note) { handleFeedback(note.userInfo()); }));
  observers_.push_back(center.addObserver(
      MutationFeedback::groupMutationFeedBack, QVariant(), TargetQueue::main(),
      [this](const Notification& note) { handleGroupFeedback(note.object(), note.userInfo()); }));
  observers_.push_back(center.addObserver(QStringLiteral("snapshotRestorePrepare"), QVariant(),
                                          TargetQueue::main(),
                                          [this](const Notification&) { closeSheet(); }));

  session_ = std::make_unique<UrlSession>();
  // A challenge is answered only for the server of the address being analysed, so a
  // redirect to another host never receives the user's credential.
  session_->setCredentialProvider(
      [link = link_](const ProtectionSpace& challenged) -> std::optional<Credential> {
        // The url is copied under the lock, and the checks run on the copy, so a new analysis
        // changing the Link meanwhile does not affect this answer.
        QUrl url;
        {
          std::lock_guard lock(link->mutex());
          url = link->currentUrl;
        }
        const quint64 generation = link->generation.load();
        const ProtectionSpace asked = ProtectionSpace::forUrl(url);
        if (url.host().isEmpty() || challenged.scheme != asked.scheme || challenged.host != asked.host ||
            challenged.port != asked.port)
          return std::nullopt;
        // A stored credential for the analysed address is sent, and hasCredential is set for later
        // replies.
        if (const std::optional<HttpCredential> credential = StorageCommon::credential(url)) {
          link->hasCredential = true;
          return Credential{credential->user, credential->password};
        }
        // Without a stored credential, the challenge goes unanswered, so the server's refusal
        // comes back as the reply. The sheet is asked to show the login button for this analysis.
        onSheet(link, [generation](AddFeedViewController& sheet) { sheet.requestLogin(generation); });
        return std::nullopt;
      });

  loadFolders();
  FolderChoice::follow(*ui_->folderButton, [this] { foldersChanged(); });
  // An empty folder list queues the default-data check. Its folder arrives later through
  // FolderChoice::follow and foldersChanged(), which is what an add waiting for a folder relies
  // on.
  if (ui_->folderButton->count() == 0)
    SyncManager::shared().syncQueue().addOperation(std::make_shared<MutationDefaultDataCheckOperation>());
}

AddFeedViewController::~AddFeedViewController() {
  stopObserving();
  link_->clear();
  if (session_) session_->invalidateAndCancel();
}

void AddFeedViewController::setLoginSheetOpener(LoginSheetOpener opener) {
  // Replaces the opener for every sheet, including ones already open.
  loginSheetOpener() = std::move(opener);
}

void AddFeedViewController::stopObserving() {
  // Clears the list, so calling it again, as done() and the destructor both may, removes nothing
  // twice.
  for (const auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  observers_.clear();
}

// Prefill -----------------------------------------------------------------------

void AddFeedViewController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  prefillAddress();
}

void AddFeedViewController::prefillAddress() {
  ui_->feedTextField->clear();
  // Sources in order: an address handed over in newLink_, used once and then emptied; else the
  // clipboard's first URL unless it is a local file; else the clipboard text as cleaned by
  // pastedAddress().
  if (!newLink_.isEmpty()) {
    ui_->feedTextField->setText(
        AddressAnalysis::normaliseHandedOverAddress(std::exchange(newLink_, QString())));
  } else if (const QMimeData* pasted = QGuiApplication::clipboard()->mimeData()) {
    const QList<QUrl> urls = pasted->urls();
    if (!urls.isEmpty() && !urls.first().isLocalFile())
      ui_->feedTextField->setText(urls.first().toString(QUrl::FullyEncoded));
    else if (pasted->hasText())
      ui_->feedTextField->setText(AddressAnalysis::pastedAddress(pasted->text()));
  }
  // Focus is set on the next turn of the event loop, after the show has been handled.
  QTimer::singleShot(0, this, [this] { ui_->feedTextField->setFocus(); });
  // Parented to the sheet, so the delayed analysis is dropped if the sheet is destroyed within the
  // half second.
  QTimer::singleShot(500, this, [this] {
    preselectFolder();
    // What the user has begun to type is analysed when the typing pauses: a second
    // analysis of the same address would take back the Add pressed after the first.
    if (ui_->feedTextField->text().isEmpty() || typingTimer_.isActive()) return;
    urlText_ = ui_->feedTextField->text();
    analyzeAddress();
  });
}

void AddFeedViewController::textChanged() {
  urlText_ = ui_->feedTextField->text();
  // textEdited fires only for the user's edits, not for setText(), which is why setAddressText()
  // calls this itself.
  typingTimer_.start();
}

// Analysis and fetch ------------------------------------------------------------

void AddFeedViewController::analyzeAddress() {
  // After done(), nothing is analysed or fetched.
  if (invalidated_) return;
  // Whatever was asked for an earlier text is of no use now, and so is an add that
  // waited for the first folder with the earlier feed.
  ++link_->generation;
  addWaitsForFolder_ = false;
  // The pending request for the earlier text is cancelled, and its reply would also fail the
  // generation check.
  if (currentTask_) std::exchange(currentTask_, nullptr)->cancel();
  const AddressAction action = AddressAnalysis::analyze(urlText_, hosts_);
  switch (action.kind) {
    case AddressAction::Kind::idle:
      setBusy(false);
      showState(false);
      return;
    case AddressAction::Kind::unchanged:
      return;
    case AddressAction::Kind::message:
      // AddressAnalysis's own text is shown, and the sheet stays not ready with no candidates.
      setBusy(false);
      showState(false, action.text);
      return;
    default:
      break;
  }
  // What was said about the previous address no longer holds while this one is looked up.
  showState(false);
  setBusy(true);
  switch (action.kind) {
    case AddressAction::Kind::mastodonLookup:
      lookupMastodonAccount(action.text);
      return;
    case AddressAction::Kind::podcastLookup:
      lookupPodcast(action.text);
      return;
    case AddressAction::Kind::fetch:
      startFetch(action.url, action.text);
      return;
    default:
      return;
  }
}

void AddFeedViewController::startFetch(const QUrl& url, const QString& analysedAddress) {
  if (!session_) {
    setBusy(false);
    showState(false, QStringLiteral("Invalid web address"));
    return;
  }
  // currentUrl_ is what the login sheet opens for. The Link's copy, set under the lock, is what
  // the credential provider checks a challenge against.
  currentUrl_ = url;
  {
    std::lock_guard lock(link_->mutex());
    link_->currentUrl = url;
  }
  UrlRequest request(url);
  // Each analysis asks the server afresh, so a page that just started to need a login is not
  // answered from an earlier copy.
  request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  request.setTimeoutInterval(60);
  request.setValue(FeedDiscovery::userAgent(analysedAddress).toUtf8(), "User-Agent");
  const quint64 generation = link_->generation.load();
  currentTask_ = session_->dataTask(request, [link = link_, generation, url, analysedAddress](
                                                 const UrlResponse& response, const QByteArray& body,
                                                 const std::optional<NetError>& error) {
    // Replies of an earlier analysis stop here, before any decision work.
    if (link->generation.load() != generation) return;
    const AddressReply reply{error, response, body, url, analysedAddress, link->hasCredential.load()};
    std::optional<QString> lastHost;
    {
      std::lock_guard lock(link->mutex());
      lastHost = link->lastHost;
    }
    // The decision runs in the reply callback, and only its outcome goes to the sheet.
    const ReplyOutcome outcome = FeedDiscovery::decide(reply, lastHost);
    {
      std::lock_guard lock(link->mutex());
      link->lastHost = lastHost;
    }
    onSheet(link,
            [generation, outcome](AddFeedViewController& sheet) { sheet.handleReply(generation, outcome); });
  });
}

void AddFeedViewController::handleReply(quint64 generation, const ReplyOutcome& outcome) {
  // Checked again on the sheet, because the user may have typed while the outcome was on its way.
  if (invalidated_ || generation != link_->generation.load()) return;
  currentTask_.reset();
  setBusy(false);
  switch (outcome.kind) {
    case ReplyOutcome::Kind::offer:
      showCandidates(outcome.candidates, outcome.kindWords);
      showState(true);
      return;
    case ReplyOutcome::Kind::message:
      // The server's refusal while the user is asked to log in says nothing new.
      if (link_->loginGeneration == generation) return;
      showState(false, outcome.message);
      return;
    case ReplyOutcome::Kind::probe:
      // A probe replaces urlText_ with the address FeedDiscovery found and analyses it at once
      // under a new generation. The message is set afterwards, because analyzeAddress() clears it
      // with showState(false).
      urlText_ = outcome.probeAddress;
      analyzeAddress();
      // The page's own answer stays in view until the common path offers a feed.
      showState(false, outcome.message);
      return;
  }
}

void AddFeedViewController::lookupMastodonAccount(const QString& handle) {
  // The injected mastodon_ is used when set, else the shared client.
  MastodonCommon& mastodon = mastodon_ ? *mastodon_ : MastodonCommon::shared();
  const quint64 generation = link_->generation.load();
  mastodon.lookupAccount(
      handle, std::nullopt, [link = link_, generation](ClientResult<MastodonCommon::Candidate> result) {
        onSheet(link, [generation, result = std::move(result)](AddFeedViewController& sheet) {
          if (sheet.invalidated_ || generation != sheet.link_->generation.load()) return;
          sheet.setBusy(false);
          // A failed lookup shows the client error. A successful lookup without an account shows
          // "No matching Mastodon account found". Otherwise the single account is offered.
          if (!result) {
            sheet.showState(false, clientErrorMessage(result.error()));
          } else if (!result.value()) {
            sheet.showState(false, QStringLiteral("No matching Mastodon account found"));
          } else {
            sheet.showCandidates({result.value()});
            sheet.showState(true);
          }
        });
      });
}

void AddFeedViewController::lookupPodcast(const QString& link) {
  const quint64 generation = link_->generation.load();
  MetadataParser::lookupPodcast(
      link, [link = link_, generation](std::shared_ptr<const FeedlyResult> candidate) {
        onSheet(link, [generation, candidate](AddFeedViewController& sheet) {
          if (sheet.invalidated_ || generation != sheet.link_->generation.load()) return;
          sheet.setBusy(false);
          if (!candidate) {
            sheet.showState(false, QStringLiteral("Could not process podcast link"));
            return;
          }
          // showState(true) keeps the popup, so calling it before showCandidates() ends the same
          // as calling it after.
          sheet.showState(true);
          sheet.showCandidates({candidate});
        });
      });
}

// Login -------------------------------------------------------------------------

void AddFeedViewController::requestLogin(quint64 generation) {
  if (invalidated_ || generation != link_->generation.load()) return;
  // Marks this analysis as waiting for a login, so handleReply() keeps the server's refusal
  // message for it off the message line.
  link_->loginGeneration = generation;
  setBusy(false);
  ui_->loginButton->setVisible(true);
  showState(false, QStringLiteral("You need to login after entering the web address"));
}

bool AddFeedViewController::loginRequested() const {
  return ui_->loginButton->isVisible();
}

void AddFeedViewController::openLoginSheet() {
  // Nothing happens before a fetch has set currentUrl_ or while no opener is set.
  if (!currentUrl_ || !loginSheetOpener()) return;
  loginSheetOpener()(this, *currentUrl_);
}

void AddFeedViewController::credentialAccepted() {
  // hasCredential stays true for the sheet's life. loginGeneration 0 lets refusal messages show
  // again. A fresh analysis under a new generation gives the provider a chance to find the stored
  // credential.
  link_->hasCredential = true;
  link_->loginGeneration = 0;
  analyzeAddress();
}

// State -------------------------------------------------------------------------

void AddFeedViewController::showState(bool ready, const std::optional<QString>& message) {
  if (!ready) {
    // Not ready drops the offered candidates along with the popup. Ready keeps them as they are.
    ui_->feedPopupButton->clear();
    candidates_.clear();
  }
  // The message line sits under the address it speaks about; the folder stays in view.
  if (message) {
    // The pending timeout is stopped, so it cannot hide the message just shown.
    messageTimer_.stop();
    ui_->feedBackLabel->setText(SheetText::warning(*message));
    ui_->feedBackLabel->setVisible(true);
  } else {
    ui_->feedBackLabel->setVisible(false);
    ui_->feedBackLabel->clear();
  }
  // isReady() reads this button, so the add button's state is the sheet's ready state.
  ui_->addFeedButton->setEnabled(ready);
  ui_->feedPopupButton->setEnabled(ready);
}

void AddFeedViewController::setBusy(bool busy) {
  ui_->progressIndicator->setVisible(busy);
}

bool AddFeedViewController::isBusy() const {
  // isVisibleTo() answers for the sheet's own state, even while the sheet itself is not shown.
  return ui_->progressIndicator->isVisibleTo(this);
}

void AddFeedViewController::showCandidates(const Candidates& candidates, const QStringList& formatWords) {
  ui_->feedPopupButton->clear();
  candidates_ = candidates;
  for (const auto& candidate : candidates) {
    const qsizetype index = ui_->feedPopupButton->count();
    ui_->feedPopupButton->addItem(CandidateDisplay::icon(candidate->feedType()),
                                  CandidateDisplay::title(*candidate, formatWords.value(index)));
    const int row = ui_->feedPopupButton->count() - 1;
    if (candidate->feedDescription())
      ui_->feedPopupButton->setItemData(row, htmlDecodedPlainText(*candidate->feedDescription()),
                                        Qt::ToolTipRole);
  }
  // The first candidate is preselected, so Add works without touching the popup.
  if (ui_->feedPopupButton->count() > 0) ui_->feedPopupButton->setCurrentIndex(0);
}

QString AddFeedViewController::addressText() const {
  return ui_->feedTextField->text();
}

void AddFeedViewController::setAddressText(const QString& text) {
  ui_->feedTextField->setText(text);
  textChanged();
}

QStringList AddFeedViewController::candidateTitles() const {
  QStringList titles;
  for (int row = 0; row < ui_->feedPopupButton->count(); ++row) titles << ui_->feedPopupButton->itemText(row);
  return titles;
}

QString AddFeedViewController::messageText() const {
  return ui_->feedBackLabel->isVisibleTo(this) ? ui_->feedBackLabel->text() : QString();
}

bool AddFeedViewController::isReady() const {
  return ui_->addFeedButton->isEnabled();
}

void AddFeedViewController::selectCandidate(int index) {
  ui_->feedPopupButton->setCurrentIndex(index);
}

// Folders -----------------------------------------------------------------------

void AddFeedViewController::loadFolders() {
  FolderChoice::load(*ui_->folderButton);
}

void AddFeedViewController::foldersChanged() {
  // Acts only while an add waits and a folder now resolves to a guid. The flag is cleared first,
  // so the add resumes once.
  if (!addWaitsForFolder_ || !selectedFolderGuid()) return;
  addWaitsForFolder_ = false;
  setBusy(false);
  showState(true);
  addFeedItem();
}

void AddFeedViewController::preselectFolder() {
  FolderChoice::preselect(*ui_->folderButton);
}

void AddFeedViewController::selectFolder(const QString& title) {
  // Only an exact, case-sensitive title matches. An unknown title leaves the selection, and
  // nothing is remembered.
  const int row = ui_->folderButton->findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (row < 0) return;
  ui_->folderButton->setCurrentIndex(row);
  rememberFolder();
}

void AddFeedViewController::rememberFolder() {
  FolderChoice::remember(*ui_->folderButton);
}

std::optional<QString> AddFeedViewController::selectedFolderGuid() const {
  return FolderChoice::selectedGuid(*ui_->folderButton);
}

std::shared_ptr<const FeedlyResult> AddFeedViewController::selectedCandidate() const {
  const int row = ui_->feedPopupButton->currentIndex();
  // An empty popup gives row -1, and the candidate is nullptr.
  if (row < 0 || row >= static_cast<int>(candidates_.size())) return nullptr;
  return candidates_[static_cast<size_t>(row)];
}

// Subscribing -------------------------------------------------------------------

void AddFeedViewController::addFeedItem() {
  const std::optional<QString> folderGuid = selectedFolderGuid();
  const std::shared_ptr<const FeedlyResult> candidate = selectedCandidate();
  if (!candidate) return;
  if (!folderGuid) {
    // A fresh store gets its first folder a moment after the sheet opened; the
    // feed waits for it rather than the button doing nothing.
    if (ui_->folderButton->count() > 0) return;
    addWaitsForFolder_ = true;
    setBusy(true);
    showState(true, QStringLiteral("Preparing the folder for new feeds…"));
    return;
  }
  switch (candidate->feedType()) {
    case FeedType::twitter:
      // Twitter candidates are never subscribed from here.
      return;
    case FeedType::json:
      subscribe(*candidate, *folderGuid);
      return;
    case FeedType::mastodon:
      // A Mastodon candidate with server and id subscribes directly. Otherwise the account is
      // looked up again by its feed address and subscribed into the folder chosen at the press; an
      // empty result changes nothing.
      if (candidate->server() && candidate->id()) {
        subscribe(*candidate, *folderGuid);
        return;
      }
      (mastodon_ ? *mastodon_ : MastodonCommon::shared())
          .lookupAccount(candidate->feedUrl(), std::nullopt,
                         [link = link_, guid = *folderGuid](ClientResult<MastodonCommon::Candidate> result) {
                           onSheet(link, [guid, result = std::move(result)](AddFeedViewController& sheet) {
                             if (!result)
                               sheet.showState(false, clientErrorMessage(result.error()));
                             else if (result.value())
                               sheet.subscribe(*result.value(), guid);
                           });
                         });
      return;
    case FeedType::rss:
      // Example: a candidate titled "rss" upper-cases to RSS, so the feed is fetched and
      // subscribed under the title its own document gives, if its address parses as a valid URL.
      if (genericTitles.contains(candidate->feedTitle().toUpper()) && session_ &&
          QUrl(candidate->feedUrl()).isValid()) {
        subscribeWithFeedTitle(candidate, *folderGuid);
        return;
      }
      subscribe(*candidate, *folderGuid);
      return;
  }
}

void AddFeedViewController::subscribe(const FeedlyResult& candidate, const QString& folderGuid) {
  const FeedType type = candidate.feedType();
  // Only Mastodon descriptions are HTML-decoded. The authentication flag is passed only for rss,
  // and server and id only for Mastodon.
  QString summary = candidate.feedDescription().value_or(QString());
  if (type == FeedType::mastodon) summary = htmlDecodedPlainText(summary);
  const bool mastodon = type == FeedType::mastodon;
  SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationAddFeedOperation>(
      candidate.feedTitle(), candidate.feedUrl(), summary, folderGuid, candidate.feedIconUrl(),
      candidate.feedWebsite(), type, type == FeedType::rss && candidate.authentication(),
      mastodon ? candidate.server() : std::nullopt, mastodon ? candidate.id() : std::nullopt));
}

void AddFeedViewController::subscribeWithFeedTitle(const std::shared_ptr<const FeedlyResult>& candidate,
                                                   const QString& folderGuid) {
  UrlRequest request{QUrl(candidate->feedUrl())};
  request.setTimeoutInterval(60);
  request.setValue(StorageCommon::userAgent().toUtf8(), "User-Agent");
  session_->dataTask(
      request, [link = link_, candidate, folderGuid](const UrlResponse& response, const QByteArray& body,
                                                     const std::optional<NetError>& error) {
        std::optional<FeedCheckResult> check;
        // The feed counts only with status 200, a non-empty body, an identified format and a
        // title. Anything else shows couldNotValidate.
        if (!error && response.statusCode() == 200 && !body.isEmpty()) check = FeedChecker().check(body);
        const bool feed = check && check->feedFormat != FeedFormat::unidentified && check->title;
        if (!feed) {
          onSheet(link, [](AddFeedViewController& sheet) { sheet.showState(false, couldNotValidate); });
          return;
        }
        QString summary = candidate->feedDescription().value_or(QString());
        // The candidate's own description wins. The feed's description comes next, and "No
        // description" only when both are missing.
        if (summary.isEmpty()) summary = check->description.value_or(QStringLiteral("No description"));
        // The generic candidate's picture belongs to the page that named it, not to the feed.
        SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationAddFeedOperation>(
            *check->title, candidate->feedUrl(), summary, folderGuid, std::nullopt, candidate->feedWebsite(),
            FeedType::rss, candidate->authentication()));
      });
}

// Feedback and closing ----------------------------------------------------------

void AddFeedViewController::handleFeedback(const QVariantMap& userInfo) {
  // Feedback while the sheet is hidden or closed is ignored. Success closes the sheet. A failure
  // with a string message shows it with the sheet still ready. The message timer restarts either
  // way, then hides the line.
  if (!isVisible() || invalidated_) return;
  if (userInfo.value(MutationFeedback::resultKey).toBool()) {
    closeSheet();
    return;
  }
  const QVariant message = userInfo.value(MutationFeedback::messageKey);
  if (message.typeId() == QMetaType::QString) showState(true, message.toString());
  messageTimer_.start();
}

void AddFeedViewController::handleGroupFeedback(const QVariant& object, const QVariantMap& userInfo) {
  if (!isVisible() || invalidated_) return;
  // Only a successful group mutation whose object converts to an ObjectID selects that folder in
  // the popup.
  if (!userInfo.value(MutationFeedback::resultKey).toBool() || !object.canConvert<ObjectID>()) return;
  FolderChoice::select(*ui_->folderButton, object.value<ObjectID>());
}

void AddFeedViewController::closeSheet() {
  // After done(), a second close request is ignored.
  if (invalidated_) return;
  reject();
}

void AddFeedViewController::done(int result) {
  // Single teardown for every way of closing. It remembers the folder, stops the observers and the
  // typing timer, and bumps the generation so replies and lookups in flight fail their checks. It
  // also invalidates the session. Later calls only pass through.
  if (!invalidated_) {
    invalidated_ = true;
    rememberFolder();
    stopObserving();
    typingTimer_.stop();
    ++link_->generation;
    if (session_) session_->invalidateAndCancel();
  }
  QDialog::done(result);
}

}  // namespace tidewell
