/*
 * Builds the text the feed source viewer shows and stores it in a per-user temporary folder.
 * text() joins a redacted description of the HTTP response with the body decoded as text, write()
 * puts such bytes into a new uniquely named file, and removeOldFiles() deletes the .txt files left
 * there. All three take the folder from folder(), which depends only on the temporary path and the
 * user id, so they always agree on it.
 */
#include "sidebar/RawSourceFile.h"

#include "sidebar/SourceAddresses.h"

#include "platform/net/UrlResponse.h"
#include "platform/paths/Paths.h"
#include "store/AddressRedaction.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace tidewell::RawSourceFile {

namespace {

// Answers the UTF-8 decoding when it has no error. Otherwise it answers none if any byte is above
// 0x7f, and the Latin-1 decoding if none is. The Stateless flag keeps the decoder from carrying
// state between calls.
std::optional<QString> bodyText(const QByteArray& body) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(body);
  if (!utf8.hasError()) return text;
  for (const char byte : body)
    if (static_cast<unsigned char>(byte) > 0x7f) return std::nullopt;
  return QString::fromLatin1(body);
}

// The URL goes through redactedAddress and each header value through redactingAddresses. Header
// names and values are read as Latin-1.
QString description(const UrlResponse& response) {
  QString text = QStringLiteral("<HTTPURLResponse> { URL: %1 } { Status Code: %2, Headers {\n")
                     .arg(redactedAddress(response.url()))
                     .arg(response.statusCode());
  for (const auto& [name, value] : response.headerFields()) {
    // Cookies set by the server are the user's session, not the feed's source.
    if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) continue;
    text += QStringLiteral("    \"%1\" = %2;\n").arg(QString::fromLatin1(name), redactingAddresses(QString::fromLatin1(value)));
  }
  return text + QStringLiteral("} }");
}

}  // namespace

// The real user id keeps users of one machine apart, so uid 501 gives
// "<temp>/tidewell-raw-source-501".
QString folder() { return QDir::tempPath() + QStringLiteral("/tidewell-raw-source-") + QString::number(::getuid()); }

std::optional<QString> write(const QByteArray& text) {
  const QString path = folder();
  // Writes nothing unless the folder could be made with mode 0700 and isPrivateFolder accepts it.
  if (!Paths::ensureFolder(path, 0700) || !Paths::isPrivateFolder(path)) return std::nullopt;
  const QString file = path + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".txt");
  const QByteArray name = QFile::encodeName(file);
  // O_EXCL fails when the name already exists, and O_NOFOLLOW refuses a symbolic link as the last
  // component. O_CLOEXEC keeps the descriptor out of child processes, and the new file gets mode
  // 0600.
  const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return std::nullopt;
  qint64 written = 0;
  // write() may take fewer bytes than asked, so the loop goes on from the offset already written.
  // A result of 0 or -1 stops it. An empty text skips the loop and leaves an empty file.
  while (written < text.size()) {
    const ssize_t count = ::write(descriptor, text.constData() + written, size_t(text.size() - written));
    if (count <= 0) break;
    written += count;
  }
  const bool closed = ::close(descriptor) == 0;
  // A short write or a failed close removes the file, so no truncated file is left, and answers
  // none.
  if (written != text.size() || !closed) {
    ::unlink(name.constData());
    return std::nullopt;
  }
  return file;
}

void removeOldFiles() {
  const QString path = folder();
  // Never creates the folder. Only regular and hidden .txt files go, and subfolders stay.
  if (!QFileInfo::exists(path) || !Paths::isPrivateFolder(path)) return;
  QDir directory(path);
  for (const QString& name : directory.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden))
    directory.remove(name);
}

QString text(const QUrl& requestAddress, bool reddit, const UrlResponse& response, const QByteArray& body) {
  QString result = description(response);
  // With the `reddit` flag, SourceAddresses rewrites the description for the request address. A
  // body that parses as JSON is shown indented and returned at once. A body that does not parse
  // falls through to the plain path.
  if (reddit) {
    result = SourceAddresses::redditDescriptionInFeedForm(result, requestAddress.toString());
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (!json.isNull()) {
      if (const auto pretty = bodyText(json.toJson(QJsonDocument::Indented)))
        return result + QStringLiteral("\n\n") + *pretty;
    }
  }
  // An empty body, or one bodyText rejects, leaves the description alone.
  if (const auto plain = bodyText(body); plain && !body.isEmpty()) result += QStringLiteral("\n\n") + *plain;
  return result;
}

}  // namespace tidewell::RawSourceFile
