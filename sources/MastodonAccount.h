#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/MastodonEmoji.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace tidewell {

// The author of a status, or a hit of the account search and lookup.
struct MastodonAccount {
  QString id;
  QString username;
  QString acct;  // the user name, plus "@" and the home server for an account of another server
  QString displayName;
  QString note;  // HTML
  QString url;
  QString avatar;
  QString avatarStatic;
  QString header;
  QString headerStatic;
  bool locked = false;
  QString createdAt;  // as received
  qint64 followersCount = 0;
  qint64 followingCount = 0;
  qint64 statusesCount = 0;
  std::optional<bool> discoverable;
  std::optional<bool> bot;
  // Kept apart from `emojis()` so that an account sent without "emojis" stays distinct
  // from one sent with an empty list.
  std::optional<std::vector<MastodonEmoji>> _emojis;

  std::vector<MastodonEmoji> emojis() const { return _emojis.value_or(std::vector<MastodonEmoji>()); }

  static JsonDecodeResult<MastodonAccount> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;
  bool operator==(const MastodonAccount&) const = default;
};

size_t qHash(const MastodonAccount& account, size_t seed = 0);

}  // namespace tidewell
