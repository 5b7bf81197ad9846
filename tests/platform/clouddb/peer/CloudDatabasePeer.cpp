// The other Mac in the cloud database tests. It opens the container named by its
// first argument as a device of its own and saves one record:
//   FOLDER ZONE RECORD-TYPE RECORD-NAME KEY=TEXT...
// A first argument "postgres:DATABASE" names a database on the test server given
// in the TIDEWELL_TEST_PG_* variables instead.
// It exits 0 once the save succeeded, 1 when it failed, 2 on bad arguments.
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <memory>

#include "platform/clouddb/CloudContainer.h"
#include "platform/clouddb/CloudDatabase.h"
#include "platform/clouddb/CloudModifyRecordsOperation.h"

using namespace tidewell;

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments().mid(1);
  if (arguments.size() < 4) return 2;
  std::unique_ptr<CloudContainer> device;
  if (arguments[0].startsWith(QStringLiteral("postgres:"))) {
    PostgresServerAddress address;
    address.host = qEnvironmentVariable("TIDEWELL_TEST_PG_HOST");
    address.port = qEnvironmentVariableIntValue("TIDEWELL_TEST_PG_PORT");
    address.user = qEnvironmentVariable("TIDEWELL_TEST_PG_USER");
    address.password = qEnvironmentVariable("TIDEWELL_TEST_PG_PASSWORD");
    address.database = arguments[0].section(QLatin1Char(':'), 1);
    device =
        std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"),
                                         QDir::tempPath() + QStringLiteral("/tidewell-peer-assets"), address);
  } else {
    device = std::make_unique<CloudContainer>(QStringLiteral("iCloud.quorvik.Zivi"), arguments[0]);
  }
  CloudContainer& container = *device;
  CloudRecord record(arguments[2], CloudRecordID(arguments[3], CloudRecordZoneID(arguments[1])));
  for (const QString& assignment : arguments.mid(4)) {
    if (!assignment.contains(QLatin1Char('='))) return 2;
    record.setObject(assignment.section(QLatin1Char('='), 1), assignment.section(QLatin1Char('='), 0, 0));
  }
  auto operation = std::make_shared<CloudModifyRecordsOperation>(std::vector<CloudRecord>{record},
                                                                 std::vector<CloudRecordID>());
  operation->savePolicy = CloudSavePolicy::ChangedKeys;
  bool saved = false;
  operation->modifyRecordsCompletionBlock = [&](const std::vector<CloudRecord>& records,
                                                const std::vector<CloudRecordID>&,
                                                const std::optional<CloudError>& error) {
    saved = !error && records.size() == 1;
    if (error) std::fprintf(stderr, "%s\n", qPrintable(error->localizedDescription()));
  };
  container.privateCloudDatabase()->addOperation(operation);
  operation->waitUntilFinished();
  return saved ? 0 : 1;
}
