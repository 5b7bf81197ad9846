/*
 * Drives a real FeedDetailsViewController, with a web engine view, against a loopback HTTP server.
 * The fixture serves a story page and an empty page, replaces two services so that stored reader
 * texts and pages sent to the browser are recorded, and shows the pane at 900 by 700. makeItem
 * saves a new channel and item with a given view code, evaluate runs script in the page and waits
 * for the answer, and waitForText polls the page's body text. The tests cover the page's script
 * policy, stored and extracted reader texts, live pages and link clicks, key handling, the picture
 * viewer, site rules, HTTP authentication, read-later menus, view option changes and
 * VideoStreamWatcher's host rule.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QWebEnginePage>

#include "platform/defaults/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/web/ArticleSchemeHandler.h"
#include "platform/web/IsolatedScripts.h"
#include "reader/FeedDetailsViewController.h"
#include "reader/FeedDetailsWebView.h"
#include "reader/ReaderArticlePane.h"
#include "reader/VideoStreamWatcher.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/CustomReaderRules.h"
#include "store/Item.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <thread>

namespace tidewell {
namespace {

// A story page with navigation outside its article and three long paragraphs inside it, enough for
// an extraction to find the body. A later test swaps article for section to make a site rule miss.
const QByteArray kStoryPage =
    "<!DOCTYPE html><html><head><title>Harbour</title></head><body><nav>Home</nav><article>"
    "<h1>The quiet harbour</h1><p>Boats come in at dawn, when the water is still and the gulls are asleep on "
    "the "
    "posts of the pier. The fishermen unload their catch onto the stone quay and the market opens soon "
    "after.</p>"
    "<p>By noon the harbour is empty again. Only the old ferry waits at its berth, painted a faded blue, its "
    "captain "
    "reading yesterday's paper in the wheelhouse while the tide turns.</p><p>In the evening the lights of "
    "the "
    "village come on one by one, and the boats go out again into the dark, their engines a low hum that "
    "carries "
    "far across the water to the lighthouse on the point.</p></article></body></html>";

// One call to updateItemReader. engine stays -1 unless the call supplies a value.
struct StoredReader {
  ObjectID item;
  std::optional<QString> reader;
  qint64 engine = -1;
};

class ArticlePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Link clicks start from the default action in each test; one test changes it and removes it
    // again at the end.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultLinkClickAction"));
    server.setReply(QStringLiteral("/story"), {200, {{"Content-Type", "text/html"}}, kStoryPage});
    server.setReply(QStringLiteral("/empty"),
                    {200, {{"Content-Type", "text/html"}}, "<html><body></body></html>"});
    ArticlePaneServices services;
    // Records each reader store and runs the completion at once. Unlike the stores in the app,
    // this one does not write the text into the item.
    services.updateItemReader = [this](const ObjectID& id, const std::optional<QString>& reader,
                                       const std::optional<QString>&, qint64 engine,
                                       std::function<void()> done) {
      stored.push_back({id, reader, engine});
      if (done) done();
    };
    services.openInBrowser = [this](const QUrl& url, bool) { opened.push_back(url); };
    pane.setServices(services);
    pane.resize(900, 700);
    pane.show();
  }

  // Messages of one test must not hold the focus in the next.
  void TearDown() override {
    // A message box left open from a failing test would keep the focus and swallow clicks and keys
    // in the next one.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
  }

  ManagedObjectContext& context() { return *CoreDataStackManager::shared().managedObjectContext(); }

  // counter gives each channel and item a unique guid. primary is the view code that decides what
  // the pane shows first, and the save must succeed before the item is used.
  Item* makeItem(const QString& content, qint64 primary, const QString& link) {
    auto* channel = context().insertNewObject<Channel>(Channel::entity());
    channel->setGuid(QStringLiteral("feed-") + QString::number(++counter));
    channel->setTitle(QStringLiteral("Harbour News"));
    channel->setPrimary(primary);
    auto* item = context().insertNewObject<Item>(Item::entity());
    item->setGuid(QStringLiteral("item-") + QString::number(counter));
    item->setTitle(QStringLiteral("The quiet harbour"));
    item->setLink(link);
    item->setContent(content);
    item->setItemChannel(channel);
    EXPECT_FALSE(context().save());
    return item;
  }

  // The answer may come after a wait gave up, so it lands in shared storage.
  QVariant evaluate(const QString& script, quint32 world = QWebEngineScript::MainWorld) {
    auto result = std::make_shared<std::optional<QVariant>>();
    pane.webView()->page()->runJavaScript(script, world,
                                          [result](const QVariant& value) { *result = value; });
    EXPECT_TRUE(test::waitUntil([&] { return result->has_value(); }, 60000));
    return result->value_or(QVariant());
  }

  bool waitForText(const QString& text) { return waitForText(pane, text); }
  // Each poll asks for the body's innerText in the isolated world, waits up to 5 s for the answer
  // and checks for the text, for up to 60 s in all. It gives false while the pane has no web view
  // yet.
  static bool waitForText(FeedDetailsViewController& in, const QString& text) {
    return test::waitUntil(
        [&] {
          if (!in.webView()) return false;
          auto result = std::make_shared<std::optional<QVariant>>();
          in.webView()->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                              IsolatedScripts::kWorld,
                                              [result](const QVariant& value) { *result = value; });
          test::waitUntil([&] { return result->has_value(); }, 5000);
          return *result && (*result)->toString().contains(text);
        },
        60000);
  }

  test::LoopbackHttpServer server;
  FeedDetailsViewController pane;
  std::vector<StoredReader> stored;
  std::vector<QUrl> opened;
  int counter = 0;
};

// View code 1 shows the feed text. Neither the inline script nor the image's onerror handler may
// change the title, while the template's startDiaShow function must exist.
TEST_F(ArticlePaneTest, FeedTextRunsOnlyTheTemplatesOwnScript) {
  Item* item =
      makeItem(QStringLiteral("<p id=\"body\">Boats at dawn.</p><script>document.title = 'ran';</script>"
                              "<img src=\"https://127.0.0.1:1/x.png\" onerror=\"document.title='ran'\">"),
               1, server.url(QStringLiteral("/story")).toString());
  pane.showItem(item);
  ASSERT_TRUE(waitForText(QStringLiteral("Boats at dawn.")));
  EXPECT_EQ(pane.currentViewModus(), 0);
  EXPECT_EQ(pane.webView()->url().scheme(), QString::fromLatin1(ArticleSchemeHandler::kScheme));
  EXPECT_EQ(evaluate(QStringLiteral("typeof startDiaShow")).toString(), QStringLiteral("function"));
  EXPECT_NE(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("ran"));

  // Even markup that slipped past the sanitiser could not run: the page's
  // policy admits only the template's script.
  const QString html = QStringLiteral(
      "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"script-src "
      "'nonce-abc'\"></head><body>"
      "<script>document.documentElement.dataset.ran = 'yes';</script>"
      "<script nonce=\"abc\">document.documentElement.dataset.own = 'yes';</script></body></html>");
  bool loaded = false;
  QObject::connect(pane.webView()->page(), &QWebEnginePage::loadFinished, &pane,
                   [&](bool) { loaded = true; });
  pane.webView()->load(ArticleSchemeHandler::shared().publish(html));
  ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
  EXPECT_EQ(evaluate(QStringLiteral("document.documentElement.dataset.own || ''")).toString(),
            QStringLiteral("yes"));
  EXPECT_EQ(evaluate(QStringLiteral("document.documentElement.dataset.ran || ''")).toString(), QString());
}

TEST_F(ArticlePaneTest, StoredReaderTextShowsWithoutExtraction) {
  // View code 20 with a stored reader text at engine 21 shows that text directly. The check
  // further down holds that no request went to the story page and nothing was stored.
  Item* item =
      makeItem(QStringLiteral("<p>Feed text</p>"), 20, server.url(QStringLiteral("/story")).toString());
  item->setReader(QStringLiteral("<p>Stored reader text</p>"));
  item->setEngine(21);
  ASSERT_FALSE(context().save());
  pane.showItem(item);
  ASSERT_TRUE(waitForText(QStringLiteral("Stored reader text")));
  EXPECT_EQ(pane.currentViewModus(), 21);
  EXPECT_TRUE(pane.readerActive());
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(server.requests(QStringLiteral("/story")).isEmpty());
}

TEST_F(ArticlePaneTest, TheWindowsReaderSwitchShowsAndHidesTheReaderText) {
  // The adapter wraps its own controller, so the services are set on that controller rather than
  // on the fixture's pane.
  ReaderArticlePane adapter;
  ArticlePaneServices services;
  // Stored as the program stores it: on the article itself.
  services.updateItemReader = [this](const ObjectID& id, const std::optional<QString>& reader,
                                     const std::optional<QString>&, qint64 engine,
                                     std::function<void()> done) {
    stored.push_back({id, reader, engine});
    // Unlike the fixture's version, this store writes the reader text into the item, so hiding the
    // reader really clears it.
    if (auto* found = qobject_cast<Item*>(context().existingObject(id))) found->setReader(reader);
    if (done) done();
  };
  adapter.controller()->setServices(services);
  adapter.resize(900, 700);
  adapter.show();
  Item* item = makeItem(QStringLiteral("<p>Feed text of the quay</p>"), 1,
                        server.url(QStringLiteral("/story")).toString());
  adapter.showItem(item);
  ASSERT_TRUE(waitForText(*adapter.controller(), QStringLiteral("Feed text of the quay")));
  EXPECT_FALSE(adapter.controller()->readerActive());

  // The reader text is put on the item without saving, and turning on reader mode then shows it
  // without fetching the page.
  item->setReader(QStringLiteral("<p>Stored reader text</p>"));
  adapter.setReaderMode(true);
  ASSERT_TRUE(waitForText(*adapter.controller(), QStringLiteral("Stored reader text")));
  EXPECT_TRUE(adapter.controller()->readerActive());
  EXPECT_TRUE(server.requests(QStringLiteral("/story")).isEmpty());

  // Hiding returns to the feed text and lets go of the stored reader text.
  adapter.setReaderMode(false);
  ASSERT_TRUE(waitForText(*adapter.controller(), QStringLiteral("Feed text of the quay")));
  ASSERT_FALSE(stored.empty());
  // Hiding stores an empty reader text for the article.
  EXPECT_FALSE(stored.back().reader);
  EXPECT_FALSE(adapter.controller()->readerActive());
}

TEST_F(ArticlePaneTest, ExtractionWithEitherEngineIsShownAndStored) {
  // For both engine codes 20 and 10, the extraction is stored with that code and the view code
  // afterwards equals it.
  for (const qint64 code : {20, 10}) {
    stored.clear();
    Item* item = makeItem(QStringLiteral("<p>Short feed text</p>"), code,
                          server.url(QStringLiteral("/story")).toString());
    pane.showItem(item);
    ASSERT_TRUE(test::waitUntil([&] { return !stored.empty(); }, 60000)) << code;
    EXPECT_EQ(stored.front().engine, code);
    EXPECT_TRUE(stored.front().reader->contains(QLatin1String("By noon the harbour is empty")));
    ASSERT_TRUE(waitForText(QStringLiteral("By noon the harbour is empty")));
    EXPECT_EQ(pane.currentViewModus(), code);
  }
}

// Extraction from an empty page must end with the engine's no-data message and the spinner off,
// and nothing is stored.
TEST_F(ArticlePaneTest, EmptyExtractionAndPdfLinksEndWithoutASpinner) {
  bool spinning = false;
  QString message;
  QObject::connect(&pane, &FeedDetailsViewController::activityChanged, &pane,
                   [&](bool active) { spinning = active; });
  QObject::connect(&pane, &FeedDetailsViewController::messageShown, &pane,
                   [&](const QString& text, const QString&) { message = text; });
  Item* empty = makeItem(QStringLiteral("<p>Feed</p>"), 20, server.url(QStringLiteral("/empty")).toString());
  pane.showItem(empty);
  ASSERT_TRUE(test::waitUntil([&] { return !message.isEmpty(); }, 60000));
  EXPECT_EQ(message, QStringLiteral("Arc90 Readability did not return any data"));
  EXPECT_FALSE(spinning);
  EXPECT_TRUE(stored.empty());

  Item* pdf =
      makeItem(QStringLiteral("<p>Feed</p>"), 20, server.url(QStringLiteral("/paper.PDF")).toString());
  pane.showItem(pdf);
  ASSERT_TRUE(
      test::waitUntil([&] { return !server.requests(QStringLiteral("/paper.PDF")).isEmpty(); }, 30000));
  EXPECT_TRUE(pane.readerActive());
  EXPECT_FALSE(spinning);
}

TEST_F(ArticlePaneTest, LivePageAndLinkClicks) {
  // View code 310 loads the link itself as a live page, so the web view's address is the story
  // address.
  Item* live = makeItem(QStringLiteral("<p>Feed</p>"), 310, server.url(QStringLiteral("/story")).toString());
  pane.showItem(live);
  ASSERT_TRUE(waitForText(QStringLiteral("The quiet harbour")));
  EXPECT_EQ(pane.webView()->url(), server.url(QStringLiteral("/story")));
  EXPECT_EQ(pane.currentViewModus(), 310);

  // With link click action 1, a click in the feed text goes to openInBrowser, and the article
  // stays shown.
  UserDefaults::standard().setInteger(1, QStringLiteral("defaultLinkClickAction"));
  Item* item =
      makeItem(QStringLiteral("<p><a id=\"out\" href=\"https://elsewhere.example/page\" "
                              "style=\"display:block;width:400px;height:80px\">A link to elsewhere</a></p>"),
               1, server.url(QStringLiteral("/story")).toString());
  pane.showItem(item);
  ASSERT_TRUE(waitForText(QStringLiteral("A link to elsewhere")));
  const QVariantList box =
      evaluate(QStringLiteral("(function(){var r = document.getElementById('out').getBoundingClientRect(); "
                              "return [r.left + 20, r.top + 10];})()"))
          .toList();
  ASSERT_EQ(box.size(), 2);
  QWidget* target = pane.webView()->focusProxy();
  ASSERT_TRUE(target);
  // A page that has only just loaded may not take clicks yet.
  for (int attempt = 0; attempt < 6 && opened.empty(); ++attempt) {
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    test::waitUntil([&] { return !opened.empty(); }, 5000);
  }
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://elsewhere.example/page")));
  EXPECT_TRUE(waitForText(QStringLiteral("A link to elsewhere")));
  UserDefaults::standard().removeObjectForKey(QStringLiteral("defaultLinkClickAction"));
}

TEST_F(ArticlePaneTest, ArticlePagesDrawOnTheThemesColourAndLivePagesOnWhite) {
  // The dark sheets leave the page transparent: on the web view's default white their light text is
  // unreadable.
  const QColor dark(0x1e, 0x1e, 0x20);
  // The colour set on the pane must become the page background of article pages, since the dark
  // themes leave the article page transparent.
  pane.setPageBackground(dark);
  Item* item = makeItem(QStringLiteral("<p>Evening on the quay</p>"), 1,
                        server.url(QStringLiteral("/story")).toString());
  pane.showItem(item);
  ASSERT_TRUE(waitForText(QStringLiteral("Evening on the quay")));
  EXPECT_EQ(pane.webView()->page()->backgroundColor(), dark);

  // With these arguments loadWebsite shows the live page, which must switch the background back to
  // white.
  pane.loadWebsite(false, true, false);
  ASSERT_TRUE(waitForText(QStringLiteral("The quiet harbour")));
  EXPECT_EQ(pane.webView()->page()->backgroundColor(), QColor(Qt::white));
}

TEST_F(ArticlePaneTest, NoArticleShowsTheNothingPage) {
  // Clearing shows the nothing page and sets the view code to -1.
  pane.clear();
  ASSERT_TRUE(waitForText(QStringLiteral("No article selected")));
  EXPECT_EQ(pane.currentViewModus(), -1);
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

// Disabled: on a fresh Xvfb the synthetic key sometimes never reaches the page's
// input although the page has the focus, so the outcome depends on the display,
// not on the pane. Run it by hand with --gtest_also_run_disabled_tests.
// Counts the key presses that reach a widget, the pane's own replay included.
class KeyPressCounter : public QObject {
 public:
  // Counts only presses of the Left key. It returns false so each event still reaches the widget.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Left) ++presses;
    return false;
  }
  int presses = 0;
};

// The pane holds Left while the page says whether an input has the focus: in an
// input the key is handed back to the page (a second press reaches the page's
// widget, and moving the caret is then the engine's part); anywhere else it
// returns to the list and the page never sees it.
TEST_F(ArticlePaneTest, LeftArrowGoesToAFocusedInputAndOtherwiseReturnsToTheList) {
  server.setReply(QStringLiteral("/form"),
                  {200,
                   {{"Content-Type", "text/html"}},
                   "<html><body><p>Search</p><input id=\"field\" value=\"abcdef\"></body></html>"});
  Item* item = makeItem(QStringLiteral("<p>Feed</p>"), 310, server.url(QStringLiteral("/form")).toString());
  int returns = 0;
  QObject::connect(&pane, &FeedDetailsViewController::returnToArticleList, &pane, [&] { ++returns; });
  pane.showItem(item);
  ASSERT_TRUE(waitForText(QStringLiteral("Search")));
  QWidget* target = pane.webView()->focusProxy();
  ASSERT_TRUE(target);
  KeyPressCounter counter;
  target->installEventFilter(&counter);

  ASSERT_TRUE(evaluate(QStringLiteral("document.getElementById('field').focus(); "
                                      "document.activeElement.id == 'field'"))
                  .toBool());
  // With the input focused, one synthetic press is seen twice: once as sent and once when the pane
  // hands it back to the page. The list is not told.
  QTest::keyClick(target, Qt::Key_Left);
  ASSERT_TRUE(test::waitUntil([&] { return counter.presses == 2; }));
  EXPECT_EQ(returns, 0);

  ASSERT_TRUE(
      evaluate(QStringLiteral("document.activeElement.blur(); document.activeElement.nodeName == 'BODY'"))
          .toBool());
  // With the focus on the body, the same press goes to the list once and is not replayed, so the
  // count rises only to 3.
  QTest::keyClick(target, Qt::Key_Left);
  EXPECT_TRUE(test::waitUntil([&] { return returns == 1; }));
  // A fixed 200 ms pause, since a late replay could still raise the count.
  test::waitUntil([] { return false; }, 200);
  EXPECT_EQ(counter.presses, 3) << "outside an input the key is not handed back to the page";
  target->removeEventFilter(&counter);
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

TEST_F(ArticlePaneTest, APictureClickOpensTheViewerAtThatPicture) {
  // A 300 by 200 PNG is served, so the page's picture has a known natural width.
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  server.setReply(QStringLiteral("/pic.png"), {200, {{"Content-Type", "image/png"}}, png});
  const QString picture = server.url(QStringLiteral("/pic.png")).toString();
  Item* item = makeItem(QStringLiteral("<p>Look</p><img id=\"pic\" src=\"") + picture + QStringLiteral("\">"),
                        1, server.url(QStringLiteral("/story")).toString());
  std::optional<std::pair<ObjectID, QString>> opened;
  QObject::connect(&pane, &FeedDetailsViewController::openPictureViewer, &pane,
                   [&](const ObjectID& id, const QString& link) { opened = std::make_pair(id, link); });
  pane.showItem(item);
  ASSERT_TRUE(waitForText(QStringLiteral("Look")));
  // Clicking before the picture has loaded could miss it, so the test waits until the image
  // reports its natural width of 300.
  ASSERT_TRUE(test::waitUntil(
      [&] { return evaluate(QStringLiteral("document.getElementById('pic').naturalWidth")).toInt() == 300; },
      30000));
  const QVariantList box =
      evaluate(QStringLiteral("(function(){var r = document.getElementById('pic')"
                              ".getBoundingClientRect(); return [r.left + 30, r.top + 30];})()"))
          .toList();
  ASSERT_EQ(box.size(), 2);
  for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
    QTest::mouseClick(pane.webView()->focusProxy(), Qt::LeftButton, {},
                      QPoint(box[0].toInt(), box[1].toInt()));
    test::waitUntil([&] { return opened.has_value(); }, 5000);
  }
  ASSERT_TRUE(opened.has_value());
  // The viewer is asked for the shown item and exactly the address of the clicked picture.
  EXPECT_EQ(opened->first, item->objectID());
  EXPECT_EQ(opened->second, picture);
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

TEST_F(ArticlePaneTest, OnLivePagesOnlyMailLinksLeaveForTheDesktop) {
  // Three stacked links 60 px high: a mail link, a link with a custom scheme and a file link.
  server.setReply(
      QStringLiteral("/links"),
      {200,
       {{"Content-Type", "text/html"}},
       "<html><body style=\"margin:0\">"
       "<a id=\"mail\" href=\"mailto:editor@news.example\" style=\"display:block;height:60px\">Mail</a>"
       "<a id=\"custom\" href=\"custom-app://open/thing\" style=\"display:block;height:60px\">Custom</a>"
       "<a id=\"file\" href=\"file:///etc/hostname\" style=\"display:block;height:60px\">File</a>"
       "</body></html>"});
  Item* item = makeItem(QStringLiteral("<p>Feed</p>"), 310, server.url(QStringLiteral("/links")).toString());
  pane.showItem(item);
  ASSERT_TRUE(waitForText(QStringLiteral("Custom")));
  QWidget* target = pane.webView()->focusProxy();
  auto click = [&](const char* id) {
    const QVariantList box =
        evaluate(QStringLiteral("(function(){var r = document.getElementById('%1')"
                                ".getBoundingClientRect(); return [r.left + 10, r.top + 10];})()")
                     .arg(QLatin1String(id)))
            .toList();
    ASSERT_EQ(box.size(), 2);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
  };
  // A page that has only just loaded may not take clicks yet; the click is
  // repeated until one arrives.
  for (int attempt = 0; attempt < 6 && opened.empty(); ++attempt) {
    click("mail");
    test::waitUntil([&] { return !opened.empty(); }, 5000);
  }
  ASSERT_FALSE(opened.empty());
  // Of the three links, only the mail address reaches openInBrowser.
  EXPECT_EQ(opened.front(), QUrl(QStringLiteral("mailto:editor@news.example")));
  // A 500 ms pause lets any repeated mail click arrive before the count is taken.
  test::waitUntil([] { return false; }, 500);
  const size_t mails = opened.size();
  // The file link answers with the invalid-link message, which then holds the
  // window; so it comes last.
  click("custom");
  click("file");
  test::waitUntil([] { return false; }, 1000);
  // Neither the custom scheme nor the file link is passed on, and the web view stays on the links
  // page.
  EXPECT_EQ(opened.size(), mails);
  EXPECT_EQ(pane.webView()->url(), server.url(QStringLiteral("/links")));
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

TEST_F(ArticlePaneTest, SiteRulesFirstThenTheEngine) {
  CustomReaderConfig rule;
  // The rule applies to the loopback host and cuts the page between the article tags.
  rule.domain = QStringLiteral("127.0.0.1");
  rule.contentStart = QStringLiteral("<article>");
  rule.contentEnd = QStringLiteral("</article>");
  CustomReaderRules::shared().setConfigs({rule});
  server.setReply(
      QStringLiteral("/plain"),
      {200, {{"Content-Type", "text/html"}}, QByteArray(kStoryPage).replace("article>", "section>")});

  // The rule cuts the page: stored as the site rules' code.
  Item* cut = makeItem(QStringLiteral("<p>Feed</p>"), 21, server.url(QStringLiteral("/story")).toString());
  pane.showItem(cut);
  ASSERT_TRUE(test::waitUntil([&] { return !stored.empty(); }, 60000));
  // The story page contains the tags, so the cut text is stored under code 21 and starts exactly
  // at the article start tag.
  EXPECT_EQ(stored.back().engine, 21);
  EXPECT_TRUE(stored.back().reader->startsWith(QLatin1String("<article><h1>The quiet harbour</h1>")));

  // The rule finds nothing: the Readability engine takes over.
  stored.clear();
  // The /plain page has section tags instead, so the rule finds nothing.
  Item* uncut = makeItem(QStringLiteral("<p>Feed</p>"), 21, server.url(QStringLiteral("/plain")).toString());
  pane.showItem(uncut);
  ASSERT_TRUE(test::waitUntil([&] { return !stored.empty(); }, 60000));
  // The engine is used next, and its result is stored under code 20.
  EXPECT_EQ(stored.back().engine, 20);
  EXPECT_TRUE(stored.back().reader->contains(QLatin1String("By noon the harbour is empty")));
  // The rules are shared, so they are emptied again for the other tests.
  CustomReaderRules::shared().setConfigs({});
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

// Clicks the element with that id in the pane's page, again until `done`:
// a page that has only just loaded may not take clicks yet.
template <typename Done>
void clickUntil(FeedDetailsViewController& pane, const QString& id, Done done,
                const std::function<QVariant(const QString&)>& evaluate) {
  // The retry stops as soon as done holds, after at most six clicks. An ASSERT here only leaves
  // this helper, and the caller's own checks then report the failure.
  for (int attempt = 0; attempt < 6 && !done(); ++attempt) {
    const QVariantList box =
        evaluate(QStringLiteral("(function(){var r = document.getElementById('%1')"
                                ".getBoundingClientRect(); return [r.left + 10, r.top + 10];})()")
                     .arg(id))
            .toList();
    ASSERT_EQ(box.size(), 2);
    QTest::mouseClick(pane.webView()->focusProxy(), Qt::LeftButton, {},
                      QPoint(box[0].toInt(), box[1].toInt()));
    test::waitUntil(done, 5000);
  }
}

TEST_F(ArticlePaneTest, ALinkFollowedInsideAnArticleRunsWithTheJavaScriptSetting) {
  server.setReply(QStringLiteral("/scripted"),
                  {200,
                   {{"Content-Type", "text/html"}},
                   "<html><body><p id=\"state\">Page as sent</p>"
                   "<script>document.getElementById('state').textContent = 'Page after its script';</script>"
                   "</body></html>"});
  const QString link = server.url(QStringLiteral("/scripted")).toString();
  for (const bool disabled : {true, false}) {
    SCOPED_TRACE(disabled ? "JavaScript off" : "JavaScript on");
    // The JavaScript setting is read when the followed page loads, so both values are tried on
    // otherwise equal items.
    UserDefaults::standard().setBool(disabled, QStringLiteral("webDisableJavaScript"));
    Item* item =
        makeItem(QStringLiteral("<p><a id=\"follow\" href=\"") + link +
                     QStringLiteral("\" style=\"display:block;width:400px;height:80px\">Read on</a></p>"),
                 1, server.url(QStringLiteral("/story")).toString());
    pane.showItem(item);
    ASSERT_TRUE(waitForText(QStringLiteral("Read on")));
    // The click must take the pane's own web view to the linked page, not send the link to the
    // browser.
    clickUntil(
        pane, QStringLiteral("follow"), [&] { return pane.webView() && pane.webView()->url() == QUrl(link); },
        [&](const QString& script) { return evaluate(script); });
    // With JavaScript off, the page's script does not run and its text stays as sent.
    ASSERT_TRUE(
        waitForText(disabled ? QStringLiteral("Page as sent") : QStringLiteral("Page after its script")));
    // A page followed from an article is shown under view code 300, and the pane then keeps no
    // article html.
    EXPECT_EQ(pane.currentViewModus(), 300);
    EXPECT_TRUE(pane.currentHtml().isEmpty());
  }
  UserDefaults::standard().removeObjectForKey(QStringLiteral("webDisableJavaScript"));
}

TEST_F(ArticlePaneTest, PagesBehindHttpAuthenticationGetTheStoredCredentialOnce) {
  // The only Authorization header accepted is Basic with the base64 of the stored user and
  // password.
  const QByteArray accepted = "Basic " + QByteArray("ann:harbour-secret").toBase64();
  auto guarded = [accepted](const char* realm) {
    // Without the accepted header, the handler answers 401 with a Basic challenge for the given
    // realm.
    return [accepted, realm](const test::LoopbackHttpRequest& request) -> test::LoopbackHttpReply {
      if (request.header("Authorization") == accepted)
        return {200, {{"Content-Type", "text/html"}}, "<html><body>Members only</body></html>"};
      return {
          401,
          {{"Content-Type", "text/html"}, {"WWW-Authenticate", QByteArray("Basic realm=\"") + realm + "\""}},
          "<html><body>Not for you</body></html>"};
    };
  };
  server.setHandler(QStringLiteral("/members"), guarded("Harbour"));
  // Another server: the engine offers a credential that worked to the rest of its server unasked.
  test::LoopbackHttpServer staffServer;
  staffServer.setHandler(QStringLiteral("/staff"), guarded("Staff"));
  std::vector<std::pair<QUrl, QString>> asked;
  ArticlePaneServices services;
  services.credentialFor = [&](const QUrl& page, const QString& realm) -> std::optional<HttpCredential> {
    asked.emplace_back(page, realm);
    // Credentials are given only for the loopback host; the Staff realm gets an outdated password.
    if (page.host() != QLatin1String("127.0.0.1")) return std::nullopt;
    if (realm == QLatin1String("Harbour")) return HttpCredential{"ann", "harbour-secret"};
    if (realm == QLatin1String("Staff")) return HttpCredential{"ann", "outdated"};
    return std::nullopt;
  };
  pane.setServices(services);

  pane.showItem(
      makeItem(QStringLiteral("<p>Feed</p>"), 310, server.url(QStringLiteral("/members")).toString()));
  ASSERT_TRUE(waitForText(QStringLiteral("Members only")));
  ASSERT_FALSE(asked.empty());
  // The first question for the members page names the realm from the server's challenge.
  EXPECT_EQ(asked.front().second, QStringLiteral("Harbour"));

  // A refused credential is not offered again.
  pane.showItem(
      makeItem(QStringLiteral("<p>Feed</p>"), 310, staffServer.url(QStringLiteral("/staff")).toString()));
  // At least two requests reach /staff, the first without a credential and a retry with the
  // refused one; a 1.5 s pause then lets any further retry arrive.
  ASSERT_TRUE(
      test::waitUntil([&] { return staffServer.requests(QStringLiteral("/staff")).size() >= 2; }, 30000));
  test::waitUntil([] { return false; }, 1500);
  int withCredential = 0;
  for (const auto& request : staffServer.requests(QStringLiteral("/staff")))
    if (request.hasHeader("Authorization")) ++withCredential;
  // Exactly one request carries a credential, so the refused one is not sent again.
  EXPECT_EQ(withCredential, 1) << "asked " << asked.size() << " of " << staffServer.requests().size();
}

TEST_F(ArticlePaneTest, TheLinkMenuSendsToLoggedInReadLaterServices) {
  std::vector<std::pair<QString, QUrl>> sent;
  auto destination = [&](const QString& title, std::optional<UploadFailure> error,
                         std::optional<QString> saved) {
    // The reply is called from a detached thread, as the network would call it. The destination's
    // title, error and saved text are copied into the thread.
    return ReadLaterDestination{title, QIcon(), [&sent, title, error, saved](const QUrl& link, auto reply) {
                                  sent.emplace_back(title, link);
                                  // Replies come from the network thread.
                                  std::thread([reply, error, saved] { reply(error, saved); }).detach();
                                }};
  };
  ArticlePaneServices services;
  services.readLaterDestinations = [&] {
    return std::vector<ReadLaterDestination>{
        destination(QStringLiteral("Pocket"), std::nullopt, QStringLiteral("The quiet harbour")),
        destination(QStringLiteral("Instapaper"), UploadFailure{QStringLiteral("The service is down")},
                    std::nullopt)};
  };
  pane.setServices(services);
  pane.showItem(makeItem(QStringLiteral("<p>Feed</p>"), 1, server.url(QStringLiteral("/story")).toString()));
  ASSERT_TRUE(waitForText(QStringLiteral("Feed")));
  ASSERT_TRUE(pane.webView()->extendLinkMenu);

  const QUrl link(QStringLiteral("https://news.example/story"));
  QMenu menu;
  pane.webView()->extendLinkMenu(&menu, link);
  QStringList titles;
  for (QAction* action : menu.actions()) titles << action->text();
  // The menu lists the two destinations in the reverse of the order the services returned them.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Send to Instapaper"), QStringLiteral("Send to Pocket")}));

  auto shownAlert = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return static_cast<QMessageBox*>(nullptr);
  };
  // The second action sends to the destination that succeeds, and the alert shows the saved title.
  menu.actions().at(1)->trigger();
  ASSERT_TRUE(test::waitUntil([&] { return shownAlert() != nullptr; }, 10000));
  EXPECT_EQ(sent.back(), std::make_pair(QStringLiteral("Pocket"), link));
  EXPECT_EQ(shownAlert()->text(), QStringLiteral("Successfully added to Pocket!"));
  EXPECT_EQ(shownAlert()->informativeText(),
            QStringLiteral("Article \"The quiet harbour\" has been saved to Pocket"));
  // The confirmation goes by itself.
  ASSERT_TRUE(test::waitUntil([&] { return shownAlert() == nullptr; }, 15000));

  menu.actions().at(0)->trigger();
  ASSERT_TRUE(test::waitUntil([&] { return shownAlert() != nullptr; }, 10000));
  EXPECT_EQ(shownAlert()->text(), QStringLiteral("Something went wrong"));
  EXPECT_EQ(shownAlert()->informativeText(), QStringLiteral("The service is down"));
  test::waitUntil([] { return false; }, 1500);
  // The failure alert is still open after a 1.5 s pause and waits for the user.
  EXPECT_NE(shownAlert(), nullptr) << "a failure stays until the user closes it";
}

TEST_F(ArticlePaneTest, AChangedViewOptionShowsTheArticleAgainAndTellsTheOpenSheet) {
  Item* item = makeItem(QStringLiteral("<p>Feed text of the quay</p>"), 1,
                        server.url(QStringLiteral("/story")).toString());
  Item* other =
      makeItem(QStringLiteral("<p>Another feed</p>"), 1, server.url(QStringLiteral("/story")).toString());
  pane.showItem(item);
  ASSERT_TRUE(waitForText(QStringLiteral("Feed text of the quay")));
  std::vector<std::pair<ObjectID, bool>> told;
  QObject::connect(&pane, &FeedDetailsViewController::viewOptionsChanged, &pane,
                   [&](const ObjectID& feed, bool overruled) { told.emplace_back(feed, overruled); });
  // A change posted for another feed's channel, as an ObjectID, must not reach the pane.
  NotificationCenter::defaultCenter().post(QStringLiteral("primaryViewChanged"),
                                           QVariant::fromValue(other->itemChannel()->objectID()));
  // As the options sheet posts it: the feed's address.
  NotificationCenter::defaultCenter().post(QStringLiteral("primaryViewChanged"),
                                           item->itemChannel()->objectID().uriString());
  ASSERT_TRUE(test::waitUntil([&] { return !told.empty(); }, 10000));
  // Only the second post tells the open sheet, with the shown feed's id and the pane's current
  // overruled state. The same article stays shown.
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(told.front().first, item->itemChannel()->objectID());
  EXPECT_EQ(told.front().second, pane.currentViewIsOverruled());
  EXPECT_EQ(pane.currentItem(), item);
}

TEST(VideoStreamWatcherTest, OnlyTheServicesMediaServersStartTheVideoView) {
  struct Case {
    const char* host;
    bool inPlace, videos, title, opens;
  };
  // Only a media host of the video service, or its bare domain, opens the video view, and only
  // when inPlace is false and videos and title are true. A host that merely starts with that
  // domain, and the service's web host, do not.
  for (const Case& c : {Case{"rr3---sn-4g5e6nzz.googlevideo.com", false, true, true, true},
                        Case{"googlevideo.com", false, true, true, true},
                        Case{"rr3---sn-4g5e6nzz.googlevideo.com", true, true, true, false},
                        Case{"rr3---sn-4g5e6nzz.googlevideo.com", false, false, true, false},
                        Case{"rr3---sn-4g5e6nzz.googlevideo.com", false, true, false, false},
                        Case{"googlevideo.com.evil.example", false, true, true, false},
                        Case{"www.youtube.com", false, true, true, false}}) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(VideoStreamWatcher::opensVideoView(QString::fromLatin1(c.host), c.inPlace, c.videos, c.title),
              c.opens);
  }
}

}  // namespace
}  // namespace tidewell
