// One machine of the user in the two-process sync tests: a store in its own home
// and a device on the PostgreSQL test server, driven by commands on its standard
// input, one a line; every answer ends with a line "ok".
//   cloud_tests_peer DATABASE SEED
// The server comes from the TIDEWELL_TEST_PG_* variables, the home from HOME and
// TIDEWELL_APPLICATION_SUPPORT_DIR. Commands:
//   check                     the account check (zones, subscriptions)
//   seed                      makes the folders, feeds and articles that stay
//   edit TICK PREFIX          one random edit; prints "expect ID READ STARRED" lines,
//                             and "forget ID" for articles whose state it leaves open
//   sync FAULTS               one full sync (FAULTS 1: under injected faults);
//                             prints "error CODE TEXT" for each step that failed
//   pause-sync STEPS          as "sync 0", but prints "paused" after STEPS steps and
//                             waits for a line "go"
//   clear                     ends the injected faults
//   snapshot                  prints "folder", "feed", "article" and "unsent" lines
//   listen                    receives pushes from now on
//   mark ID                   marks the article read now and uploads the change
//   state ID                  prints "state READ STARRED" (-1 -1 when it is not there)
//   quit
#include "cloud/CloudAccountCheck.h"
#include "cloud/CloudSyncDevice.h"
#include "cloud/CloudUploads.h"
#include "platform/clouddb/CloudContainer.h"
#include "store/CoreDataStackManager.h"
#include "store/Settings.h"
#include "tests/cloud/ConvergenceScenario.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace tidewell;
using tidewell::test::ConvergenceScenario;

namespace {

void say(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

QString oneLine(QString text) {
  return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments().mid(1);
  if (arguments.size() < 2) return 2;
  Settings::shared().setDefaultUseCloudKit(true);
  Settings::shared().setSyncChannelZonePurgeConfirmed(false);
  Settings::shared().setSyncReadRemovalPeriod(99999);
  Settings::shared().setSyncUnreadRemovalPeriod(99999);

  PostgresServerAddress address;
  address.host = qEnvironmentVariable("TIDEWELL_TEST_PG_HOST");
  address.port = qEnvironmentVariableIntValue("TIDEWELL_TEST_PG_PORT");
  address.user = qEnvironmentVariable("TIDEWELL_TEST_PG_USER");
  address.password = qEnvironmentVariable("TIDEWELL_TEST_PG_PASSWORD");
  address.database = arguments[0];
  CoreDataStackManager stack;
  stack.loadPersistentStores();
  std::shared_ptr<ManagedObjectContext> context = stack.backgroundContextReference();
  CloudContainer container(QStringLiteral("iCloud.quorvik.Zivi"),
                           QDir::homePath() + QStringLiteral("/assets"), address);
  CloudSyncDevice device(container, context);
  ConvergenceScenario scenario(device, arguments[1].toUInt());

  std::string input;
  while (std::getline(std::cin, input)) {
    const QStringList command = QString::fromStdString(input).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (command.isEmpty()) continue;
    const QString& name = command[0];
    if (name == QLatin1String("quit")) break;
    if (name == QLatin1String("check")) {
      if (std::optional<Error> error = CloudAccountCheck(device).run(true))
        say(QStringLiteral("error %1 %2").arg(error->code).arg(oneLine(error->localizedDescription)));
    } else if (name == QLatin1String("seed")) {
      context->performAndWait([&] {
        ConvergenceScenario::seed(*context);
        if (context->save()) say(QStringLiteral("error 0 the seeded store was not saved"));
      });
    } else if (name == QLatin1String("edit") && command.size() == 3) {
      const int tick = command[1].toInt();
      ConvergenceScenario::Expected expected;
      scenario.randomEdit(command[2], ConvergenceScenario::kStart.addSecs(tick), tick, expected);
      // "-" for a field the edit left to the machines.
      const auto field = [](const std::optional<bool>& claimed) {
        return claimed ? QString::number(int(*claimed)) : QStringLiteral("-");
      };
      for (const auto& [identifier, claim] : expected)
        say(QStringLiteral("expect %1 %2 %3").arg(identifier, field(claim.read), field(claim.starred)));
    } else if (name == QLatin1String("sync") && command.size() == 2) {
      for (const Error& error : scenario.sync(command[1] == QLatin1String("1")))
        say(QStringLiteral("error %1 %2").arg(error.code).arg(oneLine(error.localizedDescription)));
    } else if (name == QLatin1String("pause-sync") && command.size() == 2) {
      const int pauseAfter = command[1].toInt();
      int step = 0;
      for (const Error& error : scenario.sync(false, [&] {
             if (++step != pauseAfter) return;
             say(QStringLiteral("paused"));
             std::string go;
             std::getline(std::cin, go);
           }))
        say(QStringLiteral("error %1 %2").arg(error.code).arg(oneLine(error.localizedDescription)));
    } else if (name == QLatin1String("clear")) {
      scenario.clearFaults();
    } else if (name == QLatin1String("snapshot")) {
      const ConvergenceScenario::Snapshot snapshot = ConvergenceScenario::snapshot(*context);
      for (const auto& [guid, title] : snapshot.folders)
        say(QStringLiteral("folder\t%1\t%2").arg(guid, title));
      for (const auto& [guid, feed] : snapshot.feeds)
        say(QStringLiteral("feed\t%1\t%2\t%3\t%4").arg(guid, feed.title, feed.folderGuid).arg(feed.readMark));
      for (const auto& [identifier, state] : snapshot.articles)
        say(QStringLiteral("article\t%1\t%2\t%3")
                .arg(identifier)
                .arg(int(state.first))
                .arg(int(state.second)));
      say(QStringLiteral("unsent\t%1").arg(snapshot.unsentArticles));
    } else if (name == QLatin1String("listen")) {
      device.startListening();
    } else if (name == QLatin1String("mark") && command.size() == 2) {
      const QDateTime now = QDateTime::currentDateTimeUtc();
      context->performAndWait([&] {
        if (Item* item = MutationManager::fetchItem(command[1], CloudNames::itemZone, context.get())) {
          item->setRead(now);
          item->setModified(now);
          if (item->sync() == 1) item->setSync(0);
          (void)context->save();
        }
      });
      if (std::optional<Error> error = CloudUploads(device).uploadItemStates())
        say(QStringLiteral("error %1 %2").arg(error->code).arg(oneLine(error->localizedDescription)));
    } else if (name == QLatin1String("state") && command.size() == 2) {
      int read = -1, starred = -1;
      context->performAndWait([&] {
        context->refreshAllObjects();
        if (Item* item = MutationManager::fetchItem(command[1], CloudNames::itemZone, context.get())) {
          read = item->read().has_value();
          starred = item->starred().has_value();
        }
      });
      say(QStringLiteral("state %1 %2").arg(read).arg(starred));
    } else {
      say(QStringLiteral("error 0 unknown command"));
    }
    say(QStringLiteral("ok"));
  }
  device.stopListening();
  return 0;
}
