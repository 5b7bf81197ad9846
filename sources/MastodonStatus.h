#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/MastodonAccount.h"
#include "sources/MastodonApplication.h"
#include "sources/MastodonAttachment.h"
#include "sources/MastodonCard.h"
#include "sources/MastodonEmoji.h"
#include "sources/MastodonMention.h"
#include "sources/MastodonTag.h"
#include "sources/MastodonVisibility.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

// One status. Statuses are shared, never copied: pages, threads and boosts hold
// references, and a status is equal only to itself, so the same status fetched twice
// gives two different objects.
class MastodonStatus {
 public:
  using Shared = std::shared_ptr<const MastodonStatus>;

  MastodonStatus() = default;
  MastodonStatus(const MastodonStatus&) = delete;
  MastodonStatus& operator=(const MastodonStatus&) = delete;
  ~MastodonStatus();

  QString id;
  QString uri;
  std::optional<QString> url;
  MastodonAccount account;
  std::optional<QString> inReplyToID;
  std::optional<QString> inReplyToAccountID;
  QString content;    // HTML
  QString createdAt;  // as received; see parseMastodonDate
  std::vector<MastodonEmoji> emojis;
  qint64 reblogsCount = 0;
  qint64 repliesCount = 0;
  qint64 favouritesCount = 0;
  std::optional<bool> reblogged;
  std::optional<bool> favourited;
  std::optional<bool> sensitive;
  QString spoilerText;
  MastodonVisibility visibility = MastodonVisibility::Public;
  std::vector<MastodonAttachment> mediaAttachments;
  std::vector<MastodonMention> mentions;
  std::vector<MastodonTag> tags;
  std::optional<MastodonApplication> application;
  std::optional<QString> language;
  Shared reblog;  // the boosted status, when this one is a boost
  std::optional<bool> pinned;
  std::optional<MastodonCard> card;

  static JsonDecodeResult<Shared> fromJson(const QJsonValue& value);
  QJsonObject toJson() const;

  bool operator==(const MastodonStatus& other) const { return this == &other; }
};

size_t qHash(const MastodonStatus& status, size_t seed = 0);

}  // namespace tidewell
