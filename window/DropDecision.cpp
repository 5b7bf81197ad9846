/*
 * Turns a drop into one decision by checking the first file path before the text, so a drop
 * carrying both an OPML file and an address imports the file. Anything that matches neither stays
 * Refused with an empty reason.
 */
#include "window/DropDecision.h"

namespace tidewell {

DropDecision DropDecision::decide(const QStringList& filePaths, const QString& text,
                                  const std::function<qint64(const QString&)>& fileSize) {
  DropDecision decision;
  if (!filePaths.isEmpty()) {
    const QString& path = filePaths.first();
    const QString upper = path.toUpper();
    // Upper-casing makes the extension test case-blind ("feeds.Opml" passes); a first file of any
    // other kind falls through to the text rather than being refused.
    if (upper.endsWith(QLatin1String(".OPML")) || upper.endsWith(QLatin1String(".XML"))) {
      const qint64 size = fileSize(path);
      if (size < 0) {
        decision.reason = QStringLiteral("The dropped file cannot be read.");
        return decision;
      }
      if (size > maximumOPMLSize) {
        decision.reason = QStringLiteral("The dropped file is too large to be a subscription list.");
        return decision;
      }
      decision.kind = Kind::ImportOPML;
      decision.value = path;
      return decision;
    }
  }
  const QString upper = text.trimmed().toUpper();
  for (const char* prefix : {"FEED:", "HTTP:", "HTTPS:"}) {
    if (upper.startsWith(QLatin1String(prefix))) {
      decision.kind = Kind::AddFeed;
      decision.value = text.trimmed();
      return decision;
    }
  }
  return decision;
}

}  // namespace tidewell
