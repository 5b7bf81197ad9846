#pragma once

#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tidewell::test {

// The process's store, emptied before each test: the recounts and checks under
// test work in the stack's own contexts.
class MutationsTestStore : public ::testing::Test {
 protected:
  void SetUp() override {
    context().performAndWait([this] {
      for (const QString& entity : {Item::entity(), Channel::entity(), Category::entity()})
        for (ManagedObject* object : context().fetch(FetchRequest(entity))) context().deleteObject(object);
      ASSERT_FALSE(context().save());
    });
  }

  static ManagedObjectContext& context() { return *CoreDataStackManager::shared().backgroundManagedObjectContext(); }

  // On the context's queue.
  static std::vector<ManagedObject*> fetchAll(const QString& entity, const QString& format = QString(),
                                              const QVariantList& arguments = {}) {
    FetchRequest request(entity);
    if (!format.isEmpty()) request.predicate = Predicate::fromFormat(format, arguments);
    request.includesPendingChanges = true;
    return context().fetch(request);
  }
};

}  // namespace tidewell::test
