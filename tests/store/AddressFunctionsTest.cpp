/*
 * Tests three groups of store functions: classifying text as an address or a source address,
 * looking up and removing HTTP credentials in a MemorySecretStore, and findOrCreateCategory. The
 * credential test fills one secret store and checks which credential each URL reaches, before and
 * after a default is set, then removes credentials in order. The category tests share a fixture
 * that gives each test fresh folders. Its constructor and destructor clear the folder
 * findOrCreateCategory remembers between calls, because that memory outlives a single test.
 */
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "platform/secrets/MemorySecretStore.h"
#include "store/AddressFunctions.h"
#include "store/Category.h"
#include "tests/store/StoreTestStack.h"

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

using namespace StorageCommon;

// Each row says whether isAddressLike and isSourceAddress should accept the text. Every
// address-like row is also a source address. The prefixes $, ~, ! and ^, and Base64 text whose
// decoded UTF-8 is a source address, pass only isSourceAddress.
TEST(AddressFunctionsTest, AddressesAndSourceAddresses) {
  // Encodes the Latin-1 bytes of the text as Base64, so a row can give the encoded form of an
  // address shown plainly elsewhere.
  const auto base64 = [](const char* text) { return QString::fromLatin1(QByteArray(text).toBase64()); };
  // Length decides the plain rows: 33 'a' characters pass and 32 fail. Twenty letters, each with a
  // combining accent, are 40 UTF-16 code units and still fail, so the count is of user-perceived
  // characters.
  const struct {
    QString text;
    bool addressLike;
    bool sourceAddress;
  } cases[] = {
      {"@user@mastodon.social", true, true},
      {"#tag", true, true},
      {"HTTPS://EXAMPLE.ORG/feed", true, true},
      {"http:x", true, true},
      {"ftp://example.org/feed", false, false},
      {"newsletter", false, false},
      {QString(33, u'a'), true, true},
      {QString(32, u'a'), false, false},
      // 20 user-perceived characters in 40 code units.
      {QStringLiteral("e\u0301").repeated(20), false, false},
      {"$subreddit", false, true},
      {"~user", false, true},
      {"!group", false, true},
      {"^list", false, true},
      {base64("$subreddit"), false, true},
      {base64("https://example.org/feed"), false, true},
      {base64("newsletter"), false, false},
      {base64("$subreddit").chopped(1), false, false},  // not a multiple of four
      {"a!b=", false, false},                           // not Base64
      {base64("\xff\xfe$"), false, false},              // not UTF-8
  };
  for (const auto& row : cases) {
    EXPECT_EQ(isAddressLike(row.text), row.addressLike) << row.text.toStdString();
    EXPECT_EQ(isSourceAddress(row.text), row.sourceAddress) << row.text.toStdString();
  }
  // The first identifier maps to the fixed zone name, while a feed address comes back as its own
  // name.
  EXPECT_EQ(itemZoneName(QStringLiteral("0CC175B9C0F1B6A831C3")), QStringLiteral("Item Zone"));
  EXPECT_EQ(itemZoneName(QStringLiteral("http://example.org/feed")),
            QStringLiteral("http://example.org/feed"));
}

// A stored space is matched on scheme, host and port only; its realm plays no part.
TEST(AddressFunctionsTest, CredentialsOfAServerAreFoundAndRemovedBySchemeHostAndPort) {
  MemorySecretStore secrets;
  const ProtectionSpace realm{"https", "feeds.example.org", 443, "Members"};
  const ProtectionSpace plain{"http", "feeds.example.org", 80, ""};
  secrets.storeCredential(realm, {"ann", "first"});
  secrets.storeCredential(realm, {"bob", "second"});
  secrets.storeCredential(plain, {"carl", "third"});

  // The host is upper-case and no port is given, yet the https space on 443 matches. Of its two
  // credentials, the first stored, ann, is returned.
  const QUrl feed(QStringLiteral("https://FEEDS.example.org/private.xml"));
  EXPECT_EQ(credential(feed, secrets), HttpCredential({"ann", "first"}));
  // For http the implied port is 80, so the realm-less space with carl matches.
  EXPECT_EQ(credential(QUrl(QStringLiteral("http://feeds.example.org/x")), secrets),
            HttpCredential({"carl", "third"}));
  // An explicit port 8443, another host or a file URL matches no stored space, so nothing is
  // returned.
  EXPECT_FALSE(credential(QUrl(QStringLiteral("https://feeds.example.org:8443/x")), secrets));
  EXPECT_FALSE(credential(QUrl(QStringLiteral("https://other.example.org/x")), secrets));
  EXPECT_FALSE(credential(QUrl(QStringLiteral("file:///tmp/x")), secrets));

  const ProtectionSpace exact{"https", "feeds.example.org", 443, ""};
  // A default on the realm-less space with the same scheme, host and port takes precedence over
  // the first credential of the realm space.
  secrets.setDefaultCredential(exact, {"dora", "fourth"});
  EXPECT_EQ(credential(feed, secrets), HttpCredential({"dora", "fourth"}));

  // Only when the first credential of a space is the user's is it removed.
  removeCredentials(feed, {"bob", "second"}, secrets);
  // bob is the second credential of the realm space, so both credentials stay.
  EXPECT_EQ(secrets.credentials(realm).size(), 2u);
  // ann leads the realm space, so it is removed and bob is left alone there.
  removeCredentials(feed, {"ann", "first"}, secrets);
  EXPECT_EQ(secrets.credentials(realm), std::vector<HttpCredential>({{"bob", "second"}}));
}

// Each test gets its own store. The remembered folder is cleared both before and after, so one
// test's folder never leaks into another.
class FindOrCreateCategoryTest : public ::testing::Test {
 protected:
  FindOrCreateCategoryTest() { clearLastCategory(); }
  ~FindOrCreateCategoryTest() override { clearLastCategory(); }

  // Inserts an unsaved Category into the view context. Callers save when the rows must be in the
  // store.
  Category* folder(const QString& guid, const QString& title, bool system) {
    auto* folder = store.view().insertNewObject<Category>(Category::entity());
    folder->setGuid(guid);
    folder->setTitle(title);
    folder->setSystem(system);
    return folder;
  }

  StoreTestStack store;
};

TEST_F(FindOrCreateCategoryTest, FindsByGuidOrTitleAndMakesANewFolderLast) {
  // Four folders are saved: one system folder and three plain ones, with titles Title one to Title
  // three.
  folder(QStringLiteral("smart"), QStringLiteral("Smart Filters"), true);
  for (const char* name : {"one", "two", "three"})
    folder(QString::fromLatin1(name), QStringLiteral("Title ") + name, false);
  ASSERT_FALSE(store.view().save());

  // With the third argument true, the folder already titled Title two is returned rather than a
  // new one.
  Category* two = findOrCreateCategory(store.view(), QStringLiteral("Title two"), true, 7, false);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->guid(), QStringLiteral("two"));

  // With the third argument false and the fifth true, a new folder is made even though one already
  // has this title. A position of 0 places it last, at 4, the count of folders saved above.
  Category* made = findOrCreateCategory(store.view(), QStringLiteral("Title two"), false, 0, true);
  ASSERT_TRUE(made);
  EXPECT_NE(made, two);
  EXPECT_EQ(made->title(), QStringLiteral("Title two"));
  EXPECT_EQ(made->system(), false);
  // A new folder starts with sync -1, is not a system folder, and carries a creation date.
  EXPECT_EQ(made->sync(), -1);
  EXPECT_EQ(made->position(), 4);
  EXPECT_TRUE(made->created());
  // The same call now hands back the folder just made instead of making a third, because that
  // folder was remembered.
  EXPECT_EQ(findOrCreateCategory(store.view(), QStringLiteral("Title two"), false, 0, true), made);

  // A non-zero position is kept as given.
  Category* placed = findOrCreateCategory(store.view(), QStringLiteral("Imported"), true, 9, false);
  EXPECT_EQ(placed->position(), 9);
  // Position 0 again means last. Six folders now exist (four saved, plus made and placed), so
  // Other lands at 6.
  EXPECT_EQ(findOrCreateCategory(store.view(), QStringLiteral("Other"), true, 0, false)->position(), 6);
}

TEST_F(FindOrCreateCategoryTest, TheRememberedFolderIsHandedOutInTheCallersContext) {
  Category* made = findOrCreateCategory(store.view(), QStringLiteral("News"), false, 0, true);
  ASSERT_TRUE(made);
  ASSERT_FALSE(store.view().save());

  std::unique_ptr<ManagedObjectContext> background = store.stack->newBackgroundContext();
  Category* found = nullptr;
  // The call runs on the background context's own queue, so the folder it returns must belong to
  // that context.
  background->performAndWait(
      [&] { found = findOrCreateCategory(*background, QStringLiteral("News"), false, 0, true); });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->managedObjectContext(), background.get());
  // It is the same row as the folder made in the view context. It was fetched rather than
  // inserted, so the background context has nothing to save.
  EXPECT_EQ(found->objectID(), made->objectID());
  background->performAndWait([&] { EXPECT_FALSE(background->hasChanges()); });
}

TEST_F(FindOrCreateCategoryTest, AFailedFetchReachesTheCaller) {
  // Makes News the remembered folder, so the later call for Tech still needs a fetch.
  findOrCreateCategory(store.view(), QStringLiteral("News"), false, 0, true);
  // The coordinator is built on the same model but never opened, so any fetch through it fails.
  auto closed =
      std::make_shared<PersistentStoreCoordinator>(store.stack->persistentContainer()->sharedModel());
  ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue, closed);
  StoreError error;
  // The failure comes back through the error pointer with nullptr as the result, and no folder is
  // inserted into the context.
  EXPECT_EQ(findOrCreateCategory(context, QStringLiteral("Tech"), false, 0, true, &error), nullptr);
  EXPECT_EQ(error.code, StoreErrorCode::NoStore);
  EXPECT_FALSE(context.hasChanges());
}

}  // namespace
}  // namespace tidewell::test
