#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/runtime/TestClock.h"
#include "store/AddressRedaction.h"
#include "store/LogFile.h"
#include "store/LogWriter.h"
#include "tests/support/TestEnvironment.h"

using namespace tidewell;

namespace {

constexpr qint64 kSecond = 1000;
// 2024-01-01T23:59:58Z
constexpr qint64 kTwoSecondsBeforeMidnight = 1704067200000 + 86400 * kSecond - 2 * kSecond;

class LogWriterTest : public ::testing::Test {
 protected:
  QByteArray fileBytes(const QString& name) const {
    QFile file(folder + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  const QString folder = test::makeTempFolder(QStringLiteral("documents"));
  TestClock clock{kTwoSecondsBeforeMidnight};
  LogWriter writer{[this] { return std::optional<QString>(folder); }, clock};
};

TEST_F(LogWriterTest, LinesGoToTheFileOfTheirUtcDayAndRollOverAtMidnight) {
  writer.log(QStringLiteral("first"));
  clock.advance(kSecond);
  writer.log(QStringLiteral("second\nwith a line break"));
  clock.advance(kSecond);
  EXPECT_EQ(writer.logFilePath(), folder + QStringLiteral("/tidewell-2024-01-02.log"));
  writer.log(QStringLiteral("third"));

  EXPECT_EQ(fileBytes("tidewell-2024-01-01.log"),
            QByteArray("RETAIL 2024-01-01 23:59:58 +0000\tfirst\n"
                       "RETAIL 2024-01-01 23:59:59 +0000\tsecond\nwith a line break\n"));
  EXPECT_EQ(fileBytes("tidewell-2024-01-02.log"), QByteArray("RETAIL 2024-01-02 00:00:00 +0000\tthird\n"));
  for (const char* name : {"tidewell-2024-01-01.log", "tidewell-2024-01-02.log"}) {
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
  }
}

TEST_F(LogWriterTest, WithoutADocumentsFolderNothingIsWritten) {
  LogWriter homeless([] { return std::optional<QString>(); }, clock);
  EXPECT_FALSE(homeless.logFilePath());
  homeless.log(QStringLiteral("lost"));
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(LogWriterTest, ConcurrentWritersKeepEveryLineWholeAndInOrder) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 300;
  const QString padding(400, QLatin1Char('x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < kLinesEach; ++n)
        writer.log(QStringLiteral("writer %1 line %2 %3").arg(t).arg(n).arg(padding));
    });
  for (auto& thread : threads) thread.join();

  const QList<QByteArray> lines = fileBytes("tidewell-2024-01-01.log").split('\n');
  ASSERT_EQ(lines.size(), kThreads * kLinesEach + 1);
  EXPECT_TRUE(lines.back().isEmpty());
  const QRegularExpression shape(
      QStringLiteral("^RETAIL 2024-01-01 23:59:58 \\+0000\\twriter (\\d) line (\\d+) x{400}$"));
  std::vector<int> nextLine(kThreads, 0);
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const QRegularExpressionMatch match = shape.match(QString::fromUtf8(lines[i]));
    ASSERT_TRUE(match.hasMatch()) << lines[i].left(80).toStdString();
    const int writer = match.captured(1).toInt();
    EXPECT_EQ(match.captured(2).toInt(), nextLine[writer]++);
  }
}

TEST_F(LogWriterTest, AddressesAreLoggedWithoutCredentials) {
  writer.log(
      QStringLiteral("Download failed: https://ann:s3cret@feeds.example.com/rss?access_token=abc&page=2"));
  EXPECT_EQ(fileBytes("tidewell-2024-01-01.log"),
            QByteArray("RETAIL 2024-01-01 23:59:58 +0000\tDownload failed: "
                       "https://feeds.example.com/rss?access_token=redacted&page=2\n"));
}

TEST(AddressRedactionTest, CredentialsLeaveAddressesAndTheRestStays) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"https://example.com/feed.xml", "https://example.com/feed.xml"},
      {"http://user@example.com/a", "http://example.com/a"},
      {"https://u:p@example.com:8443/a?b=1#top", "https://example.com:8443/a?b=1#top"},
      {"https://api.example.com/x?oauth_token=t&oauth_signature=s&id=3",
       "https://api.example.com/x?oauth_token=redacted&oauth_signature=redacted&id=3"},
      {"https://example.com/?key=k&API_KEY=k2&code=c&password=p&q=news",
       "https://example.com/?key=redacted&API_KEY=redacted&code=redacted&password=redacted&q=news"},
      {"two: http://a:b@one.example/ and https://two.example/?token=x#f",
       "two: http://one.example/ and https://two.example/?token=redacted#f"},
      {"no address here, user:pass@host", "no address here, user:pass@host"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(redactingAddresses(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
  EXPECT_EQ(redactedAddress(QUrl(QStringLiteral("https://me:pw@example.com/feed?sessionid=9"))),
            QStringLiteral("https://example.com/feed?sessionid=redacted"));
}

TEST(LogFileTest, TheFilesOfTodayAndYesterdayArePreselected) {
  const QDate today(2024, 3, 10);
  const QUrl url = QUrl::fromLocalFile(QStringLiteral("/docs/tidewell-2024-03-10.log"));
  const struct {
    QDate created;
    bool selected;
  } cases[] = {{today, true}, {today.addDays(-1), true}, {today.addDays(-3), false}};
  for (const auto& c : cases) {
    const LogFile file(url, QDateTime(c.created, QTime(12, 0)), 42, today);
    EXPECT_EQ(file.selected(), c.selected) << c.created.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(file.name(), QStringLiteral("tidewell-2024-03-10.log"));
    EXPECT_EQ(file.size(), 42);
  }
}

}  // namespace
