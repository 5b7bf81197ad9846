#pragma once

#include <QString>

#include <memory>

namespace tidewell {

class Channel;
class ManagedObjectContext;
class SyncOperation;

// What the refresh engine asks of the local change operations. Those build on this
// library (their operations derive from SyncOperation), so the refresh engine
// cannot name them; their manager installs itself here when it is made, which the
// program does at launch. Until one is installed, `installed()` is null and the
// callers skip the step. See docs/layering.md.
class MutationServices {
 public:
  virtual ~MutationServices() = default;

  // The installed services, or null.
  static MutationServices* installed();
  // Not owned; the installed object lives as long as the process.
  static void install(MutationServices* services);

  // The first feed with this guid in `context`, or null; called on the context's queue.
  virtual Channel* fetchChannel(const QString& guid, ManagedObjectContext& context) = 0;
  // Asks for the coalesced recount of the smart lists; returns at once.
  virtual void scheduleUnreadCountUpdate() = 0;
  // The recount of every feed's and the smart lists' counters, for the end of a chain.
  virtual std::shared_ptr<SyncOperation> makeUpdateAllCounts() = 0;
  // The recount of the smart lists only.
  virtual std::shared_ptr<SyncOperation> makeUpdateSystemCounts() = 0;
};

}  // namespace tidewell
