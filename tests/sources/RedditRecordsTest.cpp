/*
 * Tests decoding of Reddit listing JSON into RedditRoot records, from raw bytes through decode and
 * from a QJsonValue through fromJson. Fixtures are loaded from a file and edited at dotted paths
 * with withChange. The tests check that absent or null fields stay unset and that replies and
 * edited accept either of two forms. They also check that one wrong type anywhere fails the whole
 * decode with a TypeMismatch and a bracketed key path, that copies do not share nested data, that
 * GalleryData encodes only the fields that are set, and that chains 100000 levels deep can be
 * destroyed.
 */
#include "sources/RedditChildData.h"
#include "sources/RedditRoot.h"
#include "tests/sources/JsonFixtures.h"

#include <gtest/gtest.h>

using namespace tidewell;
using tidewell::test::fixtureBytes;
using tidewell::test::fixtureJson;
using tidewell::test::withChange;

namespace {

// Returns the parsed gallery fixture, which serves as the base that each withChange edit starts
// from.
QJsonValue galleryFixture() {
  return fixtureJson(QStringLiteral("reddit-listing-gallery.json"));
}

// Wraps one comment as the only "t1" child of a Listing, the shape that nested replies take.
QJsonObject listingOf(const QJsonObject& comment) {
  const QJsonObject entry{{"kind", "t1"}, {"data", comment}};
  return QJsonObject{{"kind", "Listing"}, {"data", QJsonObject{{"children", QJsonArray{entry}}}}};
}

// Dereferences data, children and the child's data without checks, so callers must only use it
// where all three are present and the index is in range.
const RedditListing& post(const RedditRoot& root, int index) {
  return *root.data->children->at(index).data;
}

}  // namespace

TEST(RedditRoot, DecodesGalleryVideoAndCrosspostPosts) {
  // On failure, the key path of the decode error is printed.
  const auto decoded = RedditRoot::decode(fixtureBytes(QStringLiteral("reddit-listing-gallery.json")));
  ASSERT_TRUE(decoded) << decoded.error().keyPath.toStdString();
  const RedditRoot& root = *decoded;
  EXPECT_EQ(root.kind, QStringLiteral("Listing"));
  EXPECT_EQ(root.data->dist, 3);
  EXPECT_EQ(root.data->modhash, QString(QLatin1String("")));
  ASSERT_EQ(root.data->children->size(), 3u);

  const RedditListing& gallery = post(root, 0);
  EXPECT_EQ(root.data->children->at(0).kind, QStringLiteral("t3"));
  EXPECT_EQ(gallery.title,
            QStringLiteral("Three lakes &amp; a river"));  // unescaping is the reader's business
  EXPECT_EQ(gallery.created, 1709287200.0);
  EXPECT_FALSE(gallery.post_hint);
  EXPECT_FALSE(gallery.secure_media);
  // The gallery post's edited holds a boolean, so only the boolean alternative is set.
  ASSERT_TRUE(gallery.edited && gallery.edited->boolStruct());
  EXPECT_FALSE(*gallery.edited->boolStruct());
  // The fixture gives replies as text, so it is read through the text alternative, not as a nested
  // listing.
  ASSERT_TRUE(gallery.replies && gallery.replies->emptyStruct());
  EXPECT_TRUE(gallery.replies->emptyStruct()->isEmpty());
  ASSERT_EQ(gallery.gallery_data->items->size(), 3u);
  EXPECT_EQ(gallery.gallery_data->items->at(1).media_id, QStringLiteral("m2"));

  const RedditListing& video = post(root, 1);
  EXPECT_EQ(video.created, 1709288000.0);
  // Here edited holds a number, which selects the double alternative.
  ASSERT_TRUE(video.edited && video.edited->doubleStruct());
  EXPECT_EQ(*video.edited->doubleStruct(), 1709290000.0);
  EXPECT_EQ(video.is_video, true);
  const SecureMediaVideo& hosted = *video.secure_media->reddit_video;
  EXPECT_EQ(hosted.hls_url, QStringLiteral("https://v.redd.it/vid002/HLSPlaylist.m3u8"));
  EXPECT_EQ(hosted.duration, 12);
  EXPECT_EQ(hosted.is_gif, false);
  EXPECT_EQ(video.preview->images->at(0).source->width, 1280);
  EXPECT_FALSE(video.replies);

  const RedditListing& crosspost = post(root, 2);
  EXPECT_EQ(*crosspost.edited->boolStruct(), true);
  // Crosspost parents decode as full listings, so their replies can again hold a nested root.
  const RedditListing& parent = crosspost.crosspost_parent_list->at(0);
  EXPECT_EQ(parent.name, QStringLiteral("t3_gal001"));
  EXPECT_TRUE(parent.gallery_data->items->empty());
  ASSERT_TRUE(parent.replies && parent.replies->rootStruct());
  EXPECT_TRUE(parent.replies->rootStruct()->data->children->empty());
}

TEST(RedditRoot, LeavesAbsentAndNullFieldsEmpty) {
  // An empty object is not an error: every field is simply left unset.
  const auto empty = RedditRoot::fromJson(QJsonObject());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->kind || empty->data);

  // A child whose data is null decodes with unset data, whereas a null child entry itself fails.
  const auto bare = RedditRoot::fromJson(QJsonObject{
      {"data", QJsonObject{{"children", QJsonArray{QJsonObject{{"data", QJsonObject{{"name", "t3_x"}}}},
                                                   QJsonObject{{"data", QJsonValue::Null}}}}}}});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->data->dist);
  const RedditListing& named = post(*bare, 0);
  EXPECT_EQ(named.name, QStringLiteral("t3_x"));
  EXPECT_FALSE(named.title || named.replies || named.edited || named.preview || named.crosspost_parent_list);
  EXPECT_FALSE(bare->data->children->at(1).data);

  // Key lookup is case-sensitive, so "Children" leaves children unset instead of filling it.
  const auto withoutChildren =
      RedditRoot::fromJson(QJsonObject{{"data", QJsonObject{{"Children", QJsonArray()}}}});
  ASSERT_TRUE(withoutChildren);
  EXPECT_FALSE(withoutChildren->data->children);
}

TEST(RedditRoot, ReadsRepliesAndEditedInEitherForm) {
  const QJsonValue base = galleryFixture();
  const QString replies = QStringLiteral("data.children.0.data.replies");
  const QString edited = QStringLiteral("data.children.0.data.edited");

  // A string goes to the text alternative, an empty object becomes a nested root with nothing set,
  // and null leaves replies unset.
  const auto textReplies = RedditRoot::fromJson(withChange(base, replies, QStringLiteral("none yet")));
  EXPECT_EQ(*post(*textReplies, 0).replies->emptyStruct(), QStringLiteral("none yet"));
  const auto emptyObject = RedditRoot::fromJson(withChange(base, replies, QJsonObject()));
  const RedditRoot* nested = post(*emptyObject, 0).replies->rootStruct();
  ASSERT_TRUE(nested);
  EXPECT_FALSE(nested->kind || nested->data);
  EXPECT_FALSE(post(*RedditRoot::fromJson(withChange(base, replies, QJsonValue::Null)), 0).replies);

  // Fractional seconds survive in edited's double form.
  const auto fraction = RedditRoot::fromJson(withChange(base, edited, 1709290000.25));
  EXPECT_EQ(*post(*fraction, 0).edited->doubleStruct(), 1709290000.25);
  EXPECT_FALSE(post(*RedditRoot::fromJson(withChange(base, edited, QJsonValue::Null)), 0).edited);
}

// A value of the wrong type anywhere fails the whole answer: no post is skipped.
TEST(RedditRoot, RefusesWrongTypesAnywhereInTheAnswer) {
  const QJsonValue base = galleryFixture();
  // A comment three levels down, so that a failure has to travel through nested replies.
  QJsonValue replies = listingOf(QJsonObject{{"depth", 2}, {"body", "third level"}});
  replies = listingOf(QJsonObject{{"body", "second level"}, {"replies", replies}});
  const QJsonValue withThread = withChange(base, QStringLiteral("data.children.1.data.replies"), replies);
  // The unedited thread decodes, so each failure below comes from its single edit.
  ASSERT_TRUE(RedditRoot::fromJson(withThread));

  struct Case {
    QJsonValue answer;
    const char* path;
    QJsonValue replacement;
    const char* keyPath;
  };
  // Edit paths use dots for indices, while reported key paths use brackets. Integer fields reject
  // fractional numbers, booleans reject 1, numbers reject numeric strings, and array entries
  // reject null.
  const Case cases[] = {
      {base, "data.children.0.data.edited", QStringLiteral("yesterday"), "data.children[0].data.edited"},
      {base, "data.children.0.data.replies", 7, "data.children[0].data.replies"},
      {base, "data.children.0.data.replies", true, "data.children[0].data.replies"},
      {base, "data.children.0.data.replies", QJsonArray(), "data.children[0].data.replies"},
      {base, "data.children.0.data.created", QStringLiteral("1709287200"), "data.children[0].data.created"},
      {base, "data.children.0.data.score", 512.5, "data.children[0].data.score"},
      {base, "data.dist", 3.5, "data.dist"},
      {base, "data.children.1.data.num_comments", 0.5, "data.children[1].data.num_comments"},
      {base, "data.children.1.data.is_video", 1, "data.children[1].data.is_video"},
      {base, "data.children.1.data.secure_media.reddit_video.height", QStringLiteral("720"),
       "data.children[1].data.secure_media.reddit_video.height"},
      {base, "data.children.1.data.secure_media.reddit_video.duration", 12.5,
       "data.children[1].data.secure_media.reddit_video.duration"},
      {base, "data.children.1.data.preview.images.0.source", QJsonArray(),
       "data.children[1].data.preview.images[0].source"},
      {base, "data.children.0.data.gallery_data.items.2.media_id", 3,
       "data.children[0].data.gallery_data.items[2].media_id"},
      {base, "data.children.2.data.crosspost_parent_list.0", QJsonValue::Null,
       "data.children[2].data.crosspost_parent_list[0]"},
      {base, "data.children.1", QJsonValue::Null, "data.children[1]"},
      // The nested listing fails, so the text form is tried and its mismatch is reported.
      {withThread, "data.children.1.data.replies.data.children.0.data.replies.data.children.0.data.depth",
       QStringLiteral("2"), "data.children[1].data.replies"},
  };
  for (const Case& row : cases) {
    // Labels any failure with the edited path.
    SCOPED_TRACE(row.path);
    const auto decoded =
        RedditRoot::fromJson(withChange(row.answer, QString::fromLatin1(row.path), row.replacement));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, JsonDecodeError::TypeMismatch);
    EXPECT_EQ(decoded.error().keyPath, QString::fromLatin1(row.keyPath));
  }
  // Top-level values that are not objects, and bodies that are not JSON, both fail through decode.
  for (const char* body : {"[]", "\"Listing\"", "12", "not json"})
    EXPECT_FALSE(RedditRoot::decode(body)) << body;
}

TEST(RedditRoot, CopiesAreIndependent) {
  const auto decoded = RedditRoot::fromJson(galleryFixture());
  // Changing a value deep inside the copy must leave the original's crosspost parent untouched.
  RedditRoot copy = *decoded;
  copy.data->children->at(2).data->crosspost_parent_list->at(0).name = QStringLiteral("changed");
  EXPECT_EQ(post(*decoded, 2).crosspost_parent_list->at(0).name, QStringLiteral("t3_gal001"));
}

TEST(GalleryData, EncodesOnlyPresentFields) {
  EXPECT_EQ(GalleryDataItem().toJson(), QJsonObject());
  EXPECT_EQ(GalleryData().toJson(), QJsonObject());
  GalleryData emptyGallery;
  emptyGallery.items.emplace();
  // An emplaced empty vector encodes as an empty array, whereas an unset one is omitted, so the
  // two are distinguished.
  EXPECT_EQ(emptyGallery.toJson(), (QJsonObject{{"items", QJsonArray()}}));
  GalleryData gallery;
  gallery.items = std::vector<GalleryDataItem>{GalleryDataItem{QStringLiteral("m1")}};
  EXPECT_EQ(gallery.toJson(), (QJsonObject{{"items", QJsonArray{QJsonObject{{"media_id", "m1"}}}}}));
}

TEST(RedditListing, ReleasesDeepReplyTreesAndCrosspostChainsWithoutRecursion) {
  constexpr int depth = 100000;
  RedditListing comment;
  // Each level makes the previous comment the only child of a new comment's replies, giving a
  // chain 100000 deep.
  for (int level = 0; level < depth; ++level) {
    RedditChildData entry;
    entry.data = std::move(comment);
    RedditRootChild body;
    body.children.emplace().push_back(std::move(entry));
    RedditRoot replies;
    replies.data = std::move(body);
    RedditListing parent;
    parent.replies = RedditNillableReplies<RedditRoot, QString>{std::move(replies)};
    comment = std::move(parent);
  }
  RedditRoot root;
  root.data.emplace().children.emplace().push_back(RedditChildData{QStringLiteral("t1"), std::move(comment)});
  // Assigning a fresh root destroys the whole chain, and the test passes only if that completes
  // without running out of stack.
  root = RedditRoot();

  RedditListing crosspost;
  for (int level = 0; level < depth; ++level) {
    RedditListing sharing;
    // Each level makes the previous listing the sole crosspost parent of a new one.
    sharing.crosspost_parent_list.emplace().push_back(std::move(crosspost));
    crosspost = std::move(sharing);
  }
  crosspost = RedditListing();
  // Reaching this line is the whole check, because a failure would crash the test during
  // destruction.
  SUCCEED();
}
