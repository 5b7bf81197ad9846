#include "platform/net/UrlSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/net/UrlSessionEngine.h"
#include "platform/runtime/SerialExecutor.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpServer;

// The child downloads what these name, then prints its outcome and its peak resident
// memory, which is the download's alone: a process of its own, with nothing else
// held, measured from its own start (the count begins afresh when a program is run).
const char* const kChildUrl = "TIDEWELL_BODY_CAP_CHILD_URL";
const char* const kChildCap = "TIDEWELL_BODY_CAP_CHILD_BYTES";
const char* const kChildStallMs = "TIDEWELL_BODY_CAP_CHILD_STALL_MS";
const QByteArray kOutcomePrefix = "body-cap-outcome ";

constexpr qint64 kCap = 16 * 1024 * 1024;

long peakResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

TEST(BodyCapChild, DownloadsOnce) {
  if (qEnvironmentVariableIsEmpty(kChildUrl)) GTEST_SKIP() << "runs as the child of BodyCapMemoryTest";
  UrlRequest request(QUrl(qEnvironmentVariable(kChildUrl)));
  request.setMaximumBodyBytes(qEnvironmentVariable(kChildCap).toLongLong());
  UrlSession session(UrlSessionConfiguration::ephemeralConfiguration());
  std::atomic<int> errorCode{0};
  std::atomic<qint64> bodyBytes{0};
  std::atomic<bool> done{false};
  session.dataTask(request,
                   [&](const UrlResponse&, const QByteArray& body, const std::optional<NetError>& error) {
                     errorCode = error ? error->code() : 0;
                     bodyBytes = body.size();
                     done = true;
                   });
  // The network thread held up once it has sent the request, as a busy machine may
  // hold it: meanwhile only Qt's transfer thread takes in what the server sends.
  if (const int stallMs = qEnvironmentVariableIntValue(kChildStallMs))
    UrlSessionEngine::networkQueue().async([stallMs] { QThread::msleep(stallMs); });
  ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 120000));
  std::printf("%s%d %lld %ld\n", kOutcomePrefix.constData(), errorCode.load(),
              static_cast<long long>(bodyBytes.load()), peakResidentKiB());
  std::fflush(stdout);
}

struct ChildOutcome {
  int errorCode = 1;
  qint64 bodyBytes = -1;
  long peakKiB = -1;
};

ChildOutcome downloadInChild(const QUrl& url, int stallMs = 0) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildUrl), url.toString());
  environment.insert(QString::fromLatin1(kChildCap), QString::number(kCap));
  environment.insert(QString::fromLatin1(kChildStallMs), QString::number(stallMs));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=BodyCapChild.*")});
  EXPECT_TRUE(child.waitForFinished(5 * 60 * 1000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

  ChildOutcome outcome;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (!line.startsWith(kOutcomePrefix)) continue;
    const QList<QByteArray> fields = line.mid(kOutcomePrefix.size()).split(' ');
    outcome.errorCode = fields.value(0).toInt();
    outcome.bodyBytes = fields.value(1).toLongLong();
    outcome.peakKiB = fields.value(2).toLong();
  }
  return outcome;
}

// Bodies that never end or decode to far more than they weigh stop at the cap, and the
// download holds no more than the cap and a read buffer meanwhile, also while the
// network thread is held up. Whether Qt's transfer thread could read on past its read
// buffer depends on whether the server sends faster than that thread reads, so a
// fault there shows only now and then, with many of these running at once.
TEST(BodyCapMemoryTest, EndlessAndCompressedBodiesStopAtTheCapWithoutFillingMemory) {
  LoopbackHttpServer server;
  const QByteArray feed = QByteArray("<rss><channel><title>Tide</title></channel></rss>").repeated(100);
  server.setReply("/small", {.body = feed, .gzip = true});
  server.setReply("/endless", {.endlessChunk = QByteArray(64 * 1024, ' ')});
  // Each gzip member of the endless body decodes to 4 MiB of zeros from about 4 KiB.
  server.setReply("/endless-gzip",
                  {.headers = {{"Content-Encoding", "gzip"}},
                   .endlessChunk = LoopbackHttpServer::gzipped(QByteArray(4 * 1024 * 1024, '\0'))});
  // 128 MiB of zeros in about 128 KiB.
  server.setReply("/bomb", {.headers = {{"Content-Encoding", "gzip"}},
                            .body = LoopbackHttpServer::gzipped(QByteArray(kCap * 8, '\0'))});

  const ChildOutcome baseline = downloadInChild(server.url("/small"));
  ASSERT_EQ(baseline.errorCode, 0);
  ASSERT_EQ(baseline.bodyBytes, feed.size());
  ASSERT_GT(baseline.peakKiB, 0);

  // The body itself may reach the cap; the rest is read buffers and slack for the
  // allocator. Without the cap enforced on arrival this grows by hundreds of MiB.
  const long allowedKiB = baseline.peakKiB + 2 * kCap / 1024 + 16 * 1024;
  struct Case {
    const char* path;
    int stallMs;
  };
  const Case cases[] = {{"/endless", 0}, {"/endless-gzip", 0}, {"/bomb", 0}, {"/endless", 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " stalled " + std::to_string(c.stallMs) + " ms");
    const ChildOutcome outcome = downloadInChild(server.url(QString::fromLatin1(c.path)), c.stallMs);
    EXPECT_EQ(outcome.errorCode, NetError::DataLengthExceedsMaximum);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine, so its resident size says nothing
    // about what the download holds; the outcome above still counts.
    (void)allowedKiB;
#else
    EXPECT_LE(outcome.peakKiB, allowedKiB) << "baseline " << baseline.peakKiB << " KiB";
#endif
  }
}

}  // namespace
}  // namespace tidewell
