#pragma once

#include "window/SourcesPane.h"

#include "platform/objectstore/ObjectID.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tidewell {

// The sidebar of tests that do not test the real one: smart lists, folders and feeds with
// their unread counts, filtered like the real one.
class PlaceholderSourcesPane : public SourcesPane {
  Q_OBJECT
 public:
  explicit PlaceholderSourcesPane(QWidget* parent = nullptr);

  ManagedObject* selectedObject() const override;
  int selectedRow() const override;
  bool selectSource(ManagedObject* source) override;
  void refetchOutline(int filter) override;
  void refreshOutline() override;
  void selectNextSource() override;
  void selectPreviousSource() override;
  void perform(Command) override {}
  void setSyncing(bool) override {}
  void applyTheme(const ThemeColors& colors) override;
  QWidget* focusTarget() override;

 private:
  void rebuild();
  void step(int delta);
  QList<QTreeWidgetItem*> rows() const;
  static ManagedObject* objectOf(const QTreeWidgetItem* row);

  QTreeWidget* tree_;
  int filter_ = 0;
};

}  // namespace tidewell
