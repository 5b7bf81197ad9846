// The article pane that stands in until the real one is made: made after its
// first paint or for the first article, handed everything on, and an empty
// pane that says so when no real pane can be made.
#include "window/DeferredArticlePane.h"

#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tidewell {
namespace {

// Records what the deferred pane hands on.
class RecordingPane : public ArticlePane {
 public:
  using ArticlePane::ArticlePane;
  void showItem(Item* item) override {
    item_ = item;
    emit itemStateChanged();
  }
  Item* currentItem() const override { return item_; }
  QString currentHtml() const override { return QStringLiteral("<p>shown</p>"); }
  void setReaderMode(bool reader) override { reader_ = reader; }
  bool readerAvailable() const override { return item_ != nullptr; }
  void applyTheme(const ThemeColors& colors) override { background_ = colors.articlePaneBackground; }

  Item* item_ = nullptr;
  bool reader_ = false;
  QColor background_;
};

class DeferredArticlePaneTest : public ::testing::Test {
 protected:
  DeferredArticlePane::Maker maker() {
    return [this](QWidget* parent) -> ArticlePane* {
      ++made_;
      return failing_ ? nullptr : new RecordingPane(parent);
    };
  }

  static Item* newItem() {
    return CoreDataStackManager::shared().managedObjectContext()->insertNewObject<Item>(Item::entity());
  }

  int made_ = 0;
  bool failing_ = false;
};

TEST_F(DeferredArticlePaneTest, MakesTheRealPaneAfterItsFirstPaintAndHandsOnTheThemeItWasGiven) {
  DeferredArticlePane pane(maker());
  ThemeColors dark = ThemeColors::forTheme(1, false);
  pane.applyTheme(dark);
  pane.showItem(nullptr);  // clearing an empty pane makes nothing
  EXPECT_EQ(made_, 0);
  EXPECT_EQ(pane.currentItem(), nullptr);
  EXPECT_TRUE(pane.currentHtml().isEmpty());
  EXPECT_FALSE(pane.readerAvailable());
  EXPECT_EQ(pane.focusTarget(), &pane);

  pane.resize(400, 300);
  pane.show();
  ASSERT_TRUE(test::waitUntil([&] { return pane.realPane() != nullptr; }));
  auto* real = dynamic_cast<RecordingPane*>(pane.realPane());
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(made_, 1);
  EXPECT_EQ(real->background_, dark.articlePaneBackground);
  EXPECT_EQ(real->parentWidget(), &pane);
  // The empty text stays until an article is shown: the real pane's own empty
  // page would start the web engine for nothing.
  EXPECT_FALSE(real->isVisible());
  const auto* empty = pane.findChild<QLabel*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text(), QStringLiteral("No article selected"));
  pane.showItem(nullptr);
  EXPECT_TRUE(empty->isVisible());

  QSignalSpy changes(&pane, &ArticlePane::itemStateChanged);
  Item* item = newItem();
  pane.showItem(item);
  EXPECT_TRUE(real->isVisible());
  EXPECT_EQ(pane.findChild<QLabel*>(), nullptr);
  pane.setReaderMode(true);
  EXPECT_EQ(changes.size(), 1);
  EXPECT_EQ(pane.currentItem(), item);
  EXPECT_EQ(pane.currentHtml(), QStringLiteral("<p>shown</p>"));
  EXPECT_TRUE(real->reader_);
  EXPECT_TRUE(pane.readerAvailable());
  EXPECT_EQ(pane.load(), real);
  EXPECT_EQ(made_, 1);
  CoreDataStackManager::shared().managedObjectContext()->deleteObject(item);
}

TEST_F(DeferredArticlePaneTest,
       AnArticleBeforeThePaintMakesThePaneAtOnceAndAFailedOneSaysArticlesCannotBeShown) {
  DeferredArticlePane pane(maker());
  Item* item = newItem();
  pane.showItem(item);
  ASSERT_NE(dynamic_cast<RecordingPane*>(pane.realPane()), nullptr);
  EXPECT_EQ(pane.currentItem(), item);

  failing_ = true;
  DeferredArticlePane fallback(maker());
  fallback.showFeedArticle(item);
  EXPECT_EQ(fallback.realPane(), nullptr);
  EXPECT_EQ(fallback.currentItem(), nullptr);
  auto* message = fallback.findChild<QLabel*>();
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->text().contains(QStringLiteral("cannot be shown")));
  // One attempt: every later article finds the same empty pane.
  fallback.showItem(item);
  fallback.applyTheme(ThemeColors::forTheme(1, false));
  EXPECT_EQ(fallback.focusTarget(), &fallback);
  EXPECT_EQ(made_, 2);
  CoreDataStackManager::shared().managedObjectContext()->deleteObject(item);
}

// Pictures of the empty pane a start shows until the article view is loaded,
// light and dark, when TIDEWELL_SCREENSHOTS names a folder.
TEST_F(DeferredArticlePaneTest, Pictures) {
  const char* folder = std::getenv("TIDEWELL_SCREENSHOTS");
  if (!folder || !*folder) GTEST_SKIP() << "TIDEWELL_SCREENSHOTS is not set";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  for (const auto& [theme, name] : {std::pair(0u, "light"), std::pair(1u, "dark")}) {
    DeferredArticlePane pane(maker());
    pane.applyTheme(ThemeColors::forTheme(theme, false));
    pane.resize(600, 300);
    EXPECT_TRUE(pane.grab().save(QStringLiteral("%1/article-pane-loading-%2.png").arg(folder, name)));
  }
}

}  // namespace
}  // namespace tidewell
