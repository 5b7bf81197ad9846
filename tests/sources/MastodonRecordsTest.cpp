/*
 * Tests decoding, equality, hashing and encoding of Mastodon status records. They start from one
 * fixture, a boost with media and a card, and from copies changed by withChange. A missing member,
 * wrong type or unknown enum string fails the whole status with a code and a key path such as
 * reblog.media_attachments[0].type, and one bad status fails a whole page or thread. Statuses
 * compare by identity while value records compare by their fields. The last test checks that a
 * 100000-deep reblog chain is released.
 */
#include "sources/JsonObjectReader.h"
#include "sources/MastodonContext.h"
#include "sources/MastodonStatus.h"
#include "tests/sources/JsonFixtures.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace tidewell;
using tidewell::test::fixtureJson;
using tidewell::test::withChange;

namespace {

QJsonValue boostFixture() {
  return fixtureJson(QStringLiteral("mastodon-status-with-boost.json"));
}

// Prints the failing key path when decoding fails and returns null, so callers that ASSERT on the
// pointer stop cleanly.
MastodonStatus::Shared decodeStatus(const QJsonValue& json) {
  auto decoded = MastodonStatus::fromJson(json);
  EXPECT_TRUE(decoded) << decoded.error().keyPath.toStdString();
  return decoded ? *decoded : nullptr;
}

}  // namespace

TEST(MastodonStatus, DecodesABoostWithMediaAndCard) {
  const MastodonStatus::Shared boost = decodeStatus(boostFixture());
  ASSERT_TRUE(boost);
  EXPECT_EQ(boost->id, QStringLiteral("111000000000000002"));
  // The fixture's outer status has no url, application or card, and its account leaves out
  // discoverable, bot and emojis. These decode as absent or false, and emojis() then gives an
  // empty list.
  EXPECT_FALSE(boost->url);
  EXPECT_FALSE(boost->application);
  EXPECT_FALSE(boost->card);
  EXPECT_FALSE(boost->account.discoverable);
  EXPECT_FALSE(boost->account.bot);
  EXPECT_FALSE(boost->account._emojis);
  EXPECT_TRUE(boost->account.emojis().empty());
  // createdAt is kept as the raw string, so any text passes at decode time.
  EXPECT_EQ(boost->account.createdAt, QStringLiteral("anything at all"));

  ASSERT_TRUE(boost->reblog);
  const MastodonStatus& original = *boost->reblog;
  EXPECT_FALSE(original.reblog);
  EXPECT_EQ(original.visibility, MastodonVisibility::Unlisted);
  EXPECT_EQ(original.inReplyToID, QStringLiteral("110999999999990000"));
  EXPECT_EQ(original.account.acct, QStringLiteral("ana@photos.example"));
  EXPECT_EQ(original.account.emojis().at(0).staticURL,
            QStringLiteral("https://photos.example/emoji/camera.png"));
  EXPECT_EQ(original.reblogsCount, 12);
  EXPECT_EQ(original.sensitive, true);
  EXPECT_EQ(original.application->website, QStringLiteral("https://lakeside.example"));
  EXPECT_EQ(original.mentions.at(0).acct, QStringLiteral("ben@boats.example"));
  EXPECT_EQ(original.tags.at(0).name, QStringLiteral("lakes"));

  ASSERT_EQ(original.mediaAttachments.size(), 2u);
  const MastodonAttachment& picture = original.mediaAttachments[0];
  EXPECT_EQ(picture.type, MastodonAttachmentType::Image);
  EXPECT_EQ(picture.meta->original->width, 1600);
  // A negative focus coordinate is kept as given.
  EXPECT_EQ(picture.meta->focus->x, -0.5);
  EXPECT_FALSE(picture.remoteURL);
  const MastodonAttachment& loop = original.mediaAttachments[1];
  EXPECT_EQ(loop.type, MastodonAttachmentType::Gifv);
  EXPECT_FALSE(loop.description);
  EXPECT_EQ(loop.meta->original->frameRate, QStringLiteral("30/1"));
  EXPECT_EQ(loop.meta->original->duration, 4.0);  // a whole number where a number is expected
  EXPECT_FALSE(loop.meta->small);

  ASSERT_TRUE(original.card);
  EXPECT_EQ(original.card->type, MastodonCard::PreviewType::Link);
  EXPECT_TRUE(original.card->description.isEmpty());
  EXPECT_EQ(original.card->width, 400.0);
  EXPECT_EQ(original.card->blurhash, QStringLiteral("UEHLh[WB2yk8"));
}

// Each change here must still decode: an unknown attachment type, an empty meta, a null focus, a
// null card type or card, and a null language or pinned.
TEST(MastodonStatus, AcceptsTheOptionalShapesServersSend) {
  const QJsonValue base = boostFixture();
  struct Case {
    const char* path;
    QJsonValue replacement;
  };
  const Case cases[] = {
      {"reblog.media_attachments.0.type", QStringLiteral("unknown")},
      {"reblog.media_attachments.0.meta", QJsonObject()},
      {"reblog.media_attachments.0.meta.focus", QJsonValue::Null},
      {"reblog.card.type", QJsonValue::Null},
      {"reblog.card", QJsonValue::Null},
      {"reblog.language", QJsonValue::Null},
      {"reblog.pinned", QJsonValue::Null},
      {"reblog.remoteURL", QStringLiteral("keys match exactly, so this is ignored")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.path);
    EXPECT_TRUE(MastodonStatus::fromJson(withChange(base, QString::fromLatin1(row.path), row.replacement)));
  }
  // An attachment cut down to id, type and url decodes. It equals one built from only those three,
  // so every other member decodes to its default.
  const MastodonStatus::Shared bare =
      decodeStatus(withChange(base, QStringLiteral("reblog.media_attachments.0"),
                              QJsonObject{{"id", "1"}, {"type", "unknown"}, {"url", "u"}}));
  EXPECT_EQ(bare->reblog->mediaAttachments[0],
            (MastodonAttachment{QStringLiteral("1"), MastodonAttachmentType::Unknown, QStringLiteral("u")}));
}

// Every failure travels up to the status: no default fills a gap, no partial status is made.
TEST(MastodonStatus, RefusesMissingFieldsWrongTypesAndUnknownKinds) {
  const QJsonValue base = boostFixture();
  struct Case {
    const char* path;
    std::optional<QJsonValue> replacement;  // none: the member is removed
    JsonDecodeError::Code code;
    const char* keyPath;
  };
  // Key paths mark array indices with brackets (reblog.emojis[0].static_url), while withChange
  // takes the index as a dotted step. An explicit null counts as missing, not as a type mismatch.
  // Enum strings are case-sensitive, so Unlisted, Image and the empty string are unknown.
  const Case cases[] = {
      {"tags", std::nullopt, JsonDecodeError::ValueMissing, "tags"},
      {"emojis", QJsonValue::Null, JsonDecodeError::ValueMissing, "emojis"},
      {"media_attachments", std::nullopt, JsonDecodeError::ValueMissing, "media_attachments"},
      {"spoiler_text", std::nullopt, JsonDecodeError::ValueMissing, "spoiler_text"},
      {"reblogs_count", QJsonValue::Null, JsonDecodeError::ValueMissing, "reblogs_count"},
      {"id", 111, JsonDecodeError::TypeMismatch, "id"},
      {"reblogged", 1, JsonDecodeError::TypeMismatch, "reblogged"},
      {"account", QStringLiteral("relay"), JsonDecodeError::TypeMismatch, "account"},
      {"account.locked", std::nullopt, JsonDecodeError::ValueMissing, "account.locked"},
      {"account.followers_count", QStringLiteral("12"), JsonDecodeError::TypeMismatch,
       "account.followers_count"},
      {"visibility", QStringLiteral("Unlisted"), JsonDecodeError::UnknownValue, "visibility"},
      {"visibility", QStringLiteral("limited"), JsonDecodeError::UnknownValue, "visibility"},
      {"reblog.account", std::nullopt, JsonDecodeError::ValueMissing, "reblog.account"},
      {"reblog.emojis.0.static_url", std::nullopt, JsonDecodeError::ValueMissing,
       "reblog.emojis[0].static_url"},
      {"reblog.mentions.0.url", std::nullopt, JsonDecodeError::ValueMissing, "reblog.mentions[0].url"},
      {"reblog.tags.0.url", std::nullopt, JsonDecodeError::ValueMissing, "reblog.tags[0].url"},
      {"reblog.application.name", std::nullopt, JsonDecodeError::ValueMissing, "reblog.application.name"},
      {"reblog.media_attachments.0.type", QStringLiteral("Image"), JsonDecodeError::UnknownValue,
       "reblog.media_attachments[0].type"},
      {"reblog.media_attachments.0.type", QStringLiteral(""), JsonDecodeError::UnknownValue,
       "reblog.media_attachments[0].type"},
      {"reblog.media_attachments.1.type", QStringLiteral("model"), JsonDecodeError::UnknownValue,
       "reblog.media_attachments[1].type"},
      {"reblog.media_attachments.1.url", QJsonValue::Null, JsonDecodeError::ValueMissing,
       "reblog.media_attachments[1].url"},
      {"reblog.media_attachments.0.meta", QStringLiteral("1600x900"), JsonDecodeError::TypeMismatch,
       "reblog.media_attachments[0].meta"},
      {"reblog.media_attachments.0.meta.focus.y", std::nullopt, JsonDecodeError::ValueMissing,
       "reblog.media_attachments[0].meta.focus.y"},
      {"reblog.media_attachments.0.meta.original.width", 1600.5, JsonDecodeError::TypeMismatch,
       "reblog.media_attachments[0].meta.original.width"},
      {"reblog.media_attachments.1.meta.original.frame_rate", 30, JsonDecodeError::TypeMismatch,
       "reblog.media_attachments[1].meta.original.frame_rate"},
      {"reblog.card.description", std::nullopt, JsonDecodeError::ValueMissing, "reblog.card.description"},
      {"reblog.card.type", QStringLiteral("article"), JsonDecodeError::UnknownValue, "reblog.card.type"},
      {"reblog.card.width", QStringLiteral("400"), JsonDecodeError::TypeMismatch, "reblog.card.width"},
  };
  // SCOPED_TRACE names the change and the expected path. ASSERT_FALSE ends the test at the first
  // change that still decodes, before error() is read.
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.path) + " -> " + row.keyPath);
    const auto decoded =
        MastodonStatus::fromJson(withChange(base, QString::fromLatin1(row.path), row.replacement));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, row.code);
    EXPECT_EQ(decoded.error().keyPath, QString::fromLatin1(row.keyPath));
    EXPECT_FALSE(decoded.error().localizedDescription().isEmpty());
  }
}

TEST(MastodonStatus, OneBadStatusFailsTheWholePageAndThread) {
  const QJsonValue good = boostFixture();
  const QJsonValue bad = withChange(good, QStringLiteral("visibility"), QStringLiteral("PUBLIC"));
  // decodeJsonList fails on the first bad element and puts its index in front of the path, giving
  // [1].visibility.
  const auto page = decodeJsonList(QJsonArray{good, bad}, &MastodonStatus::fromJson);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().keyPath, QStringLiteral("[1].visibility"));

  // A thread fails when either list holds a bad status or when descendants is missing. Two empty
  // lists decode.
  EXPECT_FALSE(MastodonContext::fromJson(
      QJsonObject{{"ancestors", QJsonArray{good}}, {"descendants", QJsonArray{bad}}}));
  EXPECT_FALSE(MastodonContext::fromJson(QJsonObject{{"ancestors", QJsonArray()}}));
  const auto empty =
      MastodonContext::fromJson(QJsonObject{{"ancestors", QJsonArray()}, {"descendants", QJsonArray()}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->ancestors.empty() && empty->descendants.empty());
  // An error body where a page is expected.
  EXPECT_FALSE(decodeJsonList(QJsonObject{{"error", "Record not found"}}, &MastodonStatus::fromJson));
}

// Two decodes of the same JSON give unequal statuses, so a status is equal only to itself.
// Accounts and cards decoded from the same JSON compare and hash equal.
TEST(MastodonStatus, IsEqualOnlyToItselfWhileValueRecordsCompareByFields) {
  const MastodonStatus::Shared first = decodeStatus(boostFixture());
  const MastodonStatus::Shared second = decodeStatus(boostFixture());
  EXPECT_EQ(*first, *first);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->reblog->account, second->reblog->account);
  EXPECT_EQ(qHash(first->reblog->account), qHash(second->reblog->account));
  EXPECT_EQ(first->reblog->card, second->reblog->card);
  EXPECT_EQ(qHash(*first->reblog->card), qHash(*second->reblog->card));

  // An empty emoji list and an absent one make the accounts unequal, though emojis() returns an
  // empty list for both.
  MastodonAccount withEmptyEmojis = first->account;
  withEmptyEmojis._emojis.emplace();
  EXPECT_NE(withEmptyEmojis, first->account);
  EXPECT_EQ(withEmptyEmojis.emojis(), first->account.emojis());

  MastodonAttachment picture = first->reblog->mediaAttachments[0];
  MastodonAttachment samePicture = picture;
  EXPECT_EQ(picture, samePicture);
  samePicture.description = QStringLiteral("Fog over a lake");
  EXPECT_NE(picture, samePicture);
  // 0.0 and -0.0 compare equal and hash alike, so equal focus values never hash apart.
  MastodonAttachment::Meta::Focus centre{0.0, 0.0};
  MastodonAttachment::Meta::Focus negativeZero{-0.0, 0.0};
  EXPECT_EQ(centre, negativeZero);
  EXPECT_EQ(qHash(centre), qHash(negativeZero));

  // A context compares its status pointers by identity: {first},{second} equals a new context over
  // the same pointers, but not one over {second},{second}.
  const MastodonContext thread{{first}, {second}};
  EXPECT_EQ(thread, (MastodonContext{{first}, {second}}));
  EXPECT_NE(thread, (MastodonContext{{second}, {second}}));
  EXPECT_EQ(qHash(thread), qHash(MastodonContext{{first}, {second}}));
}

// Only values that are present are written. The account has no emojis, discoverable or bot, so its
// JSON leaves them out and has 15 members, and the missing status url is left out too. Enums are
// written back as lower-case strings, and decoding then encoding again gives the same JSON.
TEST(MastodonStatus, EncodesOnlyTheValuesItHolds) {
  const MastodonStatus::Shared boost = decodeStatus(boostFixture());
  const QJsonObject account = boost->account.toJson();
  EXPECT_EQ(account.size(), 15);
  EXPECT_FALSE(account.contains(QStringLiteral("emojis")) ||
               account.contains(QStringLiteral("discoverable")) || account.contains(QStringLiteral("bot")));

  const QJsonObject encoded = boost->toJson();
  EXPECT_FALSE(encoded.contains(QStringLiteral("url")));
  EXPECT_EQ(encoded[QStringLiteral("reblog")][QStringLiteral("visibility")], QStringLiteral("unlisted"));
  EXPECT_EQ(encoded[QStringLiteral("reblog")][QStringLiteral("card")][QStringLiteral("type")],
            QStringLiteral("link"));
  const MastodonStatus::Shared again = decodeStatus(encoded);
  EXPECT_EQ(again->toJson(), encoded);
  EXPECT_EQ(again->reblog->mediaAttachments, boost->reblog->mediaAttachments);
}

TEST(MastodonStatus, ReleasesALongBoostChainWithoutRecursion) {
  // Each link is the reblog of the one before. The chain is deep enough that a destructor
  // recursing once per link would exhaust a typical stack.
  constexpr int chainLength = 100000;
  auto outermost = std::make_shared<MastodonStatus>();
  std::weak_ptr<const MastodonStatus> innermost;
  std::weak_ptr<const MastodonStatus> middle;
  // link walks down the chain through raw pointers while each reblog member owns the next status.
  // middle and innermost are watched through weak pointers.
  MastodonStatus* link = outermost.get();
  for (int depth = 1; depth <= chainLength; ++depth) {
    auto boosted = std::make_shared<MastodonStatus>();
    if (depth == chainLength / 2) middle = boosted;
    innermost = boosted;
    MastodonStatus* next = boosted.get();
    link->reblog = std::move(boosted);
    link = next;
  }

  // A link someone still holds keeps the rest of the chain.
  MastodonStatus::Shared heldMiddle = middle.lock();
  // Dropping the head frees only the links above middle; middle and everything it reblogs stay
  // alive through heldMiddle.
  outermost.reset();
  ASSERT_FALSE(innermost.expired());
  EXPECT_TRUE(heldMiddle->reblog);

  // Releasing the last holder frees the rest of the chain down to the innermost link.
  heldMiddle.reset();
  EXPECT_TRUE(middle.expired());
  EXPECT_TRUE(innermost.expired());
}
