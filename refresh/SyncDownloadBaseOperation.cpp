#include "refresh/SyncDownloadBaseOperation.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "refresh/FeedDownloadErrors.h"
#include "refresh/MutationServices.h"
#include "refresh/SaveError.h"
#include "store/AddressFunctions.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Media.h"
#include "store/NotificationNames.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "store/TextFunctions.h"

#include <QTimeZone>

namespace tidewell {

namespace {

constexpr qsizetype kMaximumGuidBytes = 255;
constexpr qsizetype kMaximumUnderscoreGuidBytes = 253;

qsizetype utf8Length(char32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

// Cuts characters from the front until the UTF-8 form fits: a long guid keeps its
// end, where feeds put what tells their articles apart.
QString keepingEnd(const QString& text, qsizetype maximumBytes) {
  const std::u32string codePoints = text.toStdU32String();
  qsizetype bytes = 0;
  for (char32_t codePoint : codePoints) bytes += utf8Length(codePoint);
  size_t first = 0;
  while (bytes > maximumBytes && first < codePoints.size()) bytes -= utf8Length(codePoints[first++]);
  if (first == 0) return text;
  return QString::fromStdU32String(codePoints.substr(first));
}

}  // namespace

SyncDownloadBaseOperation::SyncDownloadBaseOperation(Channel* channel, QDateTime startDate,
                                                     UpdatePolicy updatePolicy)
    : channel_(channel),
      channelID_(channel ? channel->objectID() : ObjectID()),
      channelTitle_(channel && channel->title() ? *channel->title() : QStringLiteral("No channel title")),
      startDate_(std::move(startDate)),
      updatePolicy_(updatePolicy) {}

SyncDownloadBaseOperation::~SyncDownloadBaseOperation() = default;

void SyncDownloadBaseOperation::noteTimedOut() {
  if (isFinished() || answered_) return;
  FeedDownloadErrors::shared().setError(channelID_, FeedDownloadErrors::notAnsweredInTime());
}

void SyncDownloadBaseOperation::setDownloadedReply(const UrlResponse& response, const QByteArray& body) {
  downloadedReply_ = DownloadedReply{response, body};
}

// A cancelled download learnt nothing about its feed: what was known stays (a run
// that gave up on it has said so through noteTimedOut()).
void SyncDownloadBaseOperation::willFinish(const std::optional<Error>& error) {
  if (isCancelled()) return;
  if (error)
    FeedDownloadErrors::shared().setError(channelID_, error->localizedDescription);
  else
    FeedDownloadErrors::shared().clear(channelID_);
}

void SyncDownloadBaseOperation::addNewGuid(const QString& guid) {
  if (pendingGuids_.contains(guid)) return;
  pendingGuids_.insert(guid);
  newGuids_.push_back(guid);
}

const std::optional<std::vector<ItemReference>>& SyncDownloadBaseOperation::items() {
  if (itemsLookedUp_) return items_;
  itemsLookedUp_ = true;

  ManagedObjectContext& context = *managedObjectContext();
  const QVariant feed = QVariant::fromValue(ObjectReference::of(*channel_));
  std::vector<ItemReference> references;
  // One query per feed; only a very long document splits it, so that no query binds
  // more values than SQLite takes.
  for (size_t first = 0; first < newGuids_.size(); first += kGuidsPerLookupQuery) {
    const size_t last = std::min(newGuids_.size(), first + size_t(kGuidsPerLookupQuery));
    QVariantList guids;
    guids.reserve(qsizetype(last - first));
    for (size_t index = first; index < last; ++index) guids.append(newGuids_[index]);

    FetchRequest request(
        Item::entity(),
        Predicate::fromFormat(QStringLiteral("item_channel == %@ AND guid IN %@"), {feed, QVariant(guids)}));
    request.propertiesToFetch = {QStringLiteral("guid"), QStringLiteral("date")};
    // The feed's articles change in this context only through this download, which
    // looks them up before it writes any; weighing the context's other unsaved
    // articles (every article of a run that saves once at its end) would make the
    // run's cost grow with the square of its size.
    request.includesPendingChanges = false;
    StoreError error;
    const std::vector<ManagedObject*> rows = context.fetch(request, &error);
    if (!error.message.isEmpty()) return items_;
    for (ManagedObject* row : rows) {
      const auto* item = qobject_cast<Item*>(row);
      if (!item) continue;
      const std::optional<QString> guid = item->guid();
      const std::optional<QDateTime> date = item->date();
      if (!guid || !date) continue;
      itemIndex_.insert(*guid, qsizetype(references.size()));
      references.push_back(ItemReference{*guid, *date, item->objectID()});
    }
  }
  items_ = std::move(references);
  return items_;
}

std::vector<const ItemReference*> SyncDownloadBaseOperation::references(const QString& guid) {
  std::vector<const ItemReference*> matches;
  if (!items()) return matches;
  QList<qsizetype> indexes = itemIndex_.values(guid);
  std::sort(indexes.begin(), indexes.end());  // QMultiHash gives the latest insert first
  for (qsizetype index : indexes) matches.push_back(&(*items_)[size_t(index)]);
  return matches;
}

void SyncDownloadBaseOperation::noteArticleWritten(Item* article, bool stored) {
  (stored ? changedArticles_ : newArticles_).push_back(article);
}

std::optional<qint64> SyncDownloadBaseOperation::feedUnreadCount() {
  ManagedObjectContext& context = *managedObjectContext();
  FetchRequest request(
      Item::entity(), Predicate::fromFormat(QStringLiteral("item_channel == %@ AND read == nil AND sync < 2"),
                                            {QVariant::fromValue(ObjectReference::of(*channel_))}));
  request.includesPendingChanges = false;
  qint64 count = context.count(request);
  if (count < 0) return StorageCommon::unreadCount(context, channel_);

  auto counts = [](const QVariant& read, const QVariant& sync) {
    return !read.isValid() && sync.isValid() && sync.toLongLong() < 2;
  };
  for (Item* article : changedArticles_) {
    if (counts(article->committedValue(QStringLiteral("read")),
               article->committedValue(QStringLiteral("sync"))))
      --count;
  }
  QSet<Item*> written;
  for (const std::vector<Item*>* articles : {&changedArticles_, &newArticles_}) {
    for (Item* article : *articles) {
      if (article->isDeleted() || written.contains(article)) continue;
      written.insert(article);
      if (counts(article->value(QStringLiteral("read")), article->value(QStringLiteral("sync")))) ++count;
    }
  }
  if (count <= 0) return std::nullopt;
  return count;
}

Error SyncDownloadBaseOperation::invalidChannelError() {
  return Error(QStringLiteral("Tidewell"), 999, QStringLiteral("Invalid channel"));
}

const QRegularExpression& SyncDownloadBaseOperation::imageSizeRegularExpression() {
  static const QRegularExpression expression(QStringLiteral("\\d+x\\d+"),
                                             QRegularExpression::CaseInsensitiveOption);
  return expression;
}

std::optional<QString> SyncDownloadBaseOperation::normalizeGuid(const std::optional<QString>& guid,
                                                                const std::optional<QString>& first,
                                                                const std::optional<QString>& second) {
  if (guid && !guid->isEmpty()) {
    const QString cut = keepingEnd(*guid, kMaximumGuidBytes);
    if (cut.startsWith(u'_')) return QStringLiteral("ID") + keepingEnd(cut, kMaximumUnderscoreGuidBytes);
    return cut;
  }
  if (first && second) {
    const QString joined = *first + *second;
    if (!joined.isEmpty()) return md5Hex(joined);
  }
  return std::nullopt;
}

void SyncDownloadBaseOperation::completeDownload() {
  ManagedObjectContext& context = *managedObjectContext();
  channel_->setUnread(feedUnreadCount());

  if ((updatePolicy_ == UpdatePolicy::standard && !showableNewsDetected_) ||
      updatePolicy_ == UpdatePolicy::never) {
    finish();
    return;
  }

  auto self = std::static_pointer_cast<SyncDownloadBaseOperation>(shared_from_this());
  context.perform([self, &context] {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (self->channel_->date() && *self->channel_->date() > now) self->channel_->setDate(now);
    if (std::optional<StoreError> error = context.save()) {
      self->finish(saveError(*error));
      return;
    }
    MainQueue::async(
        [] { NotificationCenter::defaultCenter().post(QString(NotificationName::itemsUpdated)); });
    // The smart lists count what the list now shows, while the rest of a refresh
    // still downloads: the recount at the end of the refresh waits for its slowest feed.
    if (!self->isCancelled()) {
      if (MutationServices* services = MutationServices::installed()) services->scheduleUnreadCountUpdate();
    }
    self->finish();
  });
}

void SyncDownloadBaseOperation::raiseStartDateToFeedDate() {
  if (updatePolicy_ == UpdatePolicy::always) return;
  const std::optional<QDateTime> feedDate = channel_->date();
  if (!feedDate) return;
  // A feed date from today is pulled back 23 hours, so that articles a feed dates a
  // little earlier than its newest one still come in.
  const QDateTime candidate = isToday(*feedDate) ? feedDate->addSecs(-82800) : *feedDate;
  if (candidate > startDate_) startDate_ = candidate;
}

qint64 SyncDownloadBaseOperation::syncStateForArticle(const QDateTime& date) {
  if (background_ && (isToday(date) || isYesterday(date))) return -1;
  if (updatePolicy_ == UpdatePolicy::always || isToday(date)) {
    showableNewsDetected_ = true;
    return -1;
  }
  // Older articles wait out of the lists until the truncation at the end of the run
  // has applied the storage periods.
  return 3;
}

std::optional<QString> SyncDownloadBaseOperation::articleIdentifier(const QString& guid) const {
  const std::optional<QString> feedGuid = channel_->guid();
  if (!feedGuid) return std::nullopt;
  if (StorageCommon::isAddressLike(*feedGuid)) return *feedGuid + guid;
  return md5Hex(*feedGuid + guid);
}

void SyncDownloadBaseOperation::storeFeedDate(const QDateTime& newestDate,
                                              const std::optional<QDateTime>& lastModified) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const std::optional<QDateTime> stored = channel_->date();
  if (stored && newestDate <= *stored && !lastModified) {
    // Nothing newer; only a date that once ran ahead of the clock is brought back,
    // so that its conditional requests do not shut out what comes next.
    if (*stored > now) channel_->setDate(now);
    return;
  }
  QDateTime date;
  if (lastModified && newestDate > *lastModified && newestDate < now && lastModified->secsTo(now) > 172800)
    date = newestDate;
  else
    date = lastModified.value_or(newestDate);
  channel_->setDate(std::min(date, now));
  const std::optional<qint64> sync = channel_->sync();
  if (!sync || *sync >= 0) {
    channel_->setSync(0);
    channel_->setModified(now);
  }
}

QDateTime SyncDownloadBaseOperation::movedToToday(const QDateTime& date, const QDateTime& now) {
  if (now.secsTo(date) <= 86400) return date;
  const QDateTime local = date.toLocalTime();
  const QDateTime today(QDate::currentDate(), local.time(), local.timeZone());
  return today.isValid() ? today : date;
}

bool SyncDownloadBaseOperation::isToday(const QDateTime& date) {
  return date.toLocalTime().date() == QDate::currentDate();
}

bool SyncDownloadBaseOperation::isYesterday(const QDateTime& date) {
  return date.toLocalTime().date() == QDate::currentDate().addDays(-1);
}

void SyncDownloadBaseOperation::applySizeFromAddress(Media* media, const QString& address) {
  const QRegularExpressionMatch match = imageSizeRegularExpression().match(address);
  if (!match.hasMatch()) return;
  // Split at the lower-case "x" only: "800X600" is found but gives no size.
  const QStringList pieces = match.captured().split(u'x');
  bool widthIsNumber = false;
  bool heightIsNumber = false;
  const qint64 width = pieces.first().toLongLong(&widthIsNumber);
  const qint64 height = pieces.last().toLongLong(&heightIsNumber);
  media->setWidth(widthIsNumber ? std::optional<qint64>(width) : std::nullopt);
  media->setHeight(heightIsNumber ? std::optional<qint64>(height) : std::nullopt);
}

void SyncDownloadBaseOperation::logIfEnabled(const QString& message) {
  if (Settings::shared().defaultEnableLogging()) StorageCommon::log(message);
}

}  // namespace tidewell
