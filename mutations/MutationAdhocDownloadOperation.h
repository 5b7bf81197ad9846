#pragma once

#include "refresh/SyncOperation.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace tidewell {

class Channel;
class SyncDownloadBaseOperation;

// Downloads one feed now, outside the refresh schedule, with the download of its
// kind under the policy that saves, announces and recounts for that feed alone.
// Stays executing until the download has ended, whatever its outcome.
class MutationAdhocDownloadOperation : public SyncOperation {
 public:
  MutationAdhocDownloadOperation(QString channelGuid, QDateTime startDate);
  ~MutationAdhocDownloadOperation() override;

  void start() override;

  const QString& channelGuid() const { return channelGuid_; }
  const QDateTime& startDate() const { return startDate_; }

  // The download that fits the feed: JSON Feed by type, then Mastodon by type, then
  // a Reddit listing by address, else an RSS, RDF or Atom download. None only for a
  // Mastodon feed while no Mastodon download is installed.
  static std::shared_ptr<SyncDownloadBaseOperation> makeDownload(Channel* feed, const QDateTime& startDate);

 private:
  void run();

  const QString channelGuid_;
  const QDateTime startDate_;
  std::shared_ptr<SyncDownloadBaseOperation> download_;
};

}  // namespace tidewell
