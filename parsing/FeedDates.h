#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tidewell {

// The date patterns every feed date reader tries, in order: the RFC 822 family
// of RSS and the RFC 3339 family of Atom and JSON Feed, as written in the wild.
const QStringList& rfc822DateFormats();
const QStringList& rfc3339DateFormats();

// An RSS or RDF date: trimmed, then RFC 822, then RFC 3339, then RFC 822 again
// with a one-digit hour offset given its leading zero ("+5:30").
std::optional<QDateTime> parseRssDate(const QString& text);

// An Atom date: RFC 3339 on the text exactly as given, without trimming.
std::optional<QDateTime> parseAtomDate(const QString& text);

// The first pattern that reads the whole text wins. A pattern without a zone
// reads the time in `timeZone`.
std::optional<QDateTime> parseDateWithPatterns(const QString& text, const QStringList& patterns,
                                               const QString& timeZone = QStringLiteral("GMT"));

}  // namespace tidewell
