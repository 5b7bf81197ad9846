/*
 * Keeps one process-wide sink behind a mutex, drops events while analytics are switched off, and
 * builds the bucketed event names sent after the first sync.
 */
#include "window/UsageEvents.h"

#include "platform/defaults/UserDefaults.h"

#include <mutex>

namespace tidewell {

namespace {

std::mutex sinkMutex;
UsageEvents::Sink& sink() {
  static UsageEvents::Sink installed;
  return installed;
}

// Periods below 3 are reported as 2: 0 gives "2", 7 gives "7".
QString storagePeriod(qint64 period) { return QString::number(period < 3 ? 2 : period); }

}  // namespace

void UsageEvents::setSink(Sink newSink) {
  std::lock_guard lock(sinkMutex);
  sink() = std::move(newSink);
}

void UsageEvents::record(const QString& name) {
  if (UserDefaults::standard().boolForKey(QStringLiteral("defaultDisableAnalytics"))) return;
  // The sink is copied under the lock and called after it is released, so a sink that calls
  // setSink does not deadlock on the non-recursive mutex.
  Sink current;
  {
    std::lock_guard lock(sinkMutex);
    current = sink();
  }
  if (current) current(name);
}

QString UsageEvents::channelCountEvent(qint64 feeds) {
  if (feeds <= 0) return QStringLiteral("numberOfChannels_Is_0");
  static const std::pair<qint64, const char*> buckets[] = {
      {10, "10"}, {20, "20"}, {30, "30"}, {40, "40"}, {50, "50"}, {100, "100"}, {200, "200"}, {500, "500"}, {1000, "1000"}};
  // The first limit above the count names the bucket: 15 feeds give LessThen_20, 999 give
  // LessThen_1000, and 1000 or more reach the last line.
  for (const auto& [limit, name] : buckets)
    if (feeds < limit) return QStringLiteral("numberOfChannels_LessThen_") + QLatin1String(name);
  return QStringLiteral("numberOfChannels_MoreThen_999");
}

QStringList UsageEvents::firstSyncEvents(qint64 feeds, qint64 readRemovalPeriod, qint64 unreadRemovalPeriod,
                                         bool cloudKit, bool feedIntervalData, const QString& systemVersion) {
  auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  return {channelCountEvent(feeds),
          QStringLiteral("readStorage_") + storagePeriod(readRemovalPeriod),
          QStringLiteral("unreadStorage_") + storagePeriod(unreadRemovalPeriod),
          QStringLiteral("syncEnabled_") + flag(cloudKit),
          QStringLiteral("useFeedIntervalData_") + flag(feedIntervalData),
          systemVersion};
}

}  // namespace tidewell
