#pragma once

#include "extensions/shared/SourceSelectionIntent.h"
#include "extensions/widget/WidgetEntry.h"
#include "extensions/widget/WidgetFamily.h"

#include <functional>
#include <optional>

namespace tidewell::extension {

class ThumbnailLoader;

// Builds the entries a widget draws from the container file of its configured
// source. A missing or damaged file never fails a request: it gives the sample
// or the invitation to open the application.
class Provider {
 public:
  // A timeline holds exactly this one entry and never asks to be reloaded by
  // itself: a new one is requested when the application's reload stamp changes.
  using TimelineCompletion = std::function<void(const WidgetEntry& entry)>;

  explicit Provider(ThumbnailLoader& thumbnails);

  WidgetEntry placeholder(WidgetFamily family) const;
  WidgetEntry snapshot(const SourceSelectionIntent& intent, WidgetFamily family) const;
  // Completes before returning when there is no usable file; otherwise when the
  // last picture has arrived, on the thread that delivered it.
  void timeline(const SourceSelectionIntent& intent, WidgetFamily family,
                const TimelineCompletion& completion);

  // Nothing when the file is missing, unreadable or damaged; damage is logged.
  static std::optional<WidgetContainer> readWidgetContainer(const QString& identifier);
  // The articles a family has room for: one, two, or all.
  static std::vector<WidgetItem> itemBudget(const std::vector<WidgetItem>& items, WidgetFamily family);

 private:
  ThumbnailLoader& thumbnails_;
};

}  // namespace tidewell::extension
