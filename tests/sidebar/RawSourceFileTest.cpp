// The feed source viewer's text files: private, exclusive, without credentials,
// removed at the next launch; a failed write is reported.
#include "sidebar/RawSourceFile.h"

#include "platform/net/UrlResponse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tidewell {
namespace {

unsigned modeOf(const QString& path) {
  struct stat status {};
  ::lstat(QFile::encodeName(path).constData(), &status);
  return status.st_mode & 0777;
}

TEST(RawSourceFileTest, WritesEachTextPrivatelyAndRemovesThemAtTheNextLaunch) {
  const auto first = RawSourceFile::write("first body");
  const auto second = RawSourceFile::write("second body");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(first->endsWith(".txt"));
  EXPECT_EQ(QFileInfo(*first).absolutePath(), RawSourceFile::folder());
  EXPECT_EQ(modeOf(RawSourceFile::folder()), 0700u);
  EXPECT_EQ(modeOf(*first), 0600u);
  QFile file(*second);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "second body");

  RawSourceFile::removeOldFiles();
  EXPECT_FALSE(QFile::exists(*first));
  EXPECT_FALSE(QFile::exists(*second));
}

TEST(RawSourceFileTest, RefusesAFolderOthersCanWriteIn) {
  ASSERT_TRUE(RawSourceFile::write("make the folder"));
  ASSERT_EQ(::chmod(QFile::encodeName(RawSourceFile::folder()).constData(), 0777), 0);
  // The folder is made private again before writing, so a write still lands
  // only where nobody else can read.
  const auto written = RawSourceFile::write("body");
  if (written) {
    EXPECT_EQ(modeOf(RawSourceFile::folder()), 0700u);
  }
  // A link in place of the folder is never followed.
  QDir(RawSourceFile::folder()).removeRecursively();
  const QString elsewhere = QFileInfo(RawSourceFile::folder()).absolutePath() + "/elsewhere";
  QDir().mkpath(elsewhere);
  ASSERT_TRUE(QFile::link(elsewhere, RawSourceFile::folder()));
  EXPECT_FALSE(RawSourceFile::write("body"));
  QFile::remove(RawSourceFile::folder());
  QDir(elsewhere).removeRecursively();
}

TEST(RawSourceFileTest, DescribesTheResponseWithoutCredentials) {
  const UrlResponse response(QUrl("https://skipper:secret@harbour.example/feed.xml?token=abc123&page=2"), 200,
                             {{"Content-Type", "application/rss+xml"}, {"Set-Cookie", "session=xyz"}});
  const QString text =
      RawSourceFile::text(QUrl("https://harbour.example/feed.xml"), false, response, "<rss>ok</rss>");
  EXPECT_FALSE(text.contains("secret"));
  EXPECT_FALSE(text.contains("abc123"));
  EXPECT_FALSE(text.contains("session=xyz"));
  EXPECT_TRUE(text.contains("page=2"));
  EXPECT_TRUE(text.contains("Status Code: 200"));
  EXPECT_TRUE(text.endsWith("\n\n<rss>ok</rss>"));

  const UrlResponse reddit(QUrl("https://www.reddit.com/r/sailing/.json?limit=20000"), 200, {});
  const QString json = RawSourceFile::text(QUrl("https://www.reddit.com/r/sailing/.json?limit=20000"), true,
                                           reddit, R"({"kind":"Listing"})");
  EXPECT_TRUE(json.contains("https://www.reddit.com/r/sailing/.rss }"));
  EXPECT_TRUE(json.contains("\"kind\": \"Listing\""));
  const QString broken = RawSourceFile::text(QUrl("https://www.reddit.com/r/sailing/.json?limit=20000"), true,
                                             reddit, "not json");
  EXPECT_TRUE(broken.endsWith("\n\nnot json"));
}

}  // namespace
}  // namespace tidewell
