/*
 * Runs the two page-extraction engines, Readability and Mercury, against a local HTTP server that
 * serves one fixed article page and a 301 redirect to it, then checks what each engine reports
 * through its completion callback. startEngine builds an engine with a URL, a guid and a callback
 * that writes into an Outcome, then starts it. Each test polls that Outcome until a result
 * appears. Outcome also counts callbacks, so tests can require exactly one callback after an
 * extraction and none after stop().
 */
#include <gtest/gtest.h>

#include <memory>

#include "reader/Mercury.h"
#include "reader/Readability.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

namespace tidewell {
namespace {

// A script in the head marks the root element with data-page-script, and the Readability test
// requires that this text never reaches the extracted content. The og:image meta is the lead image
// the Mercury test expects. The nav and footer sit outside the article, which holds three
// paragraphs of prose.
const QByteArray kArticlePage =
    "<!DOCTYPE html><html><head><title>Harbour</title>"
    "<meta property=\"og:image\" content=\"https://img.example/lead.jpg\">"
    "<script>document.documentElement.setAttribute('data-page-script', 'ran');</script></head><body>"
    "<nav><a href=\"/\">Home</a> <a href=\"/a\">A</a></nav>"
    "<article><h1>The quiet harbour</h1>"
    "<p>Boats come in at dawn, when the water is still and the gulls are asleep on the posts of the pier. "
    "The fishermen unload their catch onto the stone quay and the market opens soon after.</p>"
    "<p>By noon the harbour is empty again. Only the old ferry waits at its berth, painted a faded blue, "
    "its captain reading yesterday's paper in the wheelhouse while the tide turns.</p>"
    "<p>In the evening the lights of the village come on one by one, and the boats go out again into the "
    "dark, "
    "their engines a low hum that carries far across the water to the lighthouse on the point.</p>"
    "</article><footer>Contact</footer></body></html>";

// The engine callback writes into this struct. completions counts every call, so a repeated or
// late callback shows up as a number above one.
struct Outcome {
  std::optional<Reader::Result> result;
  int completions = 0;
};

template <typename Engine>
std::unique_ptr<Engine> startEngine(const QUrl& url, Outcome& outcome) {
  // The lambda holds outcome by reference, so the Outcome must outlive the engine. Each test
  // declares its Outcome before its engine so the engine is destroyed first.
  auto engine =
      std::make_unique<Engine>(url, QStringLiteral("guid-7"), [&outcome](const Reader::Result& result) {
        outcome.result = result;
        ++outcome.completions;
      });
  engine->start();
  return engine;
}

class ExtractionEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.setReply(QStringLiteral("/story"),
                    {200, {{"Content-Type", "text/html; charset=utf-8"}}, kArticlePage});
    // The 301 points at /story, so an engine started on /moved must follow the redirect to reach
    // the article.
    server.setReply(QStringLiteral("/moved"), {301, {{"Location", "/story"}}, {}});
  }
  test::LoopbackHttpServer server;
};

TEST_F(ExtractionEngineTest, ReadabilityExtractsWithThePagesScriptsOff) {
  Outcome outcome;
  auto engine = startEngine<Readability>(server.url(QStringLiteral("/moved")), outcome);
  // Extraction may load the whole page, so the wait allows up to 60000 ms. If it times out, the
  // ASSERT ends the test before result is dereferenced.
  ASSERT_TRUE(test::waitUntil([&] { return outcome.result.has_value(); }, 60000));
  // When there is no content, the failure message prints the engine's error description, or
  // nothing if no error was set.
  ASSERT_TRUE(outcome.result->content)
      << (outcome.result->error ? outcome.result->error->localizedDescription().toStdString() : "");
  EXPECT_TRUE(outcome.result->content->contains(QLatin1String("Boats come in at dawn")));
  EXPECT_FALSE(outcome.result->content->contains(QLatin1String("data-page-script")));
  EXPECT_EQ(outcome.result->guid, QStringLiteral("guid-7"));
  // A condition that is never true turns waitUntil into a plain 300 ms pause, which gives a second
  // callback time to arrive before completions is checked.
  test::waitUntil([] { return false; }, 300);
  EXPECT_EQ(outcome.completions, 1);
}

TEST_F(ExtractionEngineTest, MercuryExtractsContentAndLeadImage) {
  Outcome outcome;
  auto engine = startEngine<Mercury>(server.url(QStringLiteral("/story")), outcome);
  ASSERT_TRUE(test::waitUntil([&] { return outcome.result.has_value(); }, 60000));
  ASSERT_TRUE(outcome.result->content)
      << (outcome.result->error ? outcome.result->error->localizedDescription().toStdString() : "");
  EXPECT_TRUE(outcome.result->content->contains(QLatin1String("By noon the harbour is empty")));
  // value_or keeps the comparison defined when no lead image was found; the empty string then
  // fails the expectation.
  EXPECT_EQ(outcome.result->leadImage.value_or(QString()), QStringLiteral("https://img.example/lead.jpg"));
  EXPECT_EQ(outcome.completions, 1);
}

TEST_F(ExtractionEngineTest, UnreachableHostEndsWithAnError) {
  server.setReply(QStringLiteral("/never"), {200, {}, kArticlePage, 600000});
  // Port 9 (discard) has no listener on the test machines.
  Outcome refused;
  // Nothing listens on port 9, so the connection fails, yet the engine must still complete, with
  // an error and without content.
  auto engine = startEngine<Readability>(QUrl(QStringLiteral("http://127.0.0.1:9/story")), refused);
  ASSERT_TRUE(test::waitUntil([&] { return refused.result.has_value(); }, 60000));
  EXPECT_FALSE(refused.result->content);
  EXPECT_TRUE(refused.result->error);

  // Stopping a running extraction: no completion ever follows.
  Outcome stopped;
  auto slow = startEngine<Mercury>(server.url(QStringLiteral("/never")), stopped);
  // The first pause lets the Mercury load on /never begin before stop(). The second pause gives
  // any late callback time to arrive, so a count of 0 means none came.
  test::waitUntil([] { return false; }, 300);
  slow->stop();
  test::waitUntil([] { return false; }, 300);
  EXPECT_EQ(stopped.completions, 0);
}

}  // namespace
}  // namespace tidewell
