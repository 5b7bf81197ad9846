#include "platform/desktop/IconThemeCaches.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

namespace tidewell {
namespace {

// Themes in a folder of their own, their caches written by gtk-update-icon-cache as
// a desktop's packages write them: "Fixture" inherits "Parent"; "hicolor" is there
// too, as every theme falls back to it. Qt's own lookup (QIcon::fromTheme) runs on
// the same folder, so each answer is checked against what Qt finds.
class IconThemeCachesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTheme_ = QIcon::themeName();
    savedPaths_ = QIcon::themeSearchPaths();
    savedFallbackTheme_ = QIcon::fallbackThemeName();
    savedFallbackPaths_ = QIcon::fallbackSearchPaths();
    ASSERT_TRUE(folder_.isValid());
    addTheme(QStringLiteral("Fixture"), QStringLiteral("Parent"), QStringLiteral("actions"),
             {QStringLiteral("document-open"), QStringLiteral("view-list")});
    addTheme(QStringLiteral("Parent"), {}, QStringLiteral("apps"), {QStringLiteral("parent-only")});
    addTheme(QStringLiteral("hicolor"), {}, QStringLiteral("apps"), {QStringLiteral("hicolor-app")});
    for (const QString& theme :
         {QStringLiteral("Fixture"), QStringLiteral("Parent"), QStringLiteral("hicolor")})
      ASSERT_TRUE(writeCache(theme)) << "gtk-update-icon-cache (package gtk-update-icon-cache) failed";
    QIcon::setThemeSearchPaths({folder_.path()});
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    QIcon::setFallbackSearchPaths({folder_.filePath(QStringLiteral("pixmaps"))});
    QIcon::setThemeName(QStringLiteral("Fixture"));
  }

  void TearDown() override {
    QIcon::setThemeSearchPaths(savedPaths_);
    QIcon::setFallbackThemeName(savedFallbackTheme_);
    QIcon::setFallbackSearchPaths(savedFallbackPaths_);
    QIcon::setThemeName(savedTheme_);
  }

  void addTheme(const QString& theme, const QString& inherits, const QString& context,
                const QStringList& names) {
    const QString subfolder = context + QStringLiteral("/16");
    QDir(folder_.path()).mkpath(theme + QLatin1Char('/') + subfolder);
    QFile index(folder_.filePath(theme + QStringLiteral("/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    QString text = QStringLiteral("[Icon Theme]\nName=%1\n").arg(theme);
    if (!inherits.isEmpty()) text += QStringLiteral("Inherits=%1\n").arg(inherits);
    text += QStringLiteral("Directories=%1\n\n[%1]\nSize=16\nType=Fixed\n").arg(subfolder);
    index.write(text.toUtf8());
    for (const QString& name : names) addPicture(theme + QLatin1Char('/') + subfolder, name);
  }

  void addPicture(const QString& subfolder, const QString& name) {
    QDir(folder_.path()).mkpath(subfolder);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder_.filePath(subfolder + QLatin1Char('/') + name + QStringLiteral(".png"))));
  }

  bool writeCache(const QString& theme) {
    return QProcess::execute(
               QStringLiteral("gtk-update-icon-cache"),
               {QStringLiteral("--force"), QStringLiteral("--quiet"), folder_.filePath(theme)}) == 0;
  }

  // Sets a file's or folder's modification time, seconds from now.
  void touch(const QString& path, int seconds) {
    const timespec when{::time(nullptr) + seconds, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder_.filePath(path)).constData(), times, 0), 0);
  }

  IconThemeCaches caches() const {
    return {QStringLiteral("Fixture"),
            {folder_.path()},
            QStringLiteral("hicolor"),
            {folder_.filePath(QStringLiteral("pixmaps"))}};
  }

  QTemporaryDir folder_;

 private:
  QString savedTheme_;
  QStringList savedPaths_;
  QString savedFallbackTheme_;
  QStringList savedFallbackPaths_;
};

TEST_F(IconThemeCachesTest, AnswersAsQtsLookupDoesWhereEveryThemeHasItsCache) {
  addPicture(QStringLiteral("pixmaps"), QStringLiteral("loose-picture"));
  const IconThemeCaches found = caches();
  ASSERT_TRUE(found.usable());
  const struct {
    const char* name;
    bool held;
  } cases[] = {
      {"document-open", true},         // the theme's own
      {"view-list-details", true},     // by a shorter name, cut at a dash
      {"parent-only", true},           // an inherited theme's
      {"hicolor-app", true},           // the base theme's
      {"loose-picture", true},         // a file in a fallback folder
      {"document-import", false},      // nowhere, nor "document"
      {"application-rss+xml", false},  // nowhere
  };
  for (const auto& entry : cases) {
    const QString name = QString::fromLatin1(entry.name);
    EXPECT_EQ(found.mayHave(name), entry.held) << entry.name;
    EXPECT_EQ(!QIcon::fromTheme(name).isNull(), entry.held) << entry.name << " (Qt's own lookup)";
  }
}

TEST_F(IconThemeCachesTest, AnswersMayHaveForEveryNameWhereACacheCannotBeTrusted) {
  // A picture added after the cache was written: the folder is newer than the cache.
  addPicture(QStringLiteral("Fixture/actions/16"), QStringLiteral("added-late"));
  touch(QStringLiteral("Fixture/actions/16"), 60);
  {
    const IconThemeCaches stale = caches();
    EXPECT_FALSE(stale.usable());
    EXPECT_TRUE(stale.mayHave(QStringLiteral("added-late")));
    EXPECT_FALSE(QIcon::fromTheme(QStringLiteral("added-late")).isNull());
  }
  ASSERT_TRUE(writeCache(QStringLiteral("Fixture")));
  touch(QStringLiteral("Fixture/icon-theme.cache"), 120);
  EXPECT_TRUE(caches().usable());
  EXPECT_FALSE(caches().mayHave(QStringLiteral("nowhere-at-all")));

  // A theme folder without a cache is searched file by file.
  ASSERT_TRUE(QFile::remove(folder_.filePath(QStringLiteral("Parent/icon-theme.cache"))));
  EXPECT_FALSE(caches().usable());
  EXPECT_TRUE(caches().mayHave(QStringLiteral("nowhere-at-all")));
  ASSERT_TRUE(writeCache(QStringLiteral("Parent")));

  // A damaged cache, newer than its folders.
  QFile cache(folder_.filePath(QStringLiteral("hicolor/icon-theme.cache")));
  ASSERT_TRUE(cache.open(QIODevice::ReadWrite));
  ASSERT_TRUE(cache.resize(20));
  cache.close();
  touch(QStringLiteral("hicolor/icon-theme.cache"), 120);
  EXPECT_TRUE(caches().mayHave(QStringLiteral("nowhere-at-all")));

  // No theme, or one that is not installed: nothing to answer from.
  EXPECT_TRUE(IconThemeCaches(QString(), {folder_.path()}, QStringLiteral("hicolor"), {})
                  .mayHave(QStringLiteral("nowhere-at-all")));
  EXPECT_TRUE(IconThemeCaches(QStringLiteral("Missing"), {folder_.path()}, QStringLiteral("hicolor"), {})
                  .mayHave(QStringLiteral("nowhere-at-all")));
}

}  // namespace
}  // namespace tidewell
