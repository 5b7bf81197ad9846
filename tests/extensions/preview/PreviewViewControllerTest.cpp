/*
 * Checks how the preview fills its fields from an article in the search index and fetches its
 * picture, and how the separate preview program checks its arguments. Each case writes its
 * articles to an index of its own with indexWith, starts a preparation with prepare, and waits in
 * expectCompletedOnce. That helper holds that the completion came exactly once and without an
 * error. The case then reads the title, description, feed and date labels, and whether a picture
 * shows. Pictures come from a LoopbackHttpServer whose reply the case sets for each path.
 */
#include "extensions/preview/PreviewViewController.h"

#include "platform/searchindex/SearchableIndex.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sysexits.h>

namespace tidewell {
namespace {

using test::LoopbackHttpServer;
using test::waitUntil;

// A PNG of the given size in one colour, encoded in memory.
QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0x2c, 0x5d, 0x7c));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A BMP header that claims 40000 × 40000 pixels (4.8 GB decoded) over a few bytes.
QByteArray pictureBomb() {
  // The offsets follow the BMP file and info headers: 2 holds the total size, 10 the start of the
  // pixels, 14 the info header's size, 18 the width, 22 the height, 26 the planes and 28 the bits
  // per pixel. The total is 54 + 16 = 70 bytes, which matches the 16 filler bytes appended below.
  // The pixels would need 40000 × 40000 × 3 bytes.
  QByteArray bytes(54, '\0');
  auto put32 = [&bytes](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, 54 + 16);
  put32(10, 54);
  put32(14, 40);
  put32(18, 40000);
  put32(22, 40000);
  qToLittleEndian(quint16(1), bytes.data() + 26);
  qToLittleEndian(quint16(24), bytes.data() + 28);
  return bytes + QByteArray(16, '\x7f');
}

// One article with fixed texts and a fixed date. The picture's address, if there is one, goes into
// cameraOwner, and the first case shows that the preview fetches it from there.
SearchableItem article(const QString& identifier, const std::optional<QString>& picture) {
  SearchableItem item;
  item.uniqueIdentifier = identifier;
  item.domainIdentifier = QStringLiteral("feed-guid");
  SearchableItemAttributeSet& attributes = item.attributeSet;
  attributes.identifier = identifier;
  attributes.title = QStringLiteral("Spring tide warning");
  attributes.contentDescription = QStringLiteral("Check the lines before Thursday.");
  attributes.contentCreationDate = QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::UTC);
  attributes.containerTitle = QStringLiteral("Harbour Log");
  attributes.containerIdentifier = QStringLiteral("feed-guid");
  attributes.containerDisplayName = QStringLiteral("RSS");
  attributes.cameraOwner = picture;
  return item;
}

// An index of its own per test, filled with the given articles.
QString indexWith(const std::vector<SearchableItem>& items) {
  // The counter makes each call's name unique (Preview Index 1, then 2, and so on), so cases in
  // one process never read each other's articles.
  static int count = 0;
  const QString name = QStringLiteral("Preview Index %1").arg(++count);
  SearchableIndex index(name);
  index.beginIndexBatch();
  index.indexSearchableItems(items);
  index.endIndexBatch(QByteArray());
  return name;
}

// Prepares the preview and waits for its completion; counts every call of it,
// so that a second one shows.
struct Preparation {
  // Counts every call of the completion; error keeps what the last call passed.
  int completions = 0;
  std::optional<Error> error;
};

void prepare(PreviewViewController& preview, const QString& identifier, Preparation& preparation) {
  // The completion only records what it gets; the case waits for it separately.
  preview.preparePreviewOfSearchableItem(identifier, [&preparation](const std::optional<Error>& error) {
    ++preparation.completions;
    preparation.error = error;
  });
}

void expectCompletedOnce(Preparation& preparation, const std::string& what) {
  // An ASSERT here ends only this helper, and the case goes on to read the fields.
  ASSERT_TRUE(waitUntil([&] { return preparation.completions > 0; })) << what;
  // A wait whose condition never holds keeps events flowing for 200 ms, so a second, late
  // completion would be counted before the check below.
  waitUntil([] { return false; }, 200);
  EXPECT_EQ(preparation.completions, 1) << what;
  EXPECT_FALSE(preparation.error.has_value()) << what;
}

TEST(PreviewViewControllerTest, ShowsTheIndexedArticleWithItsTextsDateAndPicture) {
  LoopbackHttpServer server;
  server.setReply(QStringLiteral("/harbour.png"),
                  {.headers = {{"Content-Type", "image/png"}}, .body = png(64, 48)});
  const QString index =
      indexWith({article(QStringLiteral("article-1"), server.url("/harbour.png").toString())});
  PreviewViewController preview(index, nullptr);
  Preparation preparation;
  prepare(preview, QStringLiteral("article-1"), preparation);
  expectCompletedOnce(preparation, "indexed article");

  EXPECT_EQ(preview.titleField()->text(), QStringLiteral("Spring tide warning"));
  EXPECT_EQ(preview.descriptionField()->text(), QStringLiteral("Check the lines before Thursday."));
  EXPECT_EQ(preview.feedField()->text(), QStringLiteral("Harbour Log"));
  // The date shows as year-month-day and hours:minutes:seconds, followed by a space.
  EXPECT_EQ(preview.dateField()->text(), QStringLiteral("2023-04-05 06:07:08 "));
  EXPECT_TRUE(preview.showsPicture());
  // Exactly one request: the picture is fetched once for this preparation.
  EXPECT_EQ(server.requests(QStringLiteral("/harbour.png")).size(), 1);
}

TEST(PreviewViewControllerTest, AnIdentifierThatNamesNoArticleShowsNoTitleAndCompletesOnce) {
  const QString index = indexWith({article(QStringLiteral("article-1"), std::nullopt)});
  // Identifiers with quotes, comment marks and a wildcard, an empty one, and one a character
  // longer than kMaximumIdentifierLength must each find nothing and still complete without an
  // error.
  const QString identifiers[] = {
      QStringLiteral("no-such-article"),
      QStringLiteral("article-1' OR '1'='1"),
      QStringLiteral("article-1\" OR 1=1 --"),
      QStringLiteral("'; DELETE FROM items; --"),
      QStringLiteral("article-%"),
      QString(),
      QString(PreviewViewController::kMaximumIdentifierLength + 1, QLatin1Char('a')),
  };
  for (const QString& identifier : identifiers) {
    PreviewViewController preview(index, nullptr);
    Preparation preparation;
    prepare(preview, identifier, preparation);
    expectCompletedOnce(preparation, identifier.left(40).toStdString());
    EXPECT_EQ(preview.titleField()->text(), QStringLiteral("No title")) << qPrintable(identifier.left(40));
    EXPECT_EQ(preview.descriptionField()->text(), QStringLiteral("No content"))
        << qPrintable(identifier.left(40));
    EXPECT_TRUE(preview.feedField()->text().isEmpty());
    EXPECT_TRUE(preview.dateField()->text().isEmpty());
    EXPECT_FALSE(preview.showsPicture());
  }
  // The index still holds its one article after all of these identifiers.
  EXPECT_EQ(SearchableIndex(index).count(), 1);
}

TEST(PreviewViewControllerTest, NeitherMakesAMissingIndexNorHangsOnIt) {
  const QString missing = QStringLiteral("Index Nobody Wrote");
  PreviewViewController preview(missing, nullptr);
  Preparation preparation;
  prepare(preview, QStringLiteral("article-1"), preparation);
  expectCompletedOnce(preparation, "missing index");
  EXPECT_EQ(preview.titleField()->text(), QStringLiteral("No title"));
  // Asking for a missing index must not leave a file at its path.
  EXPECT_FALSE(QFileInfo::exists(SearchableIndex::pathForName(missing)));
}

TEST(PreviewViewControllerTest, ADamagedIndexShowsWhyInsteadOfTheSummaryAndStillCompletesOnce) {
  const QString damaged = QStringLiteral("Damaged Index");
  // The index's folder may not exist yet. The file begins with the SQLite header text and has
  // filler after it, so it is no readable index.
  QDir().mkpath(QFileInfo(SearchableIndex::pathForName(damaged)).absolutePath());
  QFile file(SearchableIndex::pathForName(damaged));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("SQLite format 3") + QByteArray(4096, '\xff'));
  file.close();
  PreviewViewController preview(damaged, nullptr);
  Preparation preparation;
  prepare(preview, QStringLiteral("article-1"), preparation);
  expectCompletedOnce(preparation, "damaged index");
  // The description names the search index as the reason, while the preparation still completes
  // without an error.
  EXPECT_TRUE(preview.descriptionField()->text().contains(QStringLiteral("search index"), Qt::CaseInsensitive))
      << qPrintable(preview.descriptionField()->text());
  EXPECT_FALSE(preview.showsPicture());
}

TEST(PreviewViewControllerTest, AnArticleWithoutTitleSummaryFeedOrPictureShowsTheFallbackTexts) {
  SearchableItem bare = article(QStringLiteral("bare"), std::nullopt);
  // The title is emptied and the other optional fields reset. The fallbacks are No title and No
  // content, and the feed and date stay empty.
  bare.attributeSet.title.clear();
  bare.attributeSet.contentDescription.reset();
  bare.attributeSet.containerTitle.reset();
  bare.attributeSet.contentCreationDate.reset();
  PreviewViewController preview(indexWith({bare}), nullptr);
  Preparation preparation;
  prepare(preview, QStringLiteral("bare"), preparation);
  expectCompletedOnce(preparation, "bare article");
  EXPECT_EQ(preview.titleField()->text(), QStringLiteral("No title"));
  EXPECT_EQ(preview.descriptionField()->text(), QStringLiteral("No content"));
  EXPECT_TRUE(preview.feedField()->text().isEmpty());
  EXPECT_TRUE(preview.dateField()->text().isEmpty());
  EXPECT_FALSE(preview.showsPicture());
}

TEST(PreviewViewControllerTest, APictureThatCannotBeShownLeavesTheTextsAndStillCompletesOnce) {
  LoopbackHttpServer server;
  // Each of these must leave the texts in place and show no picture: an oversized BMP, a text
  // body, a redirect to a file address, endless 64 KiB chunks, and a PNG body sent with status
  // 500. /missing.png has no reply set and gets 404.
  server.setReply(QStringLiteral("/bomb.bmp"), {.body = pictureBomb()});
  server.setReply(QStringLiteral("/text"), {.body = "no picture at all"});
  server.setReply(QStringLiteral("/moved"), {.status = 301, .headers = {{"Location", "file:///etc/passwd"}}});
  server.setReply(QStringLiteral("/endless"), {.endlessChunk = QByteArray(64 * 1024, '\x89')});
  server.setReply(QStringLiteral("/error.png"), {.status = 500, .body = png(8, 8)});
  const QString addresses[] = {
      server.url("/missing.png").toString(),  // 404
      server.url("/error.png").toString(),   server.url("/bomb.bmp").toString(),
      server.url("/text").toString(),        server.url("/moved").toString(),
      server.url("/endless").toString(),     QStringLiteral("file:///etc/passwd"),
      QStringLiteral("javascript:alert(1)"), QStringLiteral("not an address"),
  };
  // Articles are named by their position, 0 to 8, so the loop below finds each one's address by
  // that number.
  std::vector<SearchableItem> items;
  for (size_t i = 0; i < std::size(addresses); ++i)
    items.push_back(article(QString::number(i), addresses[i]));
  const QString index = indexWith(items);
  for (size_t i = 0; i < std::size(addresses); ++i) {
    PreviewViewController preview(index, nullptr);
    Preparation preparation;
    prepare(preview, QString::number(i), preparation);
    // A picture that fails is not an error: the preparation completes once, with no picture.
    expectCompletedOnce(preparation, addresses[i].toStdString());
    EXPECT_EQ(preview.titleField()->text(), QStringLiteral("Spring tide warning"))
        << qPrintable(addresses[i]);
    EXPECT_FALSE(preview.showsPicture()) << qPrintable(addresses[i]);
  }
}

TEST(PreviewViewControllerTest, ALaterPreparationOvertakesAnEarlierOneAndEachCompletesOnce) {
  LoopbackHttpServer server;
  // The picture arrives only after 2 s, so the first preparation is still waiting for it when the
  // second one starts.
  server.setReply(QStringLiteral("/slow.png"), {.body = png(16, 16), .delayMs = 2000});
  const QString index = indexWith({article(QStringLiteral("first"), server.url("/slow.png").toString()),
                                   article(QStringLiteral("second"), std::nullopt)});
  PreviewViewController preview(index, nullptr);
  Preparation first;
  Preparation second;
  prepare(preview, QStringLiteral("first"), first);
  // The first article's title shows before its picture arrives; the second preparation starts only
  // then.
  ASSERT_TRUE(
      waitUntil([&] { return preview.titleField()->text() == QStringLiteral("Spring tide warning"); }));
  prepare(preview, QStringLiteral("second"), second);
  expectCompletedOnce(second, "second");
  ASSERT_TRUE(waitUntil([&] { return first.completions > 0; }));
  waitUntil([] { return false; }, 200);
  EXPECT_EQ(first.completions, 1);
  ASSERT_TRUE(first.error.has_value());
  // The overtaken preparation completes once, with the Cancelled error of the preview's domain,
  // and its slow picture never shows.
  EXPECT_TRUE(first.error->is(PreviewViewController::errorDomain(), PreviewViewController::Cancelled));
  EXPECT_FALSE(preview.showsPicture());
}

TEST(PreviewProgramTest, AsksForExactlyOneIdentifier) {
  for (const QStringList& arguments :
       {QStringList(), QStringList{QStringLiteral("a"), QStringLiteral("b")}}) {
    QProcess program;
    // Both no argument and two arguments end with EX_USAGE and print the usage line on standard
    // error.
    program.start(QStringLiteral(TIDEWELL_PREVIEW_PROGRAM), arguments);
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(test::waitForExit(program));
    EXPECT_EQ(program.exitCode(), EX_USAGE);
    EXPECT_TRUE(program.readAllStandardError().contains("usage: tidewell-preview IDENTIFIER"));
  }
}

}  // namespace
}  // namespace tidewell
