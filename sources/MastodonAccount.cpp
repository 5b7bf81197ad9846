/*
 * Converts a Mastodon account between JSON and the record, and hashes it. fromJson reads every
 * member in a fixed order through one JsonObjectReader. The first required member that is absent,
 * null or of the wrong JSON type ends the reading and becomes the result, with its key as the
 * path. toJson writes the same keys back and leaves out unset optional members. qHash passes every
 * field, in the same order, to a RecordHasher built from seed.
 */
#include "sources/MastodonAccount.h"

#include "sources/JsonObjectReader.h"
#include "sources/JsonObjectWriter.h"
#include "sources/RecordHasher.h"

namespace tidewell {

JsonDecodeResult<MastodonAccount> MastodonAccount::fromJson(const QJsonValue& value) {
  JsonObjectReader reader(value);
  MastodonAccount account;
  // Once a read has failed, each later required read returns a default value, which finish
  // discards in favour of the error.
  account.id = reader.required(QLatin1String("id"), decodeJsonText);
  account.username = reader.required(QLatin1String("username"), decodeJsonText);
  account.acct = reader.required(QLatin1String("acct"), decodeJsonText);
  account.displayName = reader.required(QLatin1String("display_name"), decodeJsonText);
  account.note = reader.required(QLatin1String("note"), decodeJsonText);
  account.url = reader.required(QLatin1String("url"), decodeJsonText);
  account.avatar = reader.required(QLatin1String("avatar"), decodeJsonText);
  account.avatarStatic = reader.required(QLatin1String("avatar_static"), decodeJsonText);
  account.header = reader.required(QLatin1String("header"), decodeJsonText);
  account.headerStatic = reader.required(QLatin1String("header_static"), decodeJsonText);
  account.locked = reader.required(QLatin1String("locked"), decodeJsonFlag);
  // created_at is kept as the server's text and is not parsed here.
  account.createdAt = reader.required(QLatin1String("created_at"), decodeJsonText);
  // Counts must be whole JSON numbers: "12" as a string, or 12.5, fails with TypeMismatch.
  account.followersCount = reader.required(QLatin1String("followers_count"), decodeJsonInteger);
  account.followingCount = reader.required(QLatin1String("following_count"), decodeJsonInteger);
  account.statusesCount = reader.required(QLatin1String("statuses_count"), decodeJsonInteger);
  // discoverable and bot may be absent or null. They then stay unset, and toJson does not write
  // them.
  account.discoverable = reader.optional(QLatin1String("discoverable"), decodeJsonFlag);
  account.bot = reader.optional(QLatin1String("bot"), decodeJsonFlag);
  // Emojis are decoded one by one; a bad emoji fails the whole account with a path starting
  // "emojis[i]".
  account._emojis = reader.optional(QLatin1String("emojis"), jsonListOf(&MastodonEmoji::fromJson));
  return reader.finish(std::move(account));
}

QJsonObject MastodonAccount::toJson() const {
  JsonObjectWriter writer;
  writer.add(QLatin1String("id"), id);
  writer.add(QLatin1String("username"), username);
  writer.add(QLatin1String("acct"), acct);
  writer.add(QLatin1String("display_name"), displayName);
  writer.add(QLatin1String("note"), note);
  writer.add(QLatin1String("url"), url);
  writer.add(QLatin1String("avatar"), avatar);
  writer.add(QLatin1String("avatar_static"), avatarStatic);
  writer.add(QLatin1String("header"), header);
  writer.add(QLatin1String("header_static"), headerStatic);
  writer.add(QLatin1String("locked"), locked);
  writer.add(QLatin1String("created_at"), createdAt);
  writer.add(QLatin1String("followers_count"), followersCount);
  writer.add(QLatin1String("following_count"), followingCount);
  writer.add(QLatin1String("statuses_count"), statusesCount);
  // Unset optionals produce no key, so a round trip leaves them absent rather than null.
  writer.add(QLatin1String("discoverable"), discoverable);
  writer.add(QLatin1String("bot"), bot);
  writer.add(QLatin1String("emojis"), _emojis);
  return writer.object();
}

size_t qHash(const MastodonAccount& account, size_t seed) {
  // The optional members, including the emoji list, are hashed along with the required ones.
  return RecordHasher(seed)
      .add(account.id)
      .add(account.username)
      .add(account.acct)
      .add(account.displayName)
      .add(account.note)
      .add(account.url)
      .add(account.avatar)
      .add(account.avatarStatic)
      .add(account.header)
      .add(account.headerStatic)
      .add(account.locked)
      .add(account.createdAt)
      .add(account.followersCount)
      .add(account.followingCount)
      .add(account.statusesCount)
      .add(account.discoverable)
      .add(account.bot)
      .add(account._emojis)
      .result();
}

}  // namespace tidewell
