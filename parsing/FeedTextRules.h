#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

namespace tidewell {

class XmlAttributes;

// Rules the RSS and Atom parsers share for the texts of elements.
namespace FeedTextRules {

// A decimal integer with an optional sign and nothing else (no spaces); nothing
// for any other text or one beyond 64 bits.
std::optional<qint64> integerOf(QStringView text);
// The same, read from UTF-8 (an attribute value as the reader gives it).
std::optional<qint64> integerOf(std::string_view utf8);
// The whole number an attribute holds, as integerOf reads it; none when absent.
std::optional<qint64> integerAttribute(const XmlAttributes& attributes, std::string_view name);

// Whether an element's "type" attribute, in any case, is "text": the value of
// an Atom text construct of that type is text as written, never markup.
bool declaresPlainText(const XmlAttributes& attributes);
// Such a text on one line: line feeds as spaces, trimmed.
QString singleLineText(QString text);

// The text without the control characters no XML document can hold (every
// one below U+0020 but tab, line feed and carriage return), for texts that
// come from elsewhere (JSON Feed documents): what reaches the store is then
// what an RSS or Atom feed could have put there.
QString withoutControlCharacters(QString text);

// The content made from a description written as plain text: unchanged when it
// holds "<" or ">"; otherwise its web addresses become anchors and its line
// feeds "<br>".
QString contentFromDescription(const QString& description);

// A link beginning with "/" completed against the site's address: "//host/…"
// takes the site's scheme, "/path" is resolved against it. Nothing when the
// link cannot be completed.
std::optional<QString> completedLink(const QString& link, const QString& siteUrl);

// Whether `candidate` has more characters (grapheme clusters) than `current`.
// Decided from the lengths where they settle it, and otherwise counted with
// ICU only around the code units that can join a cluster, so long Latin
// texts with a few typographic quotes stay cheap.
bool hasMoreCharacters(const QString& candidate, const QString& current);

}  // namespace FeedTextRules

}  // namespace tidewell
