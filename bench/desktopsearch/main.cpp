// The desktop search provider's answers on the index of a heavy user's store
// (300,000 articles), asked over the session bus as GNOME Shell and KRunner ask:
// GNOME's initial result set, then the metas of its first five results (what
// the shell does on each key), and KRunner's Match (one call with the texts).
// Each is the median of 15 calls of a few queries; other is the budget of an
// answer (100 ms), so a ratio below 1 meets it. Prints one line per measure:
//   bench desktopsearch MEASURE: ours=V UNIT other=V UNIT ratio=R

#include "bench/support/BenchMeasures.h"
#include "bench/support/BenchStoreArticles.h"
#include "extensions/search/KRunnerProvider.h"
#include "platform/searchindex/SearchableIndex.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tidewell;

namespace {

constexpr int kBatch = 101;
constexpr int kRepetitions = 15;
constexpr double kBudgetMilliseconds = 100;
const QString kService = QStringLiteral("quorvik.Tidewell.SearchProvider");
// A word in one article of eight or so, two words together, a word in none, and
// a word as it is typed (too short to search).
const QStringList kQueries = {QStringLiteral("storm"), QStringLiteral("climate report"),
                              QStringLiteral("zeppelin"), QStringLiteral("s")};

void indexAll(const std::vector<SearchableItem>& items) {
  SearchableIndex index;
  for (size_t start = 0; start < items.size(); start += kBatch) {
    const std::vector<SearchableItem> batch(
        items.begin() + qsizetype(start), items.begin() + qsizetype(std::min(items.size(), start + kBatch)));
    index.beginIndexBatch();
    index.indexSearchableItems(batch);
    index.endIndexBatch(QByteArray::number(qsizetype(start + batch.size() - 1)));
  }
  index.finishIndexing();
}

template <typename Work>
double median(Work work) {
  return bench::medianMilliseconds(kRepetitions, work);
}

void line(const QString& measure, double ours) {
  std::printf("bench desktopsearch %s: ours=%.2f ms other=%.2f ms ratio=%.2f\n", qPrintable(measure), ours,
              kBudgetMilliseconds, ours / kBudgetMilliseconds);
}

QString measureName(const QString& interface, const QString& query) {
  QString name = query;
  return interface + QChar('-') + name.replace(QChar(' '), QChar('+'));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  const int storeAt = int(arguments.indexOf(QStringLiteral("--store")));
  const int providerAt = int(arguments.indexOf(QStringLiteral("--provider")));
  if (storeAt <= 0 || storeAt + 1 >= arguments.size() || providerAt <= 0 ||
      providerAt + 1 >= arguments.size()) {
    std::fprintf(stderr, "usage: desktopsearchbench --store PATH --provider PATH\n");
    return 2;
  }
  QTemporaryDir folder;
  qputenv("TIDEWELL_APP_GROUP_DIR", folder.path().toUtf8());
  const std::vector<SearchableItem> items = bench::readStoreArticles(arguments.at(storeAt + 1));
  if (items.empty()) return 1;
  indexAll(items);

  QProcess provider;
  provider.setProcessChannelMode(QProcess::ForwardedChannels);
  provider.start(arguments.at(providerAt + 1), {});
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  for (int wait = 0; wait < 3000 && !bus->isServiceRegistered(kService).value(); ++wait) QThread::msleep(10);
  if (!bus->isServiceRegistered(kService).value()) {
    std::fprintf(stderr, "the provider never took its name on the bus\n");
    return 1;
  }
  extension::KRunnerProvider::registerTypes();
  QDBusInterface gnome(kService, QStringLiteral("/quorvik/Tidewell/SearchProvider"),
                       QStringLiteral("org.gnome.Shell.SearchProvider2"));
  QDBusInterface krunner(kService, QStringLiteral("/quorvik/Tidewell/KRunner"),
                         QStringLiteral("org.kde.krunner1"));

  for (const QString& query : kQueries) {
    const QStringList terms = query.split(QChar(' '));
    const double shell = median([&] {
      const QDBusReply<QStringList> results = gnome.call(QStringLiteral("GetInitialResultSet"), terms);
      const QStringList firstFive = results.value().mid(0, 5);
      if (!firstFive.isEmpty()) gnome.call(QStringLiteral("GetResultMetas"), firstFive);
    });
    line(measureName(QStringLiteral("gnome"), query), shell);
    const double runner = median([&] {
      const QDBusReply<QList<extension::RemoteMatch>> matches = krunner.call(QStringLiteral("Match"), query);
      if (!matches.isValid())
        std::fprintf(stderr, "Match failed: %s\n", qPrintable(matches.error().message()));
    });
    line(measureName(QStringLiteral("krunner"), query), runner);
  }
  provider.kill();
  provider.waitForFinished();
  return 0;
}
