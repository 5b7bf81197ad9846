/*
 * Checks that refreshing the remote configuration downloads property-list documents over TLS from
 * a loopback server, and applies only well-formed answers. The fixture writes a server-settings
 * file that points at the server's run-time port and carries a credential. Each test sets canned
 * replies per path and calls refresh(), which blocks until the completion callback fires. It then
 * inspects the process-wide StorageCommon values and the requests the server recorded. The
 * destructor restores every shared value a refresh can set, so one test's answers never leak into
 * the next.
 */
#include "platform/defaults/PropertyList.h"
#include "platform/net/UrlSession.h"
#include "platform/paths/Paths.h"
#include "store/CustomReaderRules.h"
#include "store/RemoteConfiguration.h"
#include "store/ViewState.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace tidewell::test {
namespace {

using Transport = LoopbackHttpServer::Transport;

// Written verbatim into the settings file and expected back verbatim after "Basic " in the
// Authorization header, so the client must pass it through unchanged.
const QString kCredential = QStringLiteral("dGYsaCIvOjFyZ6HogV==");

// Serialises any QVariant tree to XML property-list bytes, so server replies and the settings file
// share one encoding.
QByteArray plist(const QVariant& root) {
  return PropertyList::writeXml(root);
}

// A rule with every key present; tests delete one key from a copy to build an incomplete rule.
QVariantMap rule(const QString& domain) {
  return {{"domain", domain},
          {"agent", "Agent"},
          {"contentStart", "<article>"},
          {"contentEnd", "</article>"},
          {"contentGarbage", QVariantList{}},
          {"posterStart", "<img src=\""},
          {"posterEnd", "\""}};
}

class RemoteConfigurationTest : public ::testing::Test {
 protected:
  RemoteConfigurationTest() {
    UrlSessionConfiguration configuration = UrlSessionConfiguration::ephemeralConfiguration();
    // The session must trust the loopback server's test certificate, or every TLS request would
    // fail and no case could tell a rejected answer from a failed connection.
    configuration.additionalTrustedCertificates = {LoopbackHttpServer::testCertificate()};
    session = std::make_unique<UrlSession>(configuration);
    // Captured before any refresh, so each table row and the destructor can put the built-in
    // agents back.
    builtInUserAgent = StorageCommon::userAgent();
    builtInWebAgent = StorageCommon::webAgent();
    // Members are constructed before this body runs, so the server already has its port when the
    // settings file is written.
    writeConfiguration(QVariantMap{{"host", QStringLiteral("127.0.0.1:%1").arg(server.port())},
                                   {"credential", kCredential}});
  }

  // Resets agents, host list, domains and rules, and removes the settings file, because these live
  // in process-wide state that would otherwise survive into later tests.
  ~RemoteConfigurationTest() override {
    StorageCommon::setUserAgent(builtInUserAgent);
    StorageCommon::setWebAgent(builtInWebAgent);
    StorageCommon::setCustomReaderFinalHosts({});
    StorageCommon::setCustomReaderDomains({});
    CustomReaderRules::shared().setConfigs({});
    QFile::remove(RemoteConfigurationServer::filePath());
  }

  // ASSERT_* inside a void helper returns only from the helper, so a failed write is reported but
  // the calling test keeps running.
  static void writeConfiguration(const QVariant& root) {
    ASSERT_TRUE(Paths::ensureFolder(Paths::config()));
    QFile file(RemoteConfigurationServer::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(plist(root));
  }

  void refresh() {
    // Atomic because the completion may run on another thread while waitUntil polls this flag.
    std::atomic<bool> done = false;
    StorageCommon::refreshRemoteConfiguration(*session, [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  }

  // Declared before `session`, so it exists (and has a port) before the constructor body uses it.
  LoopbackHttpServer server{Transport::Tls};
  std::unique_ptr<UrlSession> session;
  QString builtInUserAgent;
  QString builtInWebAgent;
};

TEST_F(RemoteConfigurationTest, AgentsAreReplacedOnlyByAWellFormedAnswer) {
  const QVariantMap agents{{"userAgent", "Tidewell/3.0"}, {"webAgent", "Safari/17"}};
  const struct {
    const char* name;
    LoopbackHttpReply reply;
    bool replaced;
  } cases[] = {
      {"200 with both agents", {200, {}, plist(agents)}, true},
      {"304", {304, {}, {}}, false},
      {"500", {500, {}, plist(agents)}, false},
      {"no webAgent", {200, {}, plist(QVariantMap{{"userAgent", "Tidewell/3.0"}})}, false},
      {"webAgent not a text",
       {200, {}, plist(QVariantMap{{"userAgent", "Tidewell/3.0"}, {"webAgent", 7}})},
       false},
      {"root is an array", {200, {}, plist(QVariantList{"Tidewell/3.0", "Safari/17"})}, false},
      {"not a property list", {200, {}, "<html>maintenance</html>"}, false},
      {"line break in an agent",
       {200,
        {},
        plist(QVariantMap{{"userAgent", "Tidewell/3.0\r\nX-Injected: 1"}, {"webAgent", "Safari/17"}})},
       false},
  };
  // Each row first restores the built-in agents, so a value replaced by an earlier row cannot hide
  // a row that must leave the agents untouched.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    StorageCommon::setUserAgent(builtInUserAgent);
    StorageCommon::setWebAgent(builtInWebAgent);
    server.setReply(QStringLiteral("/data/StorageCommonConfig.plist"), row.reply);
    refresh();
    EXPECT_EQ(StorageCommon::userAgent(), row.replaced ? QStringLiteral("Tidewell/3.0") : builtInUserAgent);
    EXPECT_EQ(StorageCommon::webAgent(), row.replaced ? QStringLiteral("Safari/17") : builtInWebAgent);
  }

  // One request per row, rejected answers included, shows that rejection happens after the
  // download; only the first request's method and header are checked.
  const auto requests = server.requests(QStringLiteral("/data/StorageCommonConfig.plist"));
  ASSERT_EQ(requests.size(), qsizetype(std::size(cases)));
  EXPECT_EQ(requests.front().method, "GET");
  EXPECT_EQ(requests.front().header("Authorization"), "Basic " + kCredential.toUtf8());
}

// The host list and the rule list are fetched from separate paths and stored separately; rule
// domains feed the domain list.
TEST_F(RemoteConfigurationTest, HostListAndSiteRulesComeFromTheirDocuments) {
  server.setReply(QStringLiteral("/data/CustomReaderFinal.plist"),
                  {200, {}, plist(QVariantList{"news.example", "blog.example"})});
  server.setReply(QStringLiteral("/data/CustomReaderConfig.plist"),
                  {200, {}, plist(QVariantList{rule("a.example"), rule("b.example")})});
  refresh();
  EXPECT_EQ(StorageCommon::customReaderFinalHosts(), QStringList({"news.example", "blog.example"}));
  EXPECT_EQ(StorageCommon::customReaderDomains(), QStringList({"a.example", "b.example"}));
  ASSERT_EQ(CustomReaderRules::shared().configs().size(), 2u);

  // Rules in hand: no rule download, their domains are added again. A host
  // list of the wrong shape, and a rule list with an incomplete rule, change nothing.
  server.setReply(QStringLiteral("/data/CustomReaderFinal.plist"), {200, {}, plist(QVariantMap{{"x", "y"}})});
  refresh();
  // Across two refreshes the rule document is fetched once, because rules already held suppress
  // the download.
  EXPECT_EQ(server.requests(QStringLiteral("/data/CustomReaderConfig.plist")).size(), 1);
  EXPECT_EQ(StorageCommon::customReaderFinalHosts(), QStringList({"news.example", "blog.example"}));
  // Domains are appended, not replaced, so the second refresh yields each domain twice.
  EXPECT_EQ(StorageCommon::customReaderDomains(),
            QStringList({"a.example", "b.example", "a.example", "b.example"}));

  // Emptying the rules makes the next refresh download the rule document again.
  CustomReaderRules::shared().setConfigs({});
  QVariantMap incomplete = rule("c.example");
  incomplete.remove("posterEnd");
  server.setReply(QStringLiteral("/data/CustomReaderConfig.plist"),
                  {200, {}, plist(QVariantList{rule("d.example"), incomplete})});
  refresh();
  // One incomplete rule rejects the whole list, so even the complete d.example rule is not kept.
  EXPECT_TRUE(CustomReaderRules::shared().isEmpty());
}

// Rows in order: no file, no credential, a path after the port, user info before the host, a line
// break in the credential, and an array root instead of a dictionary.
TEST_F(RemoteConfigurationTest, WithoutAUsableServerSettingNothingIsRequested) {
  const QVariant configurations[] = {
      QVariant(),  // no file
      QVariantMap{{"host", QStringLiteral("127.0.0.1:%1").arg(server.port())}},
      QVariantMap{{"host", QStringLiteral("127.0.0.1:%1/data").arg(server.port())},
                  {"credential", kCredential}},
      QVariantMap{{"host", QStringLiteral("user@127.0.0.1:%1").arg(server.port())},
                  {"credential", kCredential}},
      QVariantMap{{"host", QStringLiteral("127.0.0.1:%1").arg(server.port())}, {"credential", "a\r\nb"}},
      QVariantList{"127.0.0.1", kCredential},
  };
  for (const QVariant& configuration : configurations) {
    // Removed each pass so the "no file" row, and any row that writes nothing, never reads the
    // previous row's settings.
    QFile::remove(RemoteConfigurationServer::filePath());
    if (configuration.isValid()) writeConfiguration(configuration);
    refresh();
    // An unusable setting leaves no authorization value at all.
    EXPECT_FALSE(AllCommon::authorizationValue());
  }
  // Beyond the empty authorization, no request of any path reached the server, and the agents kept
  // their built-in values.
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(StorageCommon::userAgent(), builtInUserAgent);
}

}  // namespace
}  // namespace tidewell::test
