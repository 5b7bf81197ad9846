#pragma once

#include "cloud/CloudSyncDevice.h"
#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudDatabase.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/TestClock.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace tidewell::test {

// One machine of the user: a store of its own in its own folder, and its own handle
// on the container folder all machines of a test share.
class CloudTestDevice {
 public:
  // With a server, the container is on it and `containerFolder` takes this machine's
  // copies of its assets.
  CloudTestDevice(const QString& storeFolder, const QString& containerFolder, Clock& clock,
                  const std::optional<PostgresServerAddress>& server = std::nullopt) {
    // The stack reads its folder from the environment once, on first use.
    const QByteArray previous = qgetenv("TIDEWELL_APPLICATION_SUPPORT_DIR");
    qputenv("TIDEWELL_APPLICATION_SUPPORT_DIR", storeFolder.toUtf8());
    stack = std::make_unique<CoreDataStackManager>();
    stack->loadPersistentStores();
    context = stack->backgroundContextReference();
    qputenv("TIDEWELL_APPLICATION_SUPPORT_DIR", previous);
    container =
        server ? std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"), containerFolder,
                                                  *server)
               : std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"), containerFolder);
    device = std::make_unique<CloudSyncDevice>(*container, context, clock);
  }

  ~CloudTestDevice() {
    device.reset();
    container.reset();
  }

  ManagedObjectContext& store() { return *context; }
  CloudDatabase& database() { return *container->privateCloudDatabase(); }

  // Runs `block` on the store's queue and saves what it changed.
  void edit(const std::function<void(ManagedObjectContext&)>& block) {
    context->performAndWait([&] {
      block(*context);
      ASSERT_FALSE(context->save());
    });
  }

  template <typename Result>
  Result read(const std::function<Result(ManagedObjectContext&)>& reader) {
    Result result{};
    context->performAndWait([&] {
      context->refreshAllObjects();
      result = reader(*context);
    });
    return result;
  }

  std::unique_ptr<CoreDataStackManager> stack;
  std::shared_ptr<ManagedObjectContext> context;
  std::unique_ptr<CloudContainer> container;
  std::unique_ptr<CloudSyncDevice> device;
};

}  // namespace tidewell::test
