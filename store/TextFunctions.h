#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tidewell {

// Feed and page HTML (or text with character references) as trimmed plain text:
// tags removed, with the code of script and style elements, then references
// decoded, so an escaped "&lt;tag&gt;" stays as text; line feeds turned into
// spaces. Invalid numeric references become U+FFFD.
QString htmlDecodedPlainText(const QString& html);

// A one-line plain-text summary of the first 5555 characters of an HTML text,
// script and style blocks left out; nothing only for an empty text.
std::optional<QString> plainTextSummary(const QString& html);

// Replaces "&amp;", "&quot;", "&quest;", "&apos;", "&lt;" and "&gt;" in one
// pass, so a text escaped twice comes out escaped once, never as markup.
QString decodingBasicEntities(const QString& text);

// Addresses of pictures worth showing in article HTML, in the order found,
// duplicates included. A protocol-relative address "//…" takes the scheme of
// the address the HTML came from when the caller knows it, else "https:".
QStringList imageURLsInHTML(const QString& html);
QStringList imageURLsInHTML(const QString& html, const QString& baseScheme);

// MD5 of the text's UTF-8 bytes as 32 upper-case hexadecimal digits.
QString md5Hex(const QString& text);

// "Today", "Yesterday", else a wording relative to `now` ("3 days ago"), else
// the date in the user's locale.
QString relativeDayText(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace tidewell
