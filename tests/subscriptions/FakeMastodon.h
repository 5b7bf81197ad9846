/*
 * Runs a loopback TLS server whose account lookup replies with JSON for one fixed account.
 * Alongside it are a UrlSession that trusts the server's test certificate and a MastodonCommon
 * client pointed at that server. Members are built in declaration order, so the server exists
 * before home() reads its port for the client.
 */
#pragma once

#include "platform/net/UrlSession.h"
#include "sources/MastodonAccount.h"
#include "sources/MastodonCommon.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QJsonDocument>

namespace tidewell::test {

// A Mastodon server on loopback whose account lookup answers with one account,
// and a client configured with it as the user's server.
struct FakeMastodon {
  FakeMastodon() {
    MastodonAccount account;
    account.id = QStringLiteral("42");
    account.username = account.acct = QStringLiteral("dan");
    account.displayName = QStringLiteral("Dan");
    account.note = QStringLiteral("<p>Boats</p>");
    account.url = home() + QStringLiteral("/@dan");
    account.avatar = QStringLiteral("https://files.example/a.png");
    account.createdAt = QStringLiteral("2023-01-01T00:00:00.000Z");
    server.setReply("/api/v1/accounts/lookup",
                    {200, {{"Content-Type", "application/json"}}, QJsonDocument(account.toJson()).toJson()});
  }

  // Reads the bound port, so it is only meaningful once server has been constructed.
  QString home() const { return QStringLiteral("https://127.0.0.1:%1").arg(server.port()); }

  static UrlSessionConfiguration trusting() {
    UrlSessionConfiguration configuration = UrlSessionConfiguration::ephemeralConfiguration();
    configuration.additionalTrustedCertificates = {LoopbackHttpServer::testCertificate()};
    return configuration;
  }

  LoopbackHttpServer server{LoopbackHttpServer::Transport::Tls};
  UrlSession session{trusting()};
  // The callback completes at once with no value.
  MastodonCommon client{home(), session,
                        [](std::function<void(std::optional<QString>)> done) { done(std::nullopt); }};
};

}  // namespace tidewell::test
