#pragma once

#include "platform/desktop/UserNotification.h"
#include "refresh/SyncOperation.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace tidewell {

class UrlSession;

// Tells the user about the unread articles that arrived since the previous
// download, in feeds that allow it: one notification per article, or one
// summary when there are many. The last step of a local refresh.
class UserNotificationOperation : public SyncOperation {
 public:
  using Deliver = std::function<void(const UserNotification& notification)>;

  // More new articles than this are always summarised.
  static constexpr qint64 kMostSingleNotifications = 200;
  // The summary's list of feeds stops before it grows longer than this.
  static constexpr int kSummaryTextLength = 84;

  explicit UserNotificationOperation(QDateTime previousUpdate);
  ~UserNotificationOperation() override;

  // Where notifications go (the default centre unless set) and where pictures
  // come from; before the operation starts.
  void setDeliver(Deliver deliver);
  void setPictureSource(UrlSession* session, QString folder);

  void start() override;

  // " New items received" after the count.
  static QString summaryTitle(qint64 count);
  // "From " and the distinct feed titles that fit, then " and N more".
  static QString summaryText(const QStringList& feedTitlesInOrder);

 private:
  struct Pending {
    UserNotification notification;
    QUrl pictureUrl;
  };

  std::vector<Pending> collect();
  void deliverAll(std::vector<Pending> pending);

  const QDateTime previousUpdate_;
  Deliver deliver_;
  UrlSession* pictureSession_ = nullptr;
  QString pictureFolder_;
};

}  // namespace tidewell
