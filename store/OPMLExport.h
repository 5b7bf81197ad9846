#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "platform/objectstore/FetchRequest.h"
#include "platform/runtime/Error.h"

namespace tidewell {

class ManagedObjectContext;

// The subscription list as an OPML 1.0 file that other readers and our own
// OPML import read back: user folders in their sidebar order, one level deep,
// each with its feeds; feeds outside any folder as outlines of their own.
namespace StorageCommon {

inline const QString opmlExportErrorDomain = QStringLiteral("OPMLExport");
enum OPMLExportErrorCode : int { opmlFoldersUnreadable = 1, opmlFeedsUnreadable = 2, opmlNotWritten = 3 };

// Success, or false and what went wrong; called on the context's queue.
using OPMLExportCompletion = std::function<void(bool success, const std::optional<Error>& error)>;

// Builds the document from the store's view context on its queue and writes
// it to the file in one piece; returns at once. A file that cannot be written
// is left as it was.
void exportOPML(const QUrl& url, OPMLExportCompletion completion);
void exportOPML(ManagedObjectContext& context, const QUrl& url, OPMLExportCompletion completion);
// The work itself, on the context's queue: `request` fetches the folders,
// `text` is the document so far.
void writeOPMLBody(ManagedObjectContext& context, const FetchRequest& request, QString text, const QUrl& url,
                   const OPMLExportCompletion& completion);

// The text as XML 1.0 attribute or element content: "&", the quotes, "<" and
// ">" as entities, and the characters XML 1.0 cannot carry left out.
QString xmlEscaped(const QString& text);

}  // namespace StorageCommon

}  // namespace tidewell
