#pragma once

#include <QMetaObject>

#include <functional>
#include <memory>
#include <mutex>

namespace tidewell {

// What a network thread may hold of a sheet: the sheet is taken out when it goes,
// so a late reply finds nothing to call instead of a freed window.
template <typename Sheet>
class SheetLink {
 public:
  explicit SheetLink(Sheet* sheet) : sheet_(sheet) {}

  // From the sheet's destructor, before its widgets go.
  void clear() {
    std::lock_guard lock(mutex_);
    sheet_ = nullptr;
  }

  // Runs the block on the main thread if the sheet still lives then.
  static void onSheet(const std::shared_ptr<SheetLink>& link, std::function<void(Sheet&)> block) {
    std::lock_guard lock(link->mutex_);
    if (!link->sheet_) return;
    QMetaObject::invokeMethod(
        link->sheet_,
        [link, block = std::move(block)] {
          // The sheet is cleared on the main thread only, so no lock is needed here.
          if (link->sheet_) block(*link->sheet_);
        },
        Qt::QueuedConnection);
  }

  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  Sheet* sheet_;
};

}  // namespace tidewell
