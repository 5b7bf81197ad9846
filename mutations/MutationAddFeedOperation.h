#pragma once

#include "parsing/FeedType.h"
#include "refresh/SyncOperation.h"

#include <QString>

#include <optional>

namespace tidewell {

class Channel;
class ManagedObjectContext;

// Subscribes to one new source: checks the request, refuses an address already
// subscribed, stores the feed in its folder, tells the sheet that asked
// ("feedMutationFeedBack"), writes the feed to iCloud, and queues its first
// download, a truncation pass and, with iCloud on, the archive upload.
//
// Once the feed is stored, the first download is queued whatever iCloud answers, so
// a new feed never stays empty until the next timed refresh; only while a refresh
// runs is it left to that refresh.
class MutationAddFeedOperation : public SyncOperation {
 public:
  // A title or address of blanks counts as none. An empty `categoryGuid` stands for
  // the default folder "Subscriptions"; one that names no folder makes a folder of
  // that name.
  MutationAddFeedOperation(QString title, QString url, QString summary, QString categoryGuid,
                           std::optional<QString> icon, std::optional<QString> website, FeedType type,
                           bool authenticated, std::optional<QString> server = std::nullopt,
                           std::optional<QString> id = std::nullopt);
  ~MutationAddFeedOperation() override;

  void start() override;

  // The guid of the feed once stored; empty before.
  QString channelGuid() const;

  static QString typeName(FeedType type);

 protected:
  // Overridable steps of the exchange with iCloud.
  virtual void uploadToCloud(const QString& channelGuid);
  virtual void uploadChannelRecord(const QString& channelGuid);

 private:
  void run();
  void insertFeed();
  void refuse(const QString& message, const QString& information);
  void markFeedSynced(const QString& channelGuid);
  // The follow-up download unless a refresh runs (it downloads the feed itself); then
  // the operation finishes, with `error` when given.
  void followUpAndFinish(const QString& channelGuid, const std::optional<Error>& error = std::nullopt);
  static void queueFollowUp(const QString& channelGuid);
  static void logIfEnabled(const QString& line);

  const QString title_;
  const QString url_;
  const QString summary_;
  const QString categoryGuid_;
  const std::optional<QString> icon_;
  const std::optional<QString> website_;
  const FeedType type_;
  const bool authenticated_;
  const std::optional<QString> server_;
  const std::optional<QString> id_;
  QString channelGuid_;
};

}  // namespace tidewell
