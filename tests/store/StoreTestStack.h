#pragma once

#include "store/CoreDataStackManager.h"
#include "tests/support/TestEnvironment.h"

#include <QStringList>

#include <memory>

namespace tidewell::test {

// A stack of its own over a fresh application data folder, whose fatal start-up
// errors are recorded instead of stopping the test program.
struct StoreTestStack {
  QString dataFolder;
  QStringList fatalMessages;
  std::unique_ptr<CoreDataStackManager> stack;

  // `dataFolder` is the folder that stands for "<Application Support>/quorvik.Tidewell".
  explicit StoreTestStack(const QString& folder = QString())
      : dataFolder(folder.isEmpty()
                       ? makeTempFolder(QStringLiteral("support")) + QStringLiteral("/quorvik.Tidewell")
                       : folder) {
    qputenv("TIDEWELL_APPLICATION_SUPPORT_DIR", dataFolder.toUtf8());
    stack = std::make_unique<CoreDataStackManager>();
    stack->setFatalErrorHandler([this](const QString& message) { fatalMessages << message; });
  }

  ManagedObjectContext& view() { return *stack->managedObjectContext(); }
};

}  // namespace tidewell::test
