/*
 * Runs the search-and-subscribe sheet: a keyword search goes to FeedlyRequest with `service_`, a
 * user-name search to MastodonCommon, and each answer comes back from a network thread through the
 * SheetLink, which calls the sheet on the main thread only while it still exists. showResults
 * replaces `candidates_` and refills the list so that row N always shows `candidates_[N]`;
 * loadPicture and handleSelection both depend on that. handleSelection needs a folder, refuses a
 * selection that is wholly subscribed already, queues a MutationAddFeedOperation for each
 * candidate (a Mastodon candidate without server and id is looked up first), then accepts. The
 * feedback label takes the folder button's place while shown, and `selectionWaitsForFolder_` holds
 * a subscribe until the first folder appears.
 */
#include "subscriptions/SearchFeedViewController.h"

#include "mutations/MutationAddFeedOperation.h"
#include "mutations/MutationDefaultDataCheckOperation.h"
#include "mutations/MutationFeedback.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/ReachabilityManager.h"
#include "refresh/SyncManager.h"
#include "sources/ClientError.h"
#include "sources/MastodonCommon.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/LogWriter.h"
#include "store/TextFunctions.h"
#include "subscriptions/CandidateDisplay.h"
#include "subscriptions/FeedlyRequest.h"
#include "subscriptions/FolderChoice.h"
#include "subscriptions/SheetAlert.h"
#include "subscriptions/SheetLink.h"
#include "subscriptions/SheetText.h"
#include "ui_SearchFeedViewController.h"

#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>

namespace tidewell {

namespace {

// Row pictures are small; a larger answer is no icon, and decoding stops at a
// picture that would need more memory than any icon does.
constexpr qint64 kMaximumPictureBytes = 2 * 1024 * 1024;
// Qt's reader refuses to decode a picture whose pixel buffer would pass this many megabytes;
// read() then gives a null image, which loadPicture treats as no icon.
constexpr int kPictureAllocationLimitMegabytes = 16;
// Hides the feedback label 2.5 seconds after the timer starts; only the already-subscribed warning
// starts it.
constexpr int kFeedbackMilliseconds = 2500;

// Decodes an icon body into an image; any refusal comes back as a null image.
QImage decodePicture(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kPictureAllocationLimitMegabytes);
  // size() reads only the header; when it is unknown the size is invalid and the picture is still
  // read, bounded by the allocation limit.
  const QSize size = reader.size();
  // Both sides must pass 4096 to be refused here: 5000×5000 returns nothing, while 5000×100 goes
  // on to read().
  if (size.isValid() && size.width() > 4 * 1024 && size.height() > 4 * 1024) return {};
  return reader.read();
}

}  // namespace

// The link holds a plain pointer to this sheet; the destructor clears it, so network replies never
// reach a freed sheet.
SearchFeedViewController::SearchFeedViewController(QWidget* parentWindow)
    : QDialog(parentWindow),
      ui_(std::make_unique<Ui::SearchFeedViewController>()),
      link_(std::make_shared<Link>(this)) {
  ui_->setupUi(this);
  setWindowModality(Qt::WindowModal);
  feedbackTimer_.setSingleShot(true);
  feedbackTimer_.setInterval(kFeedbackMilliseconds);
  // The timeout hides the feedback and brings back the folder button.
  connect(&feedbackTimer_, &QTimer::timeout, this, &SearchFeedViewController::hideFeedback);
  // The button ignores an empty field, unlike Return, which eventFilter passes on as it is.
  connect(ui_->searchButton, &QPushButton::clicked, this, [this] {
    if (!ui_->textField->text().isEmpty()) search(ui_->textField->text());
  });
  // Return in the field searches (see eventFilter); the buttons never take it
  // as the sheet's default, or one key would search twice.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
  ui_->textField->installEventFilter(this);
  // Index 1 is the user-name search; the choice is stored as 1 or 0 for showEvent to restore, and
  // a field that already holds text is searched again in the new mode.
  connect(ui_->searchTypeButton, &QComboBox::activated, this, [this](int index) {
    setUserNameSearch(index == 1);
    UserDefaults::standard().setInteger(index == 1 ? 1 : 0, lastUsedSourceKey);
    if (!ui_->textField->text().isEmpty()) search(ui_->textField->text());
  });
  connect(ui_->subscribeButton, &QPushButton::clicked, this, &SearchFeedViewController::handleSelection);
  connect(ui_->tableView, &QListWidget::itemActivated, this, &SearchFeedViewController::handleSelection);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);

  FolderChoice::load(*ui_->folderButton);
  // Runs when the folder choice changes, and finishes a subscribe that handleSelection put on
  // hold, but only once a folder is really selected; the waiting message is dropped first.
  FolderChoice::follow(*ui_->folderButton, [this] {
    if (!selectionWaitsForFolder_ || !FolderChoice::selectedGuid(*ui_->folderButton)) return;
    selectionWaitsForFolder_ = false;
    feedbackTimer_.stop();
    hideFeedback();
    handleSelection();
  });
  // With an empty folder menu a default-data check is queued on the sync queue; any folder that
  // appears afterwards reaches the sheet through the handler above.
  if (ui_->folderButton->count() == 0)
    SyncManager::shared().syncQueue().addOperation(std::make_shared<MutationDefaultDataCheckOperation>());
  auto& center = NotificationCenter::defaultCenter();
  // When a mutation reports success while the sheet is visible and names an ObjectID, that object
  // is selected in the folder menu.
  observers_.push_back(
      center.addObserver(MutationFeedback::groupMutationFeedBack, QVariant(), TargetQueue::main(),
                         [this](const Notification& note) {
                           if (!isVisible() || !note.userInfo().value(MutationFeedback::resultKey).toBool())
                             return;
                           if (note.object().canConvert<ObjectID>())
                             FolderChoice::select(*ui_->folderButton, note.object().value<ObjectID>());
                         }));
  // Preparing a snapshot restore closes the sheet through reject, so done() still runs.
  observers_.push_back(center.addObserver(QStringLiteral("snapshotRestorePrepare"), QVariant(),
                                          TargetQueue::main(), [this](const Notification&) { reject(); }));
}

// Observers are removed first; clearing the link then makes any reply still queued through
// Link::onSheet find no sheet.
SearchFeedViewController::~SearchFeedViewController() {
  for (const auto token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  link_->clear();
}

// Restores only the user-name mode; a stored 0 or a missing value leaves the combo at keywords.
// Nothing is searched here.
void SearchFeedViewController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui_->textField->setFocus();
  if (UserDefaults::standard().integerForKey(lastUsedSourceKey) == 1) {
    ui_->searchTypeButton->setCurrentIndex(1);
    setUserNameSearch(true);
  }
  FolderChoice::preselect(*ui_->folderButton);
}

// Every way of closing (accept, reject, Cancel, snapshot restore) passes through here, so the
// folder choice is remembered each time.
void SearchFeedViewController::done(int result) {
  FolderChoice::remember(*ui_->folderButton);
  QDialog::done(result);
}

// Sets the label and the combo together, so calls from code keep them in step with the menu.
void SearchFeedViewController::setUserNameSearch(bool userNames) {
  ui_->textLabel->setText(userNames ? QStringLiteral("Username:") : QStringLiteral("Keywords:"));
  ui_->searchTypeButton->setCurrentIndex(userNames ? 1 : 0);
}

void SearchFeedViewController::search(const QString& term) {
  // Offline, nothing is sent; `connectivity_`, when set, replaces the reachability monitor's
  // answer.
  if (!isConnected()) {
    showAlert(QStringLiteral("No network connection available"),
              QStringLiteral("A working internet connection is needed for data retrieval, irreversible data "
                             "deletions and synchronisation. Please check your network settings."));
    return;
  }
  if (ui_->searchTypeButton->currentIndex() == 1) {
    // An empty user name clears the list without asking any server.
    if (term.isEmpty()) {
      showResults({});
      return;
    }
    // Without a token of the user's own the search goes out unsigned: many servers
    // answer it so, and one that refuses says why in the alert below.
    MastodonCommon& mastodon = mastodon_ ? *mastodon_ : MastodonCommon::shared();
    mastodon.searchAccounts(
        term, [link = link_](ClientResult<std::vector<MastodonCommon::Candidate>> result) {
          Link::onSheet(link, [result = std::move(result)](SearchFeedViewController& sheet) {
            if (!result)
              sheet.showAlert(QStringLiteral("No Mastodon feeds found"), clientErrorMessage(result.error()));
            else
              sheet.showResults(result.value());
          });
        });
    return;
  }
  // The keyword search uses `service_`, which stays empty unless setService was called.
  FeedlyRequest(term, service_)
      .search([link = link_](std::optional<Candidates> list, std::optional<Error> error) {
        Link::onSheet(link,
                      [list = std::move(list), error = std::move(error)](SearchFeedViewController& sheet) {
                        sheet.handleFeedSearchResult(list, error);
                      });
      });
}

void SearchFeedViewController::handleFeedSearchResult(const std::optional<Candidates>& list,
                                                      const std::optional<Error>& error) {
  // The order matters. A FeedlyRequest error with code 0 is shown as a network error with the
  // warning sign. Any other error shows its own description. Only without an error does a missing
  // or empty list become "No RSS feeds found".
  if (error && error->domain == FeedlyRequest::errorDomain && error->code == 0) {
    showAlert(QStringLiteral("Network Error"), SheetText::warning(error->localizedDescription));
    return;
  }
  if (error) {
    showAlert(QStringLiteral("Server Error"), error->localizedDescription);
    return;
  }
  if (!list || list->empty()) {
    showAlert(QStringLiteral("No RSS feeds found"), QStringLiteral("Please try another keyword"));
    return;
  }
  showResults(*list);
}

void SearchFeedViewController::showResults(const Candidates& candidates) {
  // `candidates_` is replaced before the rows are built, so row indexes match candidate indexes.
  candidates_ = candidates;
  ui_->tableView->clear();
  QSet<QString> subscribed;
  // One fetch with `url IN` covers all candidates; without a context no row is marked subscribed.
  if (ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext()) {
    QVariantList addresses;
    for (const auto& candidate : candidates) addresses << candidate->feedUrl();
    for (ManagedObject* object : context->fetch(FetchRequest(
             Channel::entity(), Predicate::fromFormat(QStringLiteral("url IN %@"), {QVariant(addresses)}))))
      if (auto* feed = qobject_cast<Channel*>(object)) subscribed.insert(feed->url().value_or(QString()));
  }
  for (size_t index = 0; index < candidates.size(); ++index) {
    const FeedlyResult& candidate = *candidates[index];
    QString text = CandidateDisplay::title(candidate);
    // A stored address turns "Harbour Log" into "Harbour Log — subscribed"; resultTitles keeps
    // that suffix.
    if (subscribed.contains(candidate.feedUrl())) text += QStringLiteral(" — subscribed");
    const QString description = candidate.feedDescription()
                                    ? htmlDecodedPlainText(*candidate.feedDescription())
                                    : QStringLiteral("No description");
    // Every row starts with the kind's picture, so a row never shows another feed's.
    auto* item = new QListWidgetItem(CandidateDisplay::icon(candidate.feedType()),
                                     text + QLatin1Char('\n') + description, ui_->tableView);
    // The tooltip is HTML-escaped, so an address holding markup shows as text.
    item->setToolTip(candidate.feedUrl().toHtmlEscaped());
    // Only a non-empty icon address starts a download; the other rows keep the kind's picture.
    if (candidate.feedIconUrl() && !candidate.feedIconUrl()->isEmpty())
      loadPicture(static_cast<int>(index), *candidate.feedIconUrl());
  }
  ui_->tableView->scrollToTop();
}

// Fetches a candidate's icon and places it on whichever row still shows that candidate when the
// answer arrives.
void SearchFeedViewController::loadPicture(int row, const QString& address) {
  const QUrl url(address);
  // A relative address such as "img/icon.png" has no host and is skipped.
  if (!url.isValid() || url.host().isEmpty()) return;
  UrlRequest request(url);
  request.setMaximumBodyBytes(kMaximumPictureBytes);
  // A weak pointer, so that after showResults replaces the list an old candidate can be freed; the
  // pointer then fails to lock and the picture is dropped.
  const std::weak_ptr<const FeedlyResult> shown = candidates_[static_cast<size_t>(row)];
  UrlSession::shared().dataTask(request, [link = link_, shown](const UrlResponse& response,
                                                               const QByteArray& body,
                                                               const std::optional<NetError>& error) {
    // Any failure, a status other than 200 or an empty body keeps the kind's picture; decoding
    // happens on the reply's thread, before the main thread is reached.
    if (error || response.statusCode() != 200 || body.isEmpty()) return;
    const QImage picture = decodePicture(body);
    if (picture.isNull()) return;
    Link::onSheet(link, [shown, picture](SearchFeedViewController& sheet) {
      // The picture belongs to whichever row still shows its candidate, if any.
      const auto candidate = shown.lock();
      for (size_t index = 0; candidate && index < sheet.candidates_.size(); ++index)
        if (sheet.candidates_[index] == candidate)
          if (QListWidgetItem* item = sheet.ui_->tableView->item(static_cast<int>(index)))
            item->setIcon(QIcon(
                QPixmap::fromImage(picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    });
  });
}

void SearchFeedViewController::handleSelection() {
  Candidates selected;
  // Selected rows map to `candidates_` by index, which relies on showResults keeping the two in
  // step.
  for (int row = 0; row < ui_->tableView->count(); ++row)
    if (ui_->tableView->item(row)->isSelected()) selected.push_back(candidates_[static_cast<size_t>(row)]);
  // Nothing selected is no request at all.
  if (selected.empty()) return;
  const std::optional<QString> folderGuid = FolderChoice::selectedGuid(*ui_->folderButton);
  if (!folderGuid) {
    // A fresh store gets its first folder a moment after the sheet opened; the
    // selection waits for it rather than the button doing nothing.
    if (ui_->folderButton->count() > 0) return;
    selectionWaitsForFolder_ = true;
    // The timer is stopped so that an earlier already-subscribed warning cannot hide the waiting
    // message.
    feedbackTimer_.stop();
    showFeedback(QStringLiteral("Preparing the folder for new feeds…"));
    return;
  }
  QVariantList addresses;
  for (const auto& candidate : selected) addresses << candidate->feedUrl();
  if (ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext()) {
    StoreError error;
    const auto stored = context->fetch(
        FetchRequest(Channel::entity(),
                     Predicate::fromFormat(QStringLiteral("url IN %@"), {QVariant(addresses)})),
        &error);
    // Only when every selected address is already stored does the sheet warn and stay open. With 3
    // selected and 2 stored, the counts differ and all three are queued.
    if (stored.size() == selected.size()) {
      showFeedback(SheetText::warning(alreadySubscribed));
      feedbackTimer_.start();
      return;
    }
  }
  for (const auto& candidate : selected) {
    // A Mastodon candidate without both server and id is first looked up by its address; the
    // callback may run after the sheet has closed, so it captures only the folder guid and never
    // touches the sheet.
    if (candidate->feedType() == FeedType::mastodon && !(candidate->server() && candidate->id())) {
      (mastodon_ ? *mastodon_ : MastodonCommon::shared())
          .lookupAccount(
              candidate->feedUrl(), std::nullopt,
              [guid = *folderGuid](ClientResult<MastodonCommon::Candidate> result) {
                // A failed lookup is logged and posted as mutation feedback carrying the error.
                if (!result) {
                  StorageCommon::log(QStringLiteral("Mastodon lookup failed: ") +
                                     clientErrorMessage(result.error()));
                  // The sheet has closed; the sidebar shows the failure on the main window.
                  NotificationCenter::defaultCenter().post(MutationFeedback::groupMutationFeedBack,
                                                           QVariant::fromValue(toError(result.error())));
                  return;
                }
                // An empty answer queues nothing and reports nothing.
                if (!result.value()) return;
                const FeedlyResult& account = *result.value();
                std::optional<QString> summary;
                if (account.feedDescription()) summary = htmlDecodedPlainText(*account.feedDescription());
                SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationAddFeedOperation>(
                    account.feedTitle(), account.feedUrl(), summary.value_or(QString()), guid,
                    account.feedIconUrl(), account.feedWebsite(), FeedType::mastodon, false, account.server(),
                    account.id()));
              });
      continue;
    }
    subscribe(*candidate, *folderGuid);
  }
  // The sheet closes right after queuing; Mastodon lookups still pending finish on their own.
  accept();
}

// Queues one add-feed operation; server and id are passed only for Mastodon.
void SearchFeedViewController::subscribe(const FeedlyResult& candidate, const QString& folderGuid) {
  const bool mastodon = candidate.feedType() == FeedType::mastodon;
  // A missing description becomes "No summary" for ordinary feeds and an empty text for Mastodon.
  const QString summary =
      candidate.feedDescription().value_or(mastodon ? QString() : QStringLiteral("No summary"));
  SyncManager::shared().serviceQueue().addOperation(std::make_shared<MutationAddFeedOperation>(
      candidate.feedTitle(), candidate.feedUrl(), summary, folderGuid, candidate.feedIconUrl(),
      candidate.feedWebsite(), candidate.feedType(), false, mastodon ? candidate.server() : std::nullopt,
      mastodon ? candidate.id() : std::nullopt));
}

// The label takes the folder button's place; hideFeedback swaps them back.
void SearchFeedViewController::showFeedback(const QString& text) {
  ui_->folderButton->setVisible(false);
  ui_->feedBackLabel->setText(text);
  ui_->feedBackLabel->setVisible(true);
}

void SearchFeedViewController::hideFeedback() {
  ui_->feedBackLabel->clear();
  ui_->feedBackLabel->setVisible(false);
  ui_->folderButton->setVisible(true);
}

bool SearchFeedViewController::isConnected() const {
  return connectivity_ ? connectivity_() : ReachabilityManager::shared().isConnected();
}

bool SearchFeedViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ui_->textField || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Return searches for what the field holds, even nothing, and goes no further.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    search(ui_->textField->text());
    return true;
  }
  // Down from the search field goes on into the results, as in a search box.
  if (key == Qt::Key_Down && ui_->tableView->count() > 0) {
    ui_->tableView->setFocus(Qt::TabFocusReason);
    ui_->tableView->clearSelection();
    ui_->tableView->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The title is kept in `lastAlert_` for lastAlert(); open() returns at once, and the alert deletes
// itself when answered.
void SearchFeedViewController::showAlert(const QString& title, const QString& message) {
  lastAlert_ = title;
  auto* alert = makeSheetAlert(this, QMessageBox::NoIcon, QString());
  alert->setText(title);
  alert->setInformativeText(message);
  alert->open();
}

QStringList SearchFeedViewController::resultTitles() const {
  QStringList titles;
  for (int row = 0; row < ui_->tableView->count(); ++row)
    titles << ui_->tableView->item(row)->text().section(QLatin1Char('\n'), 0, 0);
  return titles;
}

void SearchFeedViewController::selectResults(const QList<int>& rows) {
  ui_->tableView->clearSelection();
  for (int row : rows)
    if (QListWidgetItem* item = ui_->tableView->item(row)) item->setSelected(true);
}

QString SearchFeedViewController::feedbackText() const {
  // Visibility is measured against the sheet, so the text is reported even while the sheet itself
  // is hidden.
  return ui_->feedBackLabel->isVisibleTo(this) ? ui_->feedBackLabel->text() : QString();
}

}  // namespace tidewell
