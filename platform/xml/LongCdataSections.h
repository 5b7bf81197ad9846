#pragma once

#include <QByteArray>

#include <optional>

namespace tidewell {

// libxml2 holds a CDATA section whole before it reports it, and refuses one
// longer than its text limit (10 MB) unless the parse is opened to huge
// documents, which lifts its other limits too. Adjacent sections stand for the
// same characters as one, so a long section can be handed over in pieces
// instead: "]]><![CDATA[" put between them changes nothing a reader sees.
namespace LongCdataSections {

// The document with every CDATA section longer than `pieceBytes` cut into
// pieces of about that length, or nothing when it holds no such section.
//
// A cut follows a byte below 0x30 (a space, a line break, most punctuation),
// which is a character of its own in UTF-8 and in every other encoding whose
// bytes below 0x80 are ASCII (the ISO-8859 and Windows code pages, Shift_JIS,
// EUC, Big5, GBK, GB18030): no character is split. A document declared in an
// encoding that changes meaning after escape sequences (ISO-2022, UTF-7, HZ)
// is left whole, as is one in UTF-16 or UTF-32, where the markers never appear
// as single bytes.
std::optional<QByteArray> cutIntoPieces(const QByteArray& document, qsizetype pieceBytes);

}  // namespace LongCdataSections

}  // namespace tidewell
