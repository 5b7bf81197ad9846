#pragma once

#include "parsing/FeedlyResult.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/NotificationCenter.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class SearchFeedViewController;
}

namespace tidewell {

class MastodonCommon;
template <typename Sheet>
class SheetLink;

// Finds feeds by keyword on the public feed-search service, or Mastodon accounts by
// user name, and subscribes the selected ones into the chosen folder.
class SearchFeedViewController : public QDialog {
  Q_OBJECT
 public:
  using Candidates = std::vector<std::shared_ptr<const FeedlyResult>>;
  static inline const QString lastUsedSourceKey = QStringLiteral("lastUsedSource");
  static inline const QString alreadySubscribed =
      QStringLiteral("You're already subscribed to all selected feeds.");

  explicit SearchFeedViewController(QWidget* parentWindow);
  ~SearchFeedViewController() override;

  void setService(const QString& service) { service_ = service; }
  void setMastodon(MastodonCommon* mastodon) { mastodon_ = mastodon; }
  // Whether the network can be used; the reachability monitor's answer unless set.
  void setConnectivity(std::function<bool()> isConnected) { connectivity_ = std::move(isConnected); }

  void setUserNameSearch(bool userNames);
  void search(const QString& term);
  void handleSelection();

  // For the tests and the picture maker.
  QStringList resultTitles() const;
  void selectResults(const QList<int>& rows);
  QString feedbackText() const;
  QString lastAlert() const { return lastAlert_; }
  void showResults(const Candidates& candidates);

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Link = SheetLink<SearchFeedViewController>;

  void handleFeedSearchResult(const std::optional<Candidates>& list, const std::optional<Error>& error);
  void showAlert(const QString& title, const QString& message);
  void loadPicture(int row, const QString& address);
  void subscribe(const FeedlyResult& candidate, const QString& folderGuid);
  void showFeedback(const QString& text);
  void hideFeedback();
  bool isConnected() const;

  std::unique_ptr<Ui::SearchFeedViewController> ui_;
  std::shared_ptr<Link> link_;
  Candidates candidates_;
  QString service_;
  MastodonCommon* mastodon_ = nullptr;
  std::function<bool()> connectivity_;
  QString lastAlert_;
  QTimer feedbackTimer_;
  // Subscribe was pressed before the store had any folder; the selection goes into
  // the first one to appear.
  bool selectionWaitsForFolder_ = false;
  std::vector<NotificationCenter::ObserverToken> observers_;
};

}  // namespace tidewell
