#pragma once

#include "platform/predicate/PredicateNode.h"

#include <QString>

namespace tidewell {

// Text rules shared by the in-memory evaluation and the SQL functions, so both sides
// of a predicate decide every text comparison with the same code.

// Case folding (ICU full folding: "straße" and "STRASSE" fold alike) and removal of
// combining marks after canonical decomposition ("Café" and "cafe"), per ComparisonOption
// flags; the result is in composed form. Without options the text is returned unchanged.
QString foldText(const QString& text, int options);

// BEGINSWITH, ENDSWITH, CONTAINS and LIKE ("*" any run, "?" one character, "\" escapes)
// on texts folded per options.
bool textOperationMatches(ComparisonOperator operation, const QString& text, const QString& pattern,
                          int options);

// The same on texts already folded with the same options.
bool foldedTextOperationMatches(ComparisonOperator operation, const QString& foldedText,
                                const QString& foldedPattern);

// Orders texts by code point, as SQLite's BINARY collation orders UTF-8.
int compareTextsByCodePoint(const QString& left, const QString& right);

}  // namespace tidewell
