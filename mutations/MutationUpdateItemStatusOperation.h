#pragma once

#include "mutations/MutationManagerOperationType.h"
#include "refresh/SyncOperation.h"

#include <QDateTime>
#include <QString>

namespace tidewell {

class Channel;
class Item;
class ManagedObjectContext;

// Marks one article read, unread, starred or unstarred, recounts its feed and tells
// the views through "itemUpdated". Built by MutationManager::updateItemStatus.
class MutationUpdateItemStatusOperation : public SyncOperation {
 public:
  MutationUpdateItemStatusOperation(QString itemGuid, QString channelGuid, MutationManagerOperationType operationType);
  ~MutationUpdateItemStatusOperation() override;

  void start() override;

  const QString& itemGuid() const { return itemGuid_; }
  const QString& channelGuid() const { return channelGuid_; }
  MutationManagerOperationType operationType() const { return operationType_; }
  // Set once the change starred the article.
  bool itemStarred() const { return itemStarred_; }

  // The change itself, shared with the batch: the read or starred date and the
  // unstarred flag. The caller stamps `modified` and `sync`.
  static void applyChange(Item& item, MutationManagerOperationType type, const QDateTime& now,
                          bool removeDeliveredNotification);
  // Whether the article is in the state the change leads to already.
  static bool isInTargetState(const Item& item, MutationManagerOperationType type);
  // Recomputes the counter of the feed that the change concerns.
  static void recountFeed(Channel& feed, MutationManagerOperationType type, ManagedObjectContext& context);
  static bool changesReadState(MutationManagerOperationType type) {
    return type == MutationManagerOperationType::statusRead || type == MutationManagerOperationType::statusUnread;
  }

 private:
  void apply();
  void announce();

  const QString itemGuid_;
  const QString channelGuid_;
  const MutationManagerOperationType operationType_;
  bool itemStarred_ = false;
};

}  // namespace tidewell
