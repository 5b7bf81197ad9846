// What the user reads when a PostgreSQL server cannot be used, against real
// servers: the throw-away one on loopback, and one of this test's own on an
// address of this machine off the loopback interface, where the client checks
// TLS as it does for any server away from the machine.
#include "platform/clouddb/PostgresConnection.h"
#include "tests/platform/clouddb/CloudTestServer.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace tidewell {
namespace {

// An IPv4 address of this machine that is not on the loopback interface.
QString addressOffLoopback() {
  // The list from getifaddrs must be freed with freeifaddrs. The loop stops at the first IPv4
  // address that is neither 127.x nor link-local 169.254.x, and an empty string means there is
  // none.
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return {};
  QString found;
  for (ifaddrs* entry = interfaces; entry && found.isEmpty(); entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    const QString candidate = QString::fromLatin1(text);
    if (!candidate.startsWith(u"127.") && !candidate.startsWith(u"169.254.")) found = candidate;
  }
  freeifaddrs(interfaces);
  return found;
}

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
  QProcess process;
  // Standard output and error are merged, so a failure message shows both.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  const bool ended = process.waitForFinished(120000);
  if (output) *output = QString::fromLocal8Bit(process.readAll());
  // Success needs a normal end within 120 seconds and exit code 0. The output is filled in even
  // when the program fails.
  return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The server programs run as "nobody" when the tests run as root, as the server refuses root.
bool runAsServer(const QString& program, const QStringList& arguments, QString* output = nullptr) {
  // runuser -u nobody -- runs the program as that user when the test runs as root.
  if (getuid() != 0) return run(program, arguments, output);
  return run(
      QStringLiteral("runuser"),
      QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program} + arguments,
      output);
}

// The test's own server: a certificate for its address, signed by an authority of
// the test's own, which no system trusts.
class OwnServer {
 public:
  ~OwnServer() {
    // An immediate stop keeps the test's server from outliving the test.
    if (running_) runAsServer(bin("pg_ctl"), {"-D", data(), "-m", "immediate", "-w", "stop"});
  }

  // Whether the machine has an address off the loopback interface to run it on.
  bool hasAddress() const { return !host_.isEmpty(); }

  bool prepare(QString& failure) {
    if (!folder_.isValid()) return fail(failure, "no temporary folder");
    // Mode 0755 lets "nobody" reach the files below the folder when the tests run as root.
    QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
    host_ = addressOffLoopback();
    if (host_.isEmpty()) return fail(failure, "this machine has no address off the loopback interface");
    QString output;
    const QString ca = folder_.filePath("ca"), server = folder_.filePath("server");
    if (!run("openssl",
             {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
              "/CN=Tidewell Test Authority", "-keyout", ca + ".key", "-out", ca + ".crt"},
             &output) ||
        !run("openssl",
             {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host_, "-keyout", server + ".key",
              "-out", server + ".csr"},
             &output))
      return fail(failure, "openssl could not make the certificates: " + output);
    QFile extensions(folder_.filePath("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) return fail(failure, "cannot write server.ext");
    // Under verify-full the client matches the server's address against this IP entry, so the
    // certificate is issued for host_.
    extensions.write("subjectAltName=IP:" + host_.toLatin1() + "\n");
    extensions.close();
    if (!run("openssl",
             {"x509", "-req", "-in", server + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
              "-CAcreateserial", "-days", "2", "-extfile", extensions.fileName(), "-out", server + ".crt"},
             &output))
      return fail(failure, "openssl could not sign the server's certificate: " + output);
    QDir().mkpath(data());
    QDir().mkpath(folder_.filePath("socket"));
    // As root, the server runs as nobody, so its data, socket folder, key and certificate are
    // handed to that user.
    if (getuid() == 0 &&
        !run("chown", {"-R", "nobody", data(), folder_.filePath("socket"), server + ".key", server + ".crt"}))
      return fail(failure, "cannot hand the server's files to nobody");
    if (!runAsServer(bin("initdb"),
                     {"-D", data(), "-U", "tidewell", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8"},
                     &output))
      return fail(failure, "initdb failed: " + output);
    QFile access(data() + "/pg_hba.conf");
    if (!access.open(QIODevice::Append)) return fail(failure, "cannot write pg_hba.conf");
    // This trust line lets any IPv4 client in without a password, so connections here can fail
    // only on encryption or certificates.
    access.write("host all all 0.0.0.0/0 trust\n");
    return true;
  }

  // Starts the server, or starts it again, with TLS or without.
  bool start(bool tls, QString& failure) {
    if (running_) runAsServer(bin("pg_ctl"), {"-D", data(), "-m", "immediate", "-w", "stop"});
    // Listening on a port the system picks and closing it at once gives a port that was free a
    // moment ago.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    port_ = probe.serverPort();
    probe.close();
    // -h puts the server on the off-loopback address, and -k puts its socket in the test's folder.
    // The ssl setting chooses whether it offers TLS at all.
    QString options = QStringLiteral("-h %1 -p %2 -k %3 -c fsync=off -c ssl=%4")
                          .arg(host_)
                          .arg(port_)
                          .arg(folder_.filePath("socket"), tls ? "on" : "off");
    if (tls)
      options += QStringLiteral(" -c ssl_cert_file=%1 -c ssl_key_file=%2")
                     .arg(folder_.filePath("server.crt"), folder_.filePath("server.key"));
    QString output;
    running_ = runAsServer(
        bin("pg_ctl"), {"-D", data(), "-l", data() + "/server.log", "-w", "-o", options, "start"}, &output);
    if (!running_) return fail(failure, "the server did not start: " + output);
    return true;
  }

  // No password is set. The database and the user tidewell are the ones initdb made with -U.
  PostgresServerAddress address() const {
    PostgresServerAddress address;
    address.host = host_;
    address.port = port_;
    address.database = QStringLiteral("postgres");
    address.user = QStringLiteral("tidewell");
    return address;
  }
  QString authority() const { return folder_.filePath("ca.crt"); }
  QString folder() const { return folder_.path(); }

 private:
  static bool fail(QString& failure, const QString& text) {
    failure = text;
    return false;
  }
  static QString bin(const char* program) {
    return qEnvironmentVariable("TIDEWELL_TEST_PG_BINDIR") + u'/' + QLatin1String(program);
  }
  QString data() const { return folder_.filePath("data"); }

  // Not below the test's home, which only its own user may enter.
  QTemporaryDir folder_{QStringLiteral("/tmp/tidewell-tls-XXXXXX")};
  QString host_;
  int port_ = 0;
  bool running_ = false;
};

// Sets an environment variable for the life of a test, as the user's session would.
class ScopedEnvironment {
 public:
  // The old value and whether the variable was set are kept, so the destructor can restore the
  // value or unset it.
  ScopedEnvironment(const char* name, const QString& value)
      : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value.toLocal8Bit());
  }
  ~ScopedEnvironment() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  QByteArray old_;
  bool had_;
};

struct Attempt {
  // An empty failure means the connection was made.
  std::optional<PostgresConnection::ConnectFailure> failure;  // none: connected
  QString text;
};

Attempt connectTo(const PostgresServerAddress& address) {
  // failure starts as Unreachable and holds whatever connect left in it when it throws. A
  // connection that was made is dropped at once.
  PostgresConnection::ConnectFailure failure = PostgresConnection::ConnectFailure::Unreachable;
  try {
    PostgresConnection::connect(address, &failure);
    return {};
  } catch (const CloudError& error) {
    return {failure, error.localizedDescription()};
  }
}

// One sentence: no line of the client's own, no hint repeated, an end.
void expectOneSentence(const QString& text) {
  // These checks reject a second line, a tab, a missing full stop, and the client library's own
  // "connection to server at" phrasing.
  EXPECT_FALSE(text.contains(u'\n')) << text.toStdString();
  EXPECT_FALSE(text.contains(u'\t')) << text.toStdString();
  EXPECT_TRUE(text.endsWith(u'.')) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("connection to server at"))) << text.toStdString();
}

TEST(PostgresConnectionTest, AServerThatCannotBeUsedIsToldInOneSentence) {
  const std::optional<PostgresServerAddress> server = test::cloudTestServer();
  if (!server) {
    if (!test::postgresServerProgramsInstalled()) GTEST_SKIP() << test::kNoTestServer;
    FAIL() << test::kTestServerNotStarted;
  }
  // Listening and closing at once yields a local port on which nothing listens afterwards.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  const int closedPort = probe.serverPort();
  probe.close();

  using Failure = PostgresConnection::ConnectFailure;
  const struct {
    const char* situation;
    std::function<void(PostgresServerAddress&)> change;
    Failure failure;
    const char* says;
  } cases[] = {
      {"a port where nothing listens", [&](auto& a) { a.port = closedPort; }, Failure::Unreachable,
       "Nothing answers on port"},
      {"a wrong password", [](auto& a) { a.password = QStringLiteral("guessed"); }, Failure::LoginRefused,
       "refused the login"},
      {"a database that is not there", [](auto& a) { a.database = QStringLiteral("no_such_database"); },
       Failure::NoSuchDatabase, "has no database “no_such_database”"},
      {"a name no server has", [](auto& a) { a.host = QStringLiteral("no-such-host.invalid"); },
       Failure::Unreachable, "No server is known by the name"},
  };
  // Each row changes one field of the working address, so that field alone decides the failure
  // kind and the wording.
  for (const auto& row : cases) {
    PostgresServerAddress address = *server;
    row.change(address);
    const Attempt attempt = connectTo(address);
    ASSERT_TRUE(attempt.failure) << row.situation;
    EXPECT_EQ(*attempt.failure, row.failure) << row.situation << ": " << attempt.text.toStdString();
    EXPECT_TRUE(attempt.text.contains(QString::fromUtf8(row.says)))
        << row.situation << ": " << attempt.text.toStdString();
    expectOneSentence(attempt.text);
  }
}

class PostgresTlsTest : public ::testing::Test {
 protected:
  // One server for the cases, started again with or without TLS by each.
  static void SetUpTestSuite() {
    // Without the bin folder no server is made, and SetUp then skips or fails each test.
    if (qEnvironmentVariable("TIDEWELL_TEST_PG_BINDIR").isEmpty()) return;
    server_ = std::make_unique<OwnServer>();
    prepared_ = server_->prepare(failure_);
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) {
      if (!test::postgresServerProgramsInstalled()) GTEST_SKIP() << test::kNoTestServer;
      FAIL() << test::kTestServerNotStarted;
    }
    // A machine without an off-loopback address skips the test. Failing to prepare on a machine
    // that has one is a failure.
    if (!server_->hasAddress()) GTEST_SKIP() << "This machine has no address off the loopback interface.";
    ASSERT_TRUE(prepared_) << failure_.toStdString();
  }

  static inline std::unique_ptr<OwnServer> server_;
  static inline bool prepared_ = false;
  static inline QString failure_;
};

TEST_F(PostgresTlsTest, AServerWithoutEncryptionIsToldSoAndGetsNothing) {
  QString failure;
  // Without TLS the connection must fail as NoEncryption, and the message must not speak of
  // certificates.
  ASSERT_TRUE(server_->start(false, failure)) << failure.toStdString();
  const Attempt attempt = connectTo(server_->address());
  ASSERT_TRUE(attempt.failure) << "connected without encryption";
  EXPECT_EQ(*attempt.failure, PostgresConnection::ConnectFailure::NoEncryption) << attempt.text.toStdString();
  EXPECT_TRUE(attempt.text.contains(QStringLiteral("offers no encryption"))) << attempt.text.toStdString();
  EXPECT_FALSE(attempt.text.contains(QStringLiteral("certificate"))) << attempt.text.toStdString();
  expectOneSentence(attempt.text);
}

TEST_F(PostgresTlsTest, TheSystemsAuthoritiesAreTrustedUnlessTheUserGaveTheirOwn) {
  QString failure;
  ASSERT_TRUE(server_->start(true, failure)) << failure.toStdString();
  // A home without the client's folder: the user has given no authority.
  const ScopedEnvironment home("HOME", server_->folder() + QStringLiteral("/home"));
  const ScopedEnvironment noOwn("PGSSLROOTCERT", QString());
  QDir().mkpath(server_->folder() + QStringLiteral("/home"));

  // The system's bundle, as a distribution ships it: the test's authority is not in it.
  QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
  // An unreadable system bundle gives an empty array, and the test goes on with that.
  const QByteArray distribution = system.open(QIODevice::ReadOnly) ? system.readAll() : QByteArray();
  QFile authority(server_->authority());
  ASSERT_TRUE(authority.open(QIODevice::ReadOnly));
  const QByteArray testAuthority = authority.readAll();
  // Writes the contents into the test's folder and gives the file's path for SSL_CERT_FILE.
  const auto bundle = [&](const QString& name, const QByteArray& contents) {
    QFile file(server_->folder() + u'/' + name);
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    return file.fileName();
  };
  {
    // A bundle without the test's authority must make the certificate untrusted.
    const ScopedEnvironment systemBundle("SSL_CERT_FILE",
                                         bundle(QStringLiteral("without.pem"), distribution));
    const Attempt attempt = connectTo(server_->address());
    ASSERT_TRUE(attempt.failure) << "a certificate of an unknown authority was taken";
    EXPECT_EQ(*attempt.failure, PostgresConnection::ConnectFailure::CertificateNotTrusted);
    EXPECT_TRUE(attempt.text.contains(QStringLiteral("not signed by an authority this computer trusts")))
        << attempt.text.toStdString();
    expectOneSentence(attempt.text);
  }
  {
    // With the test's authority added to the system bundle, the connection must succeed.
    const ScopedEnvironment systemBundle("SSL_CERT_FILE",
                                         bundle(QStringLiteral("with.pem"), distribution + testAuthority));
    const Attempt attempt = connectTo(server_->address());
    EXPECT_FALSE(attempt.failure) << "the system's authorities were not trusted: "
                                  << attempt.text.toStdString();
    // The user's own authorities, where the client looks for them, replace the system's.
    QDir().mkpath(server_->folder() + QStringLiteral("/home/.postgresql"));
    // root.crt holds only the distribution bundle, which lacks the test's authority. The
    // connection must fail even though SSL_CERT_FILE still carries that authority.
    QFile own(server_->folder() + QStringLiteral("/home/.postgresql/root.crt"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write(distribution);
    own.close();
    const Attempt withOwn = connectTo(server_->address());
    EXPECT_EQ(withOwn.failure, PostgresConnection::ConnectFailure::CertificateNotTrusted)
        << withOwn.text.toStdString();
  }
}

}  // namespace
}  // namespace tidewell
