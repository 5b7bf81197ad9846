#pragma once

#include <QString>

#include <functional>

namespace tidewell {

// What the application delegate asks of the cloud sync and the widget export.
// Those subsystems build on the shell's neighbours, not on the shell, so they
// fill these in when they are present; an action left empty is skipped.
struct CloudActions {
  // Queues the account and zone check; `checkZones` when the zones were not checked yet.
  std::function<void(bool checkZones)> checkCloudAccountStatus;
  // Uploads, then zone downloads.
  std::function<void()> performQuickSync;
  // Uploads local changes.
  std::function<void()> performQuickPost;
  // The full resync from the cloud (Shift held at launch).
  std::function<void()> resyncAll;
  // Standalone zone downloads started by pushes.
  std::function<void()> runZonesDownload;
  std::function<void()> runChannelZoneDownload;
  // An article-state push names a record; its values are read from the cloud
  // database, never taken from the push itself.
  std::function<void(const QString& itemGuid, const QString& channelGuid)> readArticleRecord;
  std::function<void(const QString& guid, const QString& title, qint64 position,
                     std::function<void()> completion)>
      updateGroup;
  std::function<void(const QString& guid)> deleteGroup;
  // The widget's data files.
  std::function<void(const QString& objectURI)> exportWidgetContainer;
  std::function<void()> updateDefaultWidgetContainer;
};

}  // namespace tidewell
