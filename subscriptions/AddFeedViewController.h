#pragma once

#include "parsing/FeedlyResult.h"
#include "platform/runtime/NotificationCenter.h"
#include "subscriptions/AddressAnalysis.h"
#include "subscriptions/FeedDiscovery.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <optional>

namespace Ui {
class AddFeedViewController;
}

namespace tidewell {

class MastodonCommon;
class UrlSession;
class UrlSessionTask;

// The sheet that subscribes to a feed from any address the user types, pastes or
// hands over: it analyses the address, fetches it, offers the feeds it finds and
// queues the subscription of the one the user picks. It never writes the store
// itself, and closes when the subscription reports success.
class AddFeedViewController : public QDialog {
  Q_OBJECT
 public:
  using Candidates = FeedDiscovery::Candidates;
  // Opens the credentials sheet for the address that asked for a login.
  using LoginSheetOpener = std::function<void(AddFeedViewController* sheet, const QUrl& url)>;

  static constexpr int kTypingDelayMilliseconds = 1000;
  static constexpr int kMessageMilliseconds = 2000;

  explicit AddFeedViewController(QWidget* parentWindow);
  ~AddFeedViewController() override;

  // An address handed over by the opener; shown and analysed when the sheet appears.
  void setNewLink(const QString& address) { newLink_ = address; }
  void setHosts(const AddressHosts& hosts) { hosts_ = hosts; }
  void setMastodon(MastodonCommon* mastodon) { mastodon_ = mastodon; }
  static void setLoginSheetOpener(LoginSheetOpener opener);

  // The credentials sheet has stored a credential for the address: fetch again.
  void credentialAccepted();
  void analyzeAddress();

  void showState(bool ready, const std::optional<QString>& message = std::nullopt);
  // `formatWords`, where given, name each candidate's format in place of its kind.
  void showCandidates(const Candidates& candidates, const QStringList& formatWords = {});

  // The visible state, for the tests and the picture maker.
  QString addressText() const;
  void setAddressText(const QString& text);
  QStringList candidateTitles() const;
  QString messageText() const;
  bool isReady() const;
  // A lookup of the address is under way.
  bool isBusy() const;
  bool loginRequested() const;
  void selectCandidate(int index);
  void selectFolder(const QString& title);
  void addFeedItem();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  struct Link;

  void prefillAddress();
  void textChanged();
  void startFetch(const QUrl& url, const QString& analysedAddress);
  void handleReply(quint64 generation, const ReplyOutcome& outcome);
  void lookupMastodonAccount(const QString& handle);
  void lookupPodcast(const QString& link);
  void requestLogin(quint64 generation);
  void openLoginSheet();

  void setBusy(bool busy);
  void loadFolders();
  void foldersChanged();
  void preselectFolder();
  void rememberFolder();
  std::optional<QString> selectedFolderGuid() const;
  std::shared_ptr<const FeedlyResult> selectedCandidate() const;
  void subscribe(const FeedlyResult& candidate, const QString& folderGuid);
  void subscribeWithFeedTitle(const std::shared_ptr<const FeedlyResult>& candidate,
                              const QString& folderGuid);
  void handleFeedback(const QVariantMap& userInfo);
  void handleGroupFeedback(const QVariant& object, const QVariantMap& userInfo);
  void closeSheet();
  void stopObserving();
  // Runs on the main thread while the sheet lives; dropped once it has gone.
  static void onSheet(const std::shared_ptr<Link>& link, std::function<void(AddFeedViewController&)> block);

  std::unique_ptr<Ui::AddFeedViewController> ui_;
  std::shared_ptr<Link> link_;
  std::unique_ptr<UrlSession> session_;
  std::shared_ptr<UrlSessionTask> currentTask_;
  QTimer typingTimer_;
  QTimer messageTimer_;
  AddressHosts hosts_;
  MastodonCommon* mastodon_ = nullptr;
  QString newLink_;
  QString urlText_;
  std::optional<QUrl> currentUrl_;
  bool invalidated_ = false;
  bool appeared_ = false;
  // Add was pressed before the store had any folder; the feed goes into the first
  // one to appear.
  bool addWaitsForFolder_ = false;
  std::vector<NotificationCenter::ObserverToken> observers_;
  Candidates candidates_;
};

}  // namespace tidewell
