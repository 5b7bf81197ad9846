#pragma once

#include "refresh/SyncOperation.h"

#include <QString>

#include <memory>
#include <optional>

namespace tidewell {

class Channel;

class ManagedObjectContext;

// Recounts the smart lists ("Unread Items", "Latest Zivi", "Favorites") and the
// two Dock-badge counts, in a context of its own, then tells the sidebar.
class MutationUpdateSystemCounts : public SyncOperation {
 public:
  MutationUpdateSystemCounts();
  ~MutationUpdateSystemCounts() override;

  void start() override;

  // The unread count of one smart list; none below 1. Counting "Unread Items" or
  // "Latest Zivi" also stores its Dock-badge count and redraws the badge. On the
  // queue of `context`.
  static std::optional<qint64> countSmartList(const Channel& list, ManagedObjectContext& context);
  // The count of every starred article a list shows; none below 1 or on failure.
  static std::optional<qint64> countFavoritesStarred(const Channel& favorites, ManagedObjectContext& context);

 private:
  void recount();

  std::unique_ptr<ManagedObjectContext> context_;
};

}  // namespace tidewell
