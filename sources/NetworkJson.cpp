#include "sources/NetworkJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tidewell {

namespace {

// Brackets inside strings do not nest; an escaped quote does not end a string. Bodies
// that are not JSON at all are left for the parser to refuse.
bool nestsDeeperThan(const QByteArray& body, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char character : body) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (character == '\\')
        escaped = true;
      else if (character == '"')
        inString = false;
      continue;
    }
    switch (character) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

JsonDecodeResult<QJsonValue> parseNetworkJson(const QByteArray& body, int nestingLimit) {
  if (nestsDeeperThan(body, nestingLimit)) return JsonDecodeError::make(JsonDecodeError::TooDeeplyNested);
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return JsonDecodeError::make(JsonDecodeError::NotJson, parseError.errorString());
  if (document.isArray()) return QJsonValue(document.array());
  return QJsonValue(document.object());
}

}  // namespace tidewell
