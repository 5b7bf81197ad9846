// parsebench: times the feed parsers on generated feeds against a bare
// libxml2 SAX pass over the same bytes (the floor no SAX-based parser can
// beat) and against Python's feedparser (the peer readers commonly use).
//
//   parsebench [--feedparser SCRIPT] [--python PATH] [--write DIR] [--sets NAME,...]
//
// Per-set figures go to standard error; standard output gets the measures in
// the benchmark line format, totals over the RSS sets and over the Atom sets.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include "bench/parse/FeedSets.h"
#include "parsing/AtomParser.h"
#include "parsing/RssParser.h"

using namespace tidewell;
using namespace tidewell::bench;

namespace {

// Nine samples, so the median is the fifth after sorting.
constexpr int repetitions = 9;
// Target length of one repetition; calls are batched to reach it so short parses are not lost in
// clock resolution.
constexpr double repetitionMilliseconds = 40.0;

// The steady clock is monotonic, so changes to the wall clock do not distort a sample.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median over several repetitions of the time one call takes; each
// repetition runs enough calls to last a few tens of milliseconds.
double medianMilliseconds(const std::function<void()>& work) {
  // A first call, kept out of the samples, sizes the batch.
  auto start = std::chrono::steady_clock::now();
  work();
  // The 1e-4 ms floor keeps the division finite when one call reads as zero.
  const double single = std::max(millisecondsSince(start), 1e-4);
  // A 3 ms call gives ceil(40 / 3) = 14 calls per repetition; a call over 40 ms gives one.
  const int calls = std::max(1, int(std::ceil(repetitionMilliseconds / single)));
  std::vector<double> samples;
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    start = std::chrono::steady_clock::now();
    for (int call = 0; call < calls; ++call) work();
    // Each sample is the per-call average of its batch.
    samples.push_back(millisecondsSince(start) / calls);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Handlers that do nothing, so the pass measures libxml2's own parsing alone; ignoreError also
// keeps libxml2 from printing errors.
void ignoreElementStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                        const xmlChar**) {}
void ignoreElementEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void ignoreCharacters(void*, const xmlChar*, int) {}
void ignoreError(void*, xmlErrorPtr) {}

// libxml2's SAX2 reader with handlers that do nothing, under the options our
// reader uses.
bool bareSaxPass(const QByteArray& bytes) {
  // Zero-initialized so every callback not set stays null; XML_SAX2_MAGIC makes libxml2 call the
  // namespace-aware startElementNs and endElementNs.
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = ignoreElementStart;
  handler.endElementNs = ignoreElementEnd;
  handler.characters = ignoreCharacters;
  // CDATA sections arrive through the same no-op as character data.
  handler.cdataBlock = ignoreCharacters;
  handler.serror = ignoreError;
  // The size is passed as int, so a buffer is limited to what int holds.
  xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(bytes.constData(), int(bytes.size()));
  if (!context) return false;
  // The handler is copied into xmlMalloc memory because xmlFreeParserCtxt releases context->sax
  // with xmlFree; the context's own default handler is freed first so it does not leak.
  auto* sax = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
  *sax = handler;
  xmlFree(context->sax);
  context->sax = sax;
  context->userData = nullptr;
  // XML_PARSE_NONET forbids network access while parsing.
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  xmlParseDocument(context);
  // Read before the context is freed; the pass succeeds only for a well-formed document.
  const bool wellFormed = context->wellFormed;
  // Frees a document if one was built.
  if (context->myDoc) xmlFreeDoc(context->myDoc);
  xmlFreeParserCtxt(context);
  return wellFormed;
}

// Chooses the parser by the set's kind; a null result or an empty item list marks a failure for
// the check in main.
std::shared_ptr<FeedData> parseWithOurs(const FeedSet& set) {
  if (set.kind == FeedKind::rss) return RssParser(set.bytes).parse();
  return AtomParser(set.bytes).parse();
}

// feedparser's median milliseconds per file, by set name.
std::optional<QHash<QString, double>> timeFeedparser(const QString& python, const QString& script,
                                                     const QStringList& files) {
  // Runs the script once on all the files. Its standard error passes through to ours while
  // standard output is captured; a failed start, a crash or a nonzero exit returns nullopt. The
  // wait has no timeout.
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(python, QStringList{script} + files);
  if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return std::nullopt;
  QHash<QString, double> times;
  // Each output line must be NAME, a tab, then MILLISECONDS; lines with any other field count are
  // skipped, and a number that does not parse becomes 0. main looks the results up by set name.
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split('\t');
    if (fields.size() == 2) times.insert(QString::fromUtf8(fields[0]), fields[1].toDouble());
  }
  return times;
}

// Per-set medians in milliseconds; peer stays 0 unless feedparser runs.
struct SetTimes {
  double ours = 0;
  double floor = 0;
  double peer = 0;
};

// One result line; the ratio is ours over other, and 0 when other is 0.
QString line(const char* measure, double ours, double other) {
  return QStringLiteral("bench parse %1: ours=%2 ms other=%3 ms ratio=%4")
      .arg(QLatin1String(measure))
      .arg(ours, 0, 'f', 3)
      .arg(other, 0, 'f', 3)
      .arg(other > 0 ? ours / other : 0.0, 0, 'f', 3);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QCommandLineParser options;
  options.addOption({QStringLiteral("feedparser"), QStringLiteral("The feedparser timing script."),
                     QStringLiteral("script")});
  options.addOption({QStringLiteral("python"), QStringLiteral("The Python that runs it."),
                     QStringLiteral("path"), QStringLiteral("/usr/bin/python3")});
  options.addOption({QStringLiteral("write"), QStringLiteral("Also keep the feeds in this folder."),
                     QStringLiteral("folder")});
  options.addOption({QStringLiteral("sets"), QStringLiteral("Only these sets, by name, comma-separated."),
                     QStringLiteral("names")});
  options.process(application);
  QTextStream out(stdout);
  QTextStream err(stderr);

  std::vector<FeedSet> sets = makeFeedSets();
  // Names not among the sets are ignored; only an empty selection stops the run, with exit code 2.
  if (options.isSet(QStringLiteral("sets"))) {
    const QStringList wanted = options.value(QStringLiteral("sets")).split(u',', Qt::SkipEmptyParts);
    std::erase_if(sets, [&](const FeedSet& set) { return !wanted.contains(set.name); });
    if (sets.empty()) {
      err << "parsebench: no set of those names" << Qt::endl;
      return 2;
    }
  }
  // Removed with its files when main returns; with --write the files stay in the named folder
  // instead.
  QTemporaryDir temporary;
  const QString folder =
      options.isSet(QStringLiteral("write")) ? options.value(QStringLiteral("write")) : temporary.path();
  QDir().mkpath(folder);
  QStringList files;
  for (const FeedSet& set : sets) {
    QFile file(folder + QLatin1Char('/') + set.name + QStringLiteral(".xml"));
    // A short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(set.bytes) != set.bytes.size()) {
      err << "parsebench: cannot write " << file.fileName() << Qt::endl;
      return 1;
    }
    files << file.fileName();
  }

  QHash<QString, SetTimes> times;
  for (const FeedSet& set : sets) {
    // A first parse checks each set: our parser must return at least one item and the bare pass
    // must find the bytes well-formed, or the run exits with code 1.
    const std::shared_ptr<FeedData> feed = parseWithOurs(set);
    if (!feed || feed->items.empty() || !bareSaxPass(set.bytes)) {
      err << "parsebench: " << set.name << " does not parse" << Qt::endl;
      return 1;
    }
    SetTimes& setTimes = times[set.name];
    // The result is discarded, so each timed call includes building the parser and releasing its
    // FeedData.
    setTimes.ours = medianMilliseconds([&] { parseWithOurs(set); });
    setTimes.floor = medianMilliseconds([&] { bareSaxPass(set.bytes); });
  }

  const bool withPeer = options.isSet(QStringLiteral("feedparser"));
  // Every selected set needs a peer time; a single missing one ends the run.
  if (withPeer) {
    const auto peerTimes = timeFeedparser(options.value(QStringLiteral("python")),
                                          options.value(QStringLiteral("feedparser")), files);
    if (!peerTimes) {
      err << "parsebench: the feedparser run failed" << Qt::endl;
      return 1;
    }
    for (const FeedSet& set : sets) {
      if (!peerTimes->contains(set.name)) {
        err << "parsebench: no feedparser time for " << set.name << Qt::endl;
        return 1;
      }
      times[set.name].peer = peerTimes->value(set.name);
    }
  }

  // Totals summed from the per-set medians, one for RSS-kind sets and one for Atom.
  SetTimes rss, atom;
  // Negative field widths left-align and positive ones right-align, so the header lines up with
  // the rows below.
  err << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
             .arg(QStringLiteral("set"), -18)
             .arg(QStringLiteral("KiB"), 7)
             .arg(QStringLiteral("ours ms"), 9)
             .arg(QStringLiteral("floor ms"), 9)
             .arg(QStringLiteral("feedparser ms"), 13)
             .arg(QStringLiteral("ours/floor"), 10)
             .arg(QStringLiteral("fp/ours"), 8);
  for (const FeedSet& set : sets) {
    const SetTimes& setTimes = times[set.name];
    SetTimes& total = set.kind == FeedKind::rss ? rss : atom;
    total.ours += setTimes.ours;
    total.floor += setTimes.floor;
    total.peer += setTimes.peer;
    // The fp/ours column shows 0 when there was no peer run.
    err << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
               .arg(set.name, -18)
               .arg(double(set.bytes.size()) / 1024, 7, 'f', 1)
               .arg(setTimes.ours, 9, 'f', 3)
               .arg(setTimes.floor, 9, 'f', 3)
               .arg(setTimes.peer, 13, 'f', 2)
               .arg(setTimes.ours / setTimes.floor, 10, 'f', 2)
               .arg(withPeer ? setTimes.peer / setTimes.ours : 0.0, 8, 'f', 1);
  }
  // Flushes the table to standard error before the result lines go to standard output.
  err.flush();

  out << line("rss-vs-floor", rss.ours, rss.floor) << '\n';
  out << line("atom-vs-floor", atom.ours, atom.floor) << '\n';
  // Peer lines appear only when feedparser ran; otherwise the totals' peer fields stay 0.
  if (withPeer) {
    out << line("rss-vs-feedparser", rss.ours, rss.peer) << '\n';
    out << line("atom-vs-feedparser", atom.ours, atom.peer) << '\n';
  }
  return 0;
}
