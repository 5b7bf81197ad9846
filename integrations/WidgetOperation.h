#pragma once

#include "integrations/SourceSelectionIntent.h"
#include "refresh/SyncOperation.h"

#include <vector>

namespace tidewell {

class ManagedObjectContext;
struct WidgetSection;

// Keeps the widget data files current: cleans them out once a day, writes the
// source list and one container per configured widget (and the default one when
// needed), then asks the widgets to reload. Without a configured widget it runs at
// most once a day.
class WidgetOperation : public SyncOperation {
 public:
  static QString lastWidgetUpdateKey();    // "lastWidgetUpdate"
  static QString lastWidgetCleaningKey();  // "lastWidgetCleaning"

  WidgetOperation();
  ~WidgetOperation() override;

  void start() override;

  static std::vector<WidgetSection> sourceList(ManagedObjectContext& context);

 private:
  void handleConfigurations(const std::optional<std::vector<SourceSelectionIntent>>& configurations);
  void cleanWidgetFiles();
  void exportWidgetData(const std::vector<SourceSelectionIntent>& configurations);
  // Answers whether the configuration asks for the default container.
  bool exportConfiguration(const SourceSelectionIntent& configuration);
};

}  // namespace tidewell
