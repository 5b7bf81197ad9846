/*
 * Maps each visibility to its lowercase wire word and back through one table, so text parsing,
 * text writing and JSON decoding share the same four words.
 */
#include "sources/MastodonVisibility.h"

#include "sources/JsonKindTable.h"

namespace tidewell {

namespace {
// A new enumerator needs its own entry here, with the count raised to match.
constexpr JsonKindTable<MastodonVisibility, 4> visibilityWords({{
    {MastodonVisibility::Public, QLatin1String("public")},
    {MastodonVisibility::Unlisted, QLatin1String("unlisted")},
    {MastodonVisibility::Private, QLatin1String("private")},
    {MastodonVisibility::Direct, QLatin1String("direct")},
}});
}  // namespace

std::optional<MastodonVisibility> mastodonVisibilityFromText(QStringView text) {
  return visibilityWords.fromText(text);
}

QString toText(MastodonVisibility visibility) {
  return visibilityWords.toText(visibility);
}

// Uses the same table as the text functions, so JSON accepts exactly the words they accept.
JsonDecodeResult<MastodonVisibility> decodeMastodonVisibility(const QJsonValue& value) {
  return visibilityWords.decode(value);
}

}  // namespace tidewell
