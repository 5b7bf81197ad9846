#pragma once

#include "window/TimelinePane.h"

class QListWidget;

namespace tidewell {

// The timeline of tests that do not test the real one: the source's articles as a grid of titles.
class PlaceholderTimelinePane : public TimelinePane {
  Q_OBJECT
 public:
  explicit PlaceholderTimelinePane(QWidget* parent = nullptr);

  void loadTimeline(ManagedObject* source, const Predicate& predicate, bool first,
                    bool keepSelection) override;
  Item* selectedItem() const override;
  TimelineSelection selection() const override;
  void perform(Command command) override;
  void applyTheme(const ThemeColors& colors) override;
  QWidget* focusTarget() override;

 private:
  QListWidget* grid_;
};

}  // namespace tidewell
