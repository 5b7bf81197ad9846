#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tidewell {

// The options of one feed, stored as JSON in Channel.config and carried unchanged in
// the feed's iCloud record, so the format is shared with the user's other devices.
// Optional members are left out of the JSON when absent; the others are always
// written. Of all of them only the Mastodon fields steer what the program does.
struct ChannelConfig {
  std::optional<qint64> viewerPreferredSource;
  std::optional<bool> viewerExternal;
  std::optional<bool> viewerExternalAsReader;
  bool viewerEnableJavaScript = true;
  bool viewerPrivateBrowsing = false;
  bool viewerAutoStartMedia = false;
  std::optional<bool> downloadAutoCorrect;
  std::optional<bool> downloadUseInterval;
  bool downloadIgnoreBuildDate = false;
  QStringList downloadInclude;
  QStringList downloadExclude;
  std::optional<bool> downloadComments;
  bool downloadForumNeeded = true;
  std::optional<bool> twitterRetweets;
  std::optional<bool> twitterLikes;
  std::optional<bool> twitterReplies;
  std::optional<bool> twitterAdditional;
  std::optional<bool> mastodonBoosts;
  std::optional<bool> mastodonReplies;
  std::optional<QString> mastodonServer;
  std::optional<QString> mastodonIdentifier;

  // The same record always gives the same bytes (members in name order, no spaces):
  // Channel.channelConfig rewrites the stored bytes only when they differ.
  QByteArray toJson() const;

  // Reads members by name and ignores unknown ones. A required member that is
  // missing or of the wrong type takes its default, an optional one is absent, and
  // every other member keeps its stored value: a record written by a newer or older
  // version loses only what this version cannot read (a Mastodon feed keeps its
  // server). None only when the bytes are not a JSON object.
  static std::optional<ChannelConfig> fromJson(const QByteArray& json);

  friend bool operator==(const ChannelConfig&, const ChannelConfig&) = default;
};

}  // namespace tidewell
