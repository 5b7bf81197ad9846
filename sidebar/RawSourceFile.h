#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

class UrlResponse;

// The text file of the feed source viewer. Feed bodies and response headers
// may be private, so the files live in a folder of the user's own (0700), each
// created exclusively and readable by the user only (0600); the folder is
// emptied at launch.
namespace RawSourceFile {

// The folder below the temporary folder; made on demand.
QString folder();

// Writes a new "<uuid>.txt" and returns its path; none when the folder is not
// the user's own or the file cannot be written whole.
std::optional<QString> write(const QByteArray& text);

// Removes the files of earlier runs.
void removeOldFiles();

// The viewer's text: the response's description (its address without
// credentials), then two line feeds and the body. A Reddit request shows the
// feed's own address and its JSON pretty-printed.
QString text(const QUrl& requestAddress, bool reddit, const UrlResponse& response, const QByteArray& body);

}  // namespace RawSourceFile

}  // namespace tidewell
