#pragma once

#include "platform/objectstore/EntityDescription.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"

#include <QString>

#include <memory>

namespace tidewell::test {

// Folders, feeds, articles and media, shaped like the application's store: a feed
// takes its articles with it, an article its media; folders nullify.
std::shared_ptr<ManagedObjectModel> makeFeedModel(int version = 1);

// A folder that derives its sidebar section key from its position and title.
class TestCategory : public ManagedObject {
  Q_OBJECT
 protected:
  QVariant computedValue(const QString& key) const override;
};

// A feed with a field that is never stored.
class TestChannel : public ManagedObject {
  Q_OBJECT
 public:
  int iconRetrievals = 0;

 protected:
  void resetTransientValues() override { iconRetrievals = 0; }
};

void registerTestClasses();

// One open store in a fresh temporary folder, with a view context that merges
// other contexts' saves and a background context that lets its own changes win.
struct TestStack {
  QString folder;
  QString path;
  std::shared_ptr<ManagedObjectModel> model;
  std::shared_ptr<PersistentStoreCoordinator> coordinator;
  std::unique_ptr<ManagedObjectContext> viewContext;

  explicit TestStack(const QString& existingPath = QString());
  std::unique_ptr<ManagedObjectContext> newBackgroundContext() const;
};

// Makes a folder/feed/article graph in the context (unsaved).
ManagedObject* insertCategory(ManagedObjectContext& context, const QString& title, int position);
ManagedObject* insertChannel(ManagedObjectContext& context, ManagedObject* category, const QString& title,
                             int position = 0);
ManagedObject* insertItem(ManagedObjectContext& context, ManagedObject* channel, const QString& guid,
                          const QDateTime& date, int mediaCount = 0);

}  // namespace tidewell::test
