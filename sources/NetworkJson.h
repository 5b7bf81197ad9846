#pragma once

#include "sources/JsonDecodeResult.h"

#include <QByteArray>
#include <QJsonValue>

namespace tidewell {

// The deepest nesting of arrays and objects accepted from a server. The records decode
// nested values recursively; the limit keeps hostile input from exhausting the stack.
inline constexpr int networkJsonNestingLimit = 100;

// Parses an answer body into its top-level value. Nesting beyond the limit is refused
// before the JSON parser sees the body.
JsonDecodeResult<QJsonValue> parseNetworkJson(const QByteArray& body,
                                              int nestingLimit = networkJsonNestingLimit);

}  // namespace tidewell
