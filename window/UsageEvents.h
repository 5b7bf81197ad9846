#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tidewell {

// Named usage events of the window's commands. Nothing is recorded while the
// user has switched analytics off ("defaultDisableAnalytics"); the events go
// to a sink that the diagnostics client installs, and nowhere without one.
class UsageEvents {
 public:
  using Sink = std::function<void(const QString& name)>;
  static void setSink(Sink sink);
  static void record(const QString& name);

  // The one-time counters after the first sync that found feeds, in order.
  static QString channelCountEvent(qint64 feeds);
  static QStringList firstSyncEvents(qint64 feeds, qint64 readRemovalPeriod, qint64 unreadRemovalPeriod,
                                     bool cloudKit, bool feedIntervalData, const QString& systemVersion);
};

}  // namespace tidewell
