/*
 * Checks that removing browsing data from the live-pages profile clears what a site stored and
 * makes the program let go of its open pages. A LivePage wraps a page in that profile that is
 * registered with WebProfiles and deleted on pagesEnding. The test first has a loopback-served
 * page set a cookie, localStorage and an IndexedDB database, then closes it. With one test page
 * and a tweet popup still open, it runs removeBrowsingData inside a QEventLoop. It then expects
 * exactly one answer with no failure, the storage folders removed, and a fresh page at the same
 * storage path finding nothing.
 */
#include "platform/web/WebProfileEvents.h"
#include "platform/web/WebProfiles.h"
#include "reader/TwitterTweetController.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace tidewell::test {
namespace {

constexpr int kPatience = 60000;

// A live page as the program's owners hold one: registered, and deleted when
// the profiles end.
class LivePage {
 public:
  // Parenting to the profile, tracking, and deleteLater on pagesEnding make the page end with the
  // profile, as the program's own pages do.
  LivePage() : page_(new QWebEnginePage(WebProfiles::livePages())) {
    WebProfiles::track(page_);
    QObject::connect(&WebProfiles::events(), &WebProfileEvents::pagesEnding, page_, &QObject::deleteLater);
  }
  // If pagesEnding already deleted the page, the QPointer is null and this delete does nothing.
  ~LivePage() { delete page_.data(); }

  bool load(const QUrl& url) {
    bool finished = false;
    bool ok = false;
    const auto connection = QObject::connect(page_, &QWebEnginePage::loadFinished, [&](bool result) {
      finished = true;
      ok = result;
    });
    page_->load(url);
    // Fails if kPatience milliseconds pass first or loadFinished reports false; the connection is
    // dropped so later loads don't write to these locals.
    const bool loaded = waitUntil([&] { return finished; }, kPatience) && ok;
    QObject::disconnect(connection);
    return loaded;
  }

  // The value of a script that may end in a promise.
  QVariant evaluate(const QString& script) {
    // Each call gets its own property, e.g. __answer1 then __answer2, so an earlier script's late
    // answer isn't read as this one's.
    const QString key = QStringLiteral("__answer%1").arg(++scripts_);
    // The async wrapper allows await and return; undefined becomes JSON null, so a finished script
    // always leaves a non-null string.
    page_->runJavaScript(QStringLiteral("Promise.resolve((async () => { %1 })()).then(v => { window.%2 = "
                                        "JSON.stringify(v === undefined ? null : v); })")
                             .arg(script, key));
    // Answers may come after the wait has ended.
    auto answer = std::make_shared<QVariant>();
    // Polls the property until a non-null value arrives; the shared_ptr keeps the slot alive for
    // callbacks landing after evaluate returns.
    waitUntil(
        [&] {
          page_->runJavaScript(QStringLiteral("window.%1").arg(key),
                               [answer](const QVariant& value) { *answer = value; });
          return answer->isValid() && !answer->isNull();
        },
        kPatience);
    return *answer;
  }

  QWebEnginePage* page() const { return page_; }

 private:
  QPointer<QWebEnginePage> page_;
  int scripts_ = 0;
};

const QString kStoreEverything = QStringLiteral(
    "localStorage.setItem('tide', 'high');"
    "await new Promise((resolve, reject) => {"
    "  const request = indexedDB.open('harbour', 1);"
    "  request.onupgradeneeded = () => request.result.createObjectStore('boats');"
    "  request.onsuccess = () => { request.result.close(); resolve(); };"
    "  request.onerror = () => reject(request.error);"
    "});"
    "return 'stored';");

const QString kWhatIsKept = QStringLiteral(
    "const databases = (await indexedDB.databases()).map(d => d.name).join(',');"
    "return [localStorage.getItem('tide'), databases, document.cookie].join('|');");

TEST(BrowsingDataRemoval, LivePagesForgetWhatSitesStoredAndTheirOwnersLetGo) {
  LoopbackHttpServer server;
  server.setReply("/visit",
                  {200,
                   {{"Content-Type", "text/html"}, {"Set-Cookie", "mooring=7; Max-Age=3600; Path=/"}},
                   "<html><body>Visit</body></html>"});
  server.setReply("/again", {200, {{"Content-Type", "text/html"}}, "<html><body>Again</body></html>"});
  const QString folder = WebProfiles::livePages()->persistentStoragePath();

  {
    LivePage visit;
    ASSERT_TRUE(visit.load(server.url("/visit")));
    // Answers come back JSON-encoded, hence the quotes.
    ASSERT_EQ(visit.evaluate(kStoreEverything).toString(), QStringLiteral("\"stored\""));
    ASSERT_EQ(visit.evaluate(kWhatIsKept).toString(), QStringLiteral("\"high|harbour|mooring=7\""));
  }

  // Pages still open when the question is answered: a page of this test's own,
  // and a popup of the program.
  auto kept = std::make_unique<LivePage>();
  ASSERT_TRUE(kept->load(server.url("/again")));
  QPointer<TwitterTweetController> popup = new TwitterTweetController(server.url("/again"));
  popup->show();

  // The owners let go of their pages later (deleteLater), which only an event
  // loop of the program's own kind carries out.
  int answers = 0;
  std::optional<QString> failure = QStringLiteral("not answered");
  QEventLoop loop;
  // If no answer comes, the loop still ends, leaving answers at 0.
  QTimer::singleShot(kLongWaitMs, &loop, &QEventLoop::quit);
  WebProfiles::removeBrowsingData([&](std::optional<QString> result) {
    ++answers;
    failure = result;
    loop.quit();
  });
  // Running this loop lets the deleteLater calls from pagesEnding take effect.
  loop.exec();
  ASSERT_EQ(answers, 1);
  EXPECT_FALSE(failure) << failure->toStdString();
  EXPECT_TRUE(popup.isNull() || !popup->isVisible());
  EXPECT_FALSE(kept->page()) << "the profile ended with its pages";
  EXPECT_FALSE(QDir(folder + QStringLiteral("/Local Storage")).exists());
  EXPECT_FALSE(QDir(folder + QStringLiteral("/IndexedDB")).exists());

  LivePage after;
  EXPECT_EQ(after.page()->profile()->persistentStoragePath(), folder);
  ASSERT_TRUE(after.load(server.url("/again")));
  // Three empty fields: no localStorage item, no database, no cookie.
  EXPECT_EQ(after.evaluate(kWhatIsKept).toString(), QStringLiteral("\"||\""));
  EXPECT_EQ(answers, 1) << "told once";
}

}  // namespace
}  // namespace tidewell::test
