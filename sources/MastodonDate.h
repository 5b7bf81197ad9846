#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tidewell {

// A Mastodon "created_at": an RFC 3339 date-time with or without fractional seconds.
// Servers differ in whether they send the fraction, and a status whose date cannot be
// read would never be stored. A time without a zone is refused rather than guessed.
std::optional<QDateTime> parseMastodonDate(const QString& text);

}  // namespace tidewell
