/*
 * Builds desktop notifications for new unread items and delivers them in two stages. start runs
 * collect on the store context's queue, because collect reads managed objects and turns them into
 * plain Pending values. The Pending values then move to a thread-pool task, which fetches
 * pictures, delivers each notification and finishes the operation. The delivery target and the
 * picture source can be replaced through the setters; when they are not set, the default
 * notification centre and the shared URL session are used.
 */
#include "app/UserNotificationOperation.h"

#include "app/NotificationPicture.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Media.h"
#include "store/Settings.h"

#include <QThreadPool>

namespace tidewell {

UserNotificationOperation::UserNotificationOperation(QDateTime previousUpdate)
    : previousUpdate_(std::move(previousUpdate)) {
  setName(QStringLiteral("UserNotificationOperation"));
}

UserNotificationOperation::~UserNotificationOperation() = default;

void UserNotificationOperation::setDeliver(Deliver deliver) {
  deliver_ = std::move(deliver);
}

void UserNotificationOperation::setPictureSource(UrlSession* session, QString folder) {
  pictureSession_ = session;
  pictureFolder_ = std::move(folder);
}

QString UserNotificationOperation::summaryTitle(qint64 count) {
  return QString::number(count) + QStringLiteral(" New items received");
}

QString UserNotificationOperation::summaryText(const QStringList& feedTitlesInOrder) {
  QString text = QStringLiteral("From ");
  QStringList seen;
  int written = 0;
  int leftOut = 0;
  for (const QString& title : feedTitlesInOrder) {
    // Empty titles and repeated feeds are skipped, so each feed is named at most once.
    if (title.isEmpty() || seen.contains(title)) continue;
    seen.append(title);
    // The ", " separator is not counted, so the text can run a few characters past the limit. A
    // title that does not fit is counted as left out, but a later, shorter title can still fit.
    if (text.size() + title.size() <= kSummaryTextLength) {
      if (written > 0) text += QStringLiteral(", ");
      text += title;
      ++written;
    } else {
      ++leftOut;
    }
  }
  // Example: feeds "A", "B", "A" and one long title that does not fit give "From A, B and 1 more".
  if (leftOut > 0) text += QStringLiteral(" and ") + QString::number(leftOut) + QStringLiteral(" more");
  return text;
}

void UserNotificationOperation::start() {
  // When execution cannot begin, nothing is collected and finish is not called here.
  if (!beginExecution()) return;
  ManagedObjectContext* context = managedObjectContext();
  // The shared pointer captured here keeps the operation alive until the pool task has run finish.
  context->perform([this, self = shared_from_this()] {
    std::vector<Pending> pending = collect();
    // Pictures are downloaded off the store's queue: a slow server must not hold up the store.
    QThreadPool::globalInstance()->start([this, self, pending = std::move(pending)]() mutable {
      deliverAll(std::move(pending));
      finish();
    });
  });
}

std::vector<UserNotificationOperation::Pending> UserNotificationOperation::collect() {
  ManagedObjectContext* context = managedObjectContext();
  FetchRequest request(Item::entity());
  // Selects unread items created after the previous update, in channels whose refreshed flag is 1
  // or unset.
  request.predicate = Predicate::fromFormat(
      QStringLiteral(
          "(item_channel.refreshed == 1 OR item_channel.refreshed == nil) AND read == nil AND created > %@"),
      {previousUpdate_});
  // Oldest first, then by channel title, so the first single notification, the only one with
  // sound, is for the oldest item.
  request.sortDescriptors = {SortDescriptor(QStringLiteral("date"), true),
                             SortDescriptor(QStringLiteral("item_channel.title"), true)};
  StoreError error;
  error.message.clear();
  const std::vector<ManagedObject*> objects = context->fetch(request, &error);
  // A failed fetch delivers nothing at all.
  if (!error.message.isEmpty()) return {};

  Settings& settings = Settings::shared();
  const qint64 count = qint64(objects.size());
  // The setting is the largest number of items still shown one by one.
  const qint64 singles = settings.defaultSummarizeNotifications();
  std::vector<Pending> pending;
  if (count == 0) return pending;
  // Example: with the setting at 5, six items give one summary and five items give five single
  // notifications; more than 200 items always give a summary, whatever the setting.
  if (count > kMostSingleNotifications || singles < count) {
    QStringList titles;
    for (ManagedObject* object : objects) {
      Channel* channel = static_cast<Item*>(object)->itemChannel();
      // Items without a channel add no title, but they still count in the summary title.
      if (channel) titles.append(channel->title().value_or(QString()));
    }
    Pending summary;
    summary.notification.identifier = QStringLiteral("summary");
    summary.notification.title = summaryTitle(count);
    summary.notification.informativeText = summaryText(titles);
    // The summary always plays a sound.
    summary.notification.playsSound = true;
    pending.push_back(summary);
    return pending;
  }
  const bool withPictures = settings.defaultIncludeNotificationImage();
  bool first = true;
  for (ManagedObject* object : objects) {
    auto* item = static_cast<Item*>(object);
    Pending single;
    if (Channel* channel = item->itemChannel())
      single.notification.title = channel->title().value_or(QString());
    single.notification.informativeText = item->title().value_or(QString());
    // The item's object URI both identifies the notification and is sent back in its userInfo
    // under "url".
    single.notification.identifier = item->objectID().uriString();
    single.notification.userInfo = {{QStringLiteral("url"), single.notification.identifier}};
    single.notification.playsSound = first;
    first = false;
    if (withPictures) {
      const std::vector<Media*> medias = item->itemMedias();
      if (!medias.empty())
        single.pictureUrl = QUrl(medias.front()->url().value_or(QString()), QUrl::StrictMode);
    }
    pending.push_back(std::move(single));
  }
  return pending;
}

void UserNotificationOperation::deliverAll(std::vector<Pending> pending) {
  UrlSession& session = pictureSession_ ? *pictureSession_ : UrlSession::shared();
  const QString folder = pictureFolder_.isEmpty() ? NotificationPicture::defaultFolder() : pictureFolder_;
  bool cleaned = false;
  for (Pending& each : pending) {
    // Old pictures are removed once, and only when at least one notification has a usable picture
    // URL.
    if (each.pictureUrl.isValid() && !each.pictureUrl.isEmpty()) {
      if (!cleaned) NotificationPicture::removeOldPictures(folder);
      cleaned = true;
      // A failed download still delivers the notification, just without an image.
      if (const auto path = NotificationPicture::fetch(each.pictureUrl, session, folder))
        each.notification.contentImagePath = *path;
    }
    if (deliver_)
      deliver_(each.notification);
    else
      UserNotificationCenter::defaultCenter().deliver(each.notification);
  }
}

}  // namespace tidewell
