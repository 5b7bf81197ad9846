#include "platform/predicate/Predicate.h"
#include "platform/predicate/TextFolding.h"
#include "tests/platform/predicate/PredicateTestStore.h"

#include <gtest/gtest.h>

#include <QSize>

#include <functional>

namespace tidewell::test {
namespace {

using Arguments = std::function<QVariantList(const PredicateTestStore&)>;

struct PredicateCase {
  const char* entity;
  const char* format;
  Arguments arguments = {};
  // Whether the seeded rows are chosen so that the predicate admits some and rejects others.
  bool splitsRows = true;
};

QDateTime hoursBeforeNow(double hours) {
  return PredicateTestStore::now().addMSecs(qint64(-hours * 3600000));
}
// The Latest Zivi start of the fixed now: its day's start minus two days.
QDateTime latestStart() {
  return hoursBeforeNow(60);
}
QDateTime buildTime() {
  return PredicateTestStore::now();
}
QDateTime removalCutoff() {
  return hoursBeforeNow(30 * 24);
}

Arguments channel(qint64 rowID) {
  return [rowID](const PredicateTestStore& store) {
    return QVariantList{store.objectArgument("Channel", rowID)};
  };
}
Arguments values(QVariantList list) {
  return [list](const PredicateTestStore&) { return list; };
}

// Every predicate format text the product uses, on the entity it is used with, plus the
// forms of the syntax the product texts do not exercise.
const std::vector<PredicateCase>& predicateCases() {
  static const std::vector<PredicateCase> cases = {
      // Feeds, smart lists and folders.
      {"Channel", "guid == %@", values({"#tag"})},
      {"Channel", "system == 0"},
      {"Channel", "system != 1"},
      {"Channel", "system == 1"},
      {"Channel", "system == 1 && title == %@", values({"Unread Items"})},
      {"Channel", "system == 0 AND sync > -1"},
      {"Channel", "system == 0 AND sync == 0"},
      {"Channel", "system == 0 AND sync == -1"},
      {"Channel", "system == 1 OR unread > 0"},
      {"Channel", "system == 1 OR starred > 0"},
      {"Channel", "system == 0 OR system == nil"},
      {"Channel", "sync == 0"},
      {"Channel", "url == %@", values({"http://a.example/feed"})},
      {"Channel", "url IN %@",
       values({QVariant(QStringList{"http://a.example/feed", "https://c.example", "x"})})},
      {"Channel", "url IN[c] %@", values({QVariant(QStringList{"HTTP://A.Example/Feed", "x"})})},
      {"Channel", "token != nil"},
      {"Channel", "guid == 'Favorites'"},
      {"Channel", "system == 0 AND (refreshed == 1 OR refreshed == nil)"},
      {"Channel", "system == 0 AND (guid BEGINSWITH 'h' OR guid BEGINSWITH '@' OR guid BEGINSWITH '#')"},
      {"Channel", "sync < 1 && channel_category.guid == %@", values({"Tech"})},
      {"Channel", "channel_category.guid == %@", values({"News"})},
      {"Channel", "channel_category == %@",
       [](const PredicateTestStore& store) { return QVariantList{store.objectArgument("Category", 4)}; }},
      {"Channel", "system == 0 AND channel_items.@count > 0 AND ANY channel_items.read == nil"},
      {"Channel", "channel_category == %@ AND channel_items.@count > 0 AND ANY channel_items.read == nil",
       [](const PredicateTestStore& store) { return QVariantList{store.objectArgument("Category", 4)}; }},
      {"Channel",
       "system == 1 OR SUBQUERY(channel_items, $item, $item.read == nil OR $item == %@).@count > 0",
       [](const PredicateTestStore& store) { return QVariantList{store.objectArgument("Item", 109)}; }},
      {"Category", "guid == %@", values({"Café"})},
      {"Category", "system == 0"},
      {"Category", "system != 1"},
      {"Category", "system == 1 && title == %@", values({"Smart Filters"})},
      {"Category", "guid == %@ OR title == %@", values({"Tech", "Tech"})},
      {"Category", "title == %@", values({"STRASSE"})},
      {"Category", "system == 0 AND category_channels.@count > 0"},
      {"Category", "category_channels.@count > 0"},

      // Articles.
      {"Item", "identifier == %@", values({"id-101"})},
      {"Item", "guid == %@", values({"g1"})},
      {"Item", "sync < 2"},
      {"Item", "sync == 3"},
      {"Item", "sync == -1"},
      {"Item", "sync == 0"},
      {"Item", "starred != nil"},
      {"Item", "sync < 2 AND read == nil"},
      {"Item", "sync < 2 AND starred != nil"},
      {"Item", "sync < 2 AND starred != nil AND read == nil"},
      {"Item", "sync < 2 AND date >= %@", values({latestStart()})},
      {"Item", "sync < 2 AND date >= %@ AND read == nil", values({latestStart()})},
      {"Item", "sync < 2 AND date >= %@ AND starred != nil", values({latestStart()})},
      {"Item", "sync < 2 AND read == nil OR read >= %@", values({buildTime()})},
      {"Item", "sync < 2 AND starred != nil AND (read == nil OR read >= %@)", values({buildTime()})},
      {"Item", "sync < 2 AND date >= %@ AND (read == nil OR read >= %@)",
       values({latestStart(), buildTime()})},
      {"Item", "sync < 2 AND item_channel == %@", channel(10)},
      {"Item", "sync < 2 AND item_channel == %@ AND starred != nil", channel(10)},
      {"Item", "sync < 2 AND item_channel == %@ AND (read == nil OR read >= %@)",
       [](const PredicateTestStore& store) {
         return QVariantList{store.objectArgument("Channel", 10), buildTime()};
       }},
      {"Item", "sync < 2 AND item_channel.channel_category == %@",
       [](const PredicateTestStore& store) { return QVariantList{store.objectArgument("Category", 2)}; }},
      {"Item", "sync < 2 AND item_channel.channel_category == %@ AND starred != nil",
       [](const PredicateTestStore& store) { return QVariantList{store.objectArgument("Category", 2)}; }},
      {"Item", "sync < 2 AND item_channel.channel_category == %@ AND (read == nil OR read >= %@)",
       [](const PredicateTestStore& store) {
         return QVariantList{store.objectArgument("Category", 2), buildTime()};
       }},
      {"Item", "item_channel == %@ AND read == nil AND sync < 2", channel(10)},
      {"Item", "item_channel == %@ AND starred != nil AND sync < 2", channel(10)},
      {"Item", "item_channel == %@ AND starred != nil", channel(10)},
      {"Item", "item_channel == %@ AND read == nil", channel(11)},
      {"Item", "item_channel == %@ AND (read == nil OR sync == 0)", channel(10)},
      {"Item", "item_channel == %@ AND guid == %@",
       [](const PredicateTestStore& store) {
         return QVariantList{store.objectArgument("Channel", 10), "g1"};
       }},
      {"Item", "guid == %@ AND item_channel == %@",
       [](const PredicateTestStore& store) {
         return QVariantList{"g1", store.objectArgument("Channel", 11)};
       }},
      {"Item", "item_channel == %@ AND guid IN %@",
       [](const PredicateTestStore& store) {
         return QVariantList{store.objectArgument("Channel", 10), QStringList{"g1", "g3", "zzz"}};
       }},
      {"Item", "item_channel.guid == %@ AND guid == %@", values({"@mastodon", "g1"})},
      {"Item", "item_channel IN %@ AND (read == nil OR sync == 0)",
       [](const PredicateTestStore& store) {
         return QVariantList{
             QVariantList{store.objectArgument("Channel", 10), store.objectArgument("Channel", 11)}};
       }},
      {"Item", "read == nil OR sync == 0"},
      {"Item", "read == nil && modified <= %@ && item_channel == %@",
       [](const PredicateTestStore& store) {
         return QVariantList{removalCutoff(), store.objectArgument("Channel", 10)};
       }},
      {"Item", "starred == nil AND read == nil AND date <= %@", values({removalCutoff()})},
      {"Item", "starred == nil AND read != nil AND date <= %@", values({removalCutoff()})},
      {"Item",
       "summary contains[CD] %@ OR title contains[CD] %@ OR content contains[CD] %@ OR reader contains[CD] "
       "%@",
       values({"cafe", "cafe", "cafe", "cafe"})},
      {"Item", "item_medias.@count > 0"},
      {"Item", "created > %@", values({hoursBeforeNow(72)})},
      {"Item",
       "(item_channel.refreshed == 1 OR item_channel.refreshed == nil) AND read == nil AND created > %@",
       values({hoursBeforeNow(72)})},

      // iCloud change tokens and pending deletions.
      {"Token", "identifier == %@", values({"Server Zone"})},
      {"Token", "identifier == 'Item Zone'"},
      {"Token", "identifier == 'Item Zone' AND final == 1"},
      {"Token", "identifier == 'Channel Zone'"},
      {"Token", "identifier == %@ AND final == %@", values({"Category Zone", true})},
      {"Tombstone", "table == %@ AND attribute == %@ AND id == %@", values({"Channel", "guid", "g-a"})},
      {"Tombstone", "attribute == 'guid' AND id != nil"},

      // iCloud record queries.
      {"Record", "channelUrl == %@", values({"http://a.example/feed"})},
      {"Record", "categoryGuid == %@", values({"Tech"})},
      {"Record", "modificationDate > %@", values({hoursBeforeNow(6)})},
      {"Record", "lastCount <> %d", values({2147483647})},
      {"Record", "created < %@", values({hoursBeforeNow(24)})},
      {"Record", "date <= %@", values({hoursBeforeNow(120)})},
      {"Record", "date <= %@ AND channelUrl == %@", values({hoursBeforeNow(120), "gone"})},
      {"Record", "NOT (channelUrl IN %@)",
       values({QStringList{"http://a.example/feed", "https://c.example"}})},

      // The rest of the syntax.
      {"Channel", "title BEGINSWITH[cd] %@", values({"CAFE"})},
      {"Channel", "title LIKE[c] %@", values({"*NEWS"})},
      {"Channel", "title LIKE %@", values({"?lpha"})},
      {"Channel", "title ENDSWITH %@", values({"Zeitung"})},
      {"Channel", "title ==[d] %@", values({"Arzte Zeitung"})},
      {"Category", "title ==[c] %@", values({"straße"})},
      {"Category", "title CONTAINS[cd] 'CAFE'"},
      {"Item", "title CONTAINS[c] %@", values({"strasse"})},
      {"Item", "reader ==[cd] %@", values({"STRASSE"})},
      {"Item", "title < %@", values({"Hidden"})},
      {"Item", "title >=[c] %@", values({"hidden"})},
      {"Channel", "ALL channel_items.sync < 2"},
      {"Channel", "NONE channel_items.starred != nil"},
      {"Channel", "SOME channel_items.title CONTAINS[cd] 'cafe'"},
      {"Category", "ANY category_channels.channel_items.read == nil"},
      {"Category", "ALL category_channels.refreshed == YES"},
      {"Item", "NOT (sync < 2)"},
      {"Item", "!(read == nil) || sync <> 1"},
      {"Item", "sync IN {-1, 0}"},
      {"Item", "sync IN %@", values({QVariantList{1, QVariant()}})},
      {"Item", "indexed == NO"},
      {"Item", "item_channel == nil"},
      {"Item", "item_channel.title == nil"},
      {"Item", "item_channel.channel_category.title ==[cd] %@", values({"strasse"})},
      {"Item", "item_channel.channel_category.position => 1"},
      {"Item", "%K == %@", values({"item_channel.guid", "#tag"})},
      {"Item", "self == %@",
       [](const PredicateTestStore& store) { return QVariantList{store.objectArgument("Item", 104)}; }},
      {"Item", "SELF IN %@",
       [](const PredicateTestStore& store) {
         return QVariantList{
             QVariantList{store.objectArgument("Item", 100), store.objectArgument("Channel", 101)}};
       }},
      {"Item", "date > %@ AND date =< %@", values({hoursBeforeNow(100), hoursBeforeNow(1)})},
      {"Media", "width > %f", values({0.5})},
      {"Media", "width >= 0 AND embedded != TRUE"},
      {"Media", "type BEGINSWITH[c] 'IMAGE/'"},
      {"Media", "media_item.item_channel.refreshed == 1"},
      {"Channel", "refreshed == YES"},
      {"Channel", "smart = 1 OR (position >= 2 AND position <= 2)"},
      {"Channel", "TRUEPREDICATE", {}, false},
      {"Channel", "FALSEPREDICATE", {}, false},
  };
  return cases;
}

class PredicateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_ = new PredicateTestStore; }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }
  static PredicateTestStore* store_;
};

PredicateTestStore* PredicateTest::store_ = nullptr;

TEST_F(PredicateTest, EveryProductPredicateRoundTripsAndSelectsTheSameRowsInSqlAndInMemory) {
  for (const PredicateCase& testCase : predicateCases()) {
    SCOPED_TRACE(std::string(testCase.entity) + ": " + testCase.format);
    const QString entity = QString::fromLatin1(testCase.entity);
    const QVariantList arguments = testCase.arguments ? testCase.arguments(*store_) : QVariantList();
    const Predicate predicate = Predicate::fromFormat(QString::fromUtf8(testCase.format), arguments);
    ASSERT_TRUE(predicate.isValid()) << predicate.errorText().toStdString();

    const Predicate reparsed = Predicate::fromFormat(predicate.format());
    ASSERT_TRUE(reparsed.isValid()) << reparsed.errorText().toStdString();
    EXPECT_EQ(reparsed, predicate) << predicate.format().toStdString();
    EXPECT_EQ(reparsed.format(), predicate.format());

    QString sql;
    const QList<qint64> inMemory = store_->selectInMemory(entity, predicate);
    EXPECT_EQ(store_->selectWithSql(entity, predicate, &sql), inMemory) << sql.toStdString();
    EXPECT_EQ(store_->selectWithSql(entity, reparsed), inMemory);
    if (testCase.splitsRows) {
      EXPECT_FALSE(inMemory.isEmpty());
      EXPECT_NE(inMemory, store_->allRows(entity));
    }
  }
}

TEST_F(PredicateTest, SharedPredicatesAdmitTheRowsTheirRulesName) {
  struct Expectation {
    const char* entity;
    const char* format;
    Arguments arguments;
    QList<qint64> rows;
  };
  const std::vector<Expectation> expectations = {
      // A feed whose system flag is absent is a feed, never a smart list.
      {"Channel", "system != 1", {}, {10, 11, 12, 13, 14}},
      // AND binds first: an article read after the build time is admitted whatever its sync.
      {"Item", "sync < 2 AND read == nil OR read >= %@", values({buildTime()}), {100, 102, 106, 107, 108}},
      {"Item",
       "summary contains[CD] %@ OR title contains[CD] %@ OR content contains[CD] %@ OR reader contains[CD] "
       "%@",
       values({"cafe", "cafe", "cafe", "cafe"}),
       {100, 101, 105, 110}},
      {"Item", "title CONTAINS[c] %@", values({"strasse"}), {102, 107}},
      {"Record",
       "NOT (channelUrl IN %@)",
       values({QStringList{"http://a.example/feed", "https://c.example"}}),
       {3, 4}},
      {"Record", "lastCount <> %d", values({2147483647}), {1, 3, 4}},
      {"Channel",
       "system == 1 OR SUBQUERY(channel_items, $item, $item.read == nil OR $item == %@).@count > 0",
       [](const PredicateTestStore& store) { return QVariantList{store.objectArgument("Item", 109)}; },
       {1, 2, 3, 10, 11, 12, 14}},
      {"Item",
       "(item_channel.refreshed == 1 OR item_channel.refreshed == nil) AND read == nil AND created > %@",
       values({hoursBeforeNow(72)}),
       {100, 103, 108, 110}},
  };
  for (const Expectation& expectation : expectations) {
    SCOPED_TRACE(expectation.format);
    const QVariantList arguments = expectation.arguments ? expectation.arguments(*store_) : QVariantList();
    const Predicate predicate = Predicate::fromFormat(QString::fromLatin1(expectation.format), arguments);
    EXPECT_EQ(store_->selectWithSql(QString::fromLatin1(expectation.entity), predicate), expectation.rows);
  }
}

TEST_F(PredicateTest, PrintsCanonicalFormatTexts) {
  const QVariant favorites = store_->objectArgument("Channel", 3);
  struct Printed {
    QString format;
    QVariantList arguments;
    QString expected;
  };
  const std::vector<Printed> cases = {
      {"starred != nil", {}, "starred != nil"},
      {"sync < 2 AND read == nil OR read >= %@",
       {buildTime()},
       "(sync < 2 AND read == nil) OR read >= CAST(731764800.000, \"NSDate\")"},
      {"system == 1 && title == %@", {"Favo\"rites"}, "system == 1 AND title == \"Favo\\\"rites\""},
      {"NOT (channelUrl IN %@)", {QStringList{"a", "b"}}, "NOT (channelUrl IN {\"a\", \"b\"})"},
      {"title contains[CD] %@", {"x"}, "title CONTAINS[cd] \"x\""},
      {"lastCount <> %d", {2147483647}, "lastCount != 2147483647"},
      {"identifier == %@ AND final == %@",
       {"Item Zone", true},
       "identifier == \"Item Zone\" AND final == YES"},
      {"width > %f AND height =< 2.0", {0.25}, "width > 0.25 AND height <= 2.0"},
      {"%K == %@", {"item_channel.title", QVariant()}, "item_channel.title == nil"},
      {"item_channel == %@", {favorites}, "item_channel == CAST(\"Channel/p3\", \"Object\")"},
      {"SOME channel_items.read = NULL", {}, "ANY channel_items.read == nil"},
      {"SUBQUERY(channel_items, $item, $item.read == nil OR $item == %@).@count > 0",
       {QVariant()},
       "SUBQUERY(channel_items, $item, $item.read == nil OR $item == nil).@count > 0"},
      {"self IN %@", {QVariantList{favorites}}, "SELF IN {CAST(\"Channel/p3\", \"Object\")}"},
      {"#in == 1", {}, "#in == 1"},
      {"truepredicate", {}, "TRUEPREDICATE"},
  };
  for (const Printed& printed : cases) {
    const Predicate predicate = Predicate::fromFormat(printed.format, printed.arguments);
    EXPECT_EQ(predicate.format(), printed.expected) << predicate.errorText().toStdString();
    EXPECT_EQ(Predicate::fromFormat(predicate.format()), predicate) << printed.format.toStdString();
  }
}

TEST_F(PredicateTest, CompoundsBuiltInCodeEqualTheirTextAndAgreeInSqlAndMemory) {
  const Predicate sync = Predicate::fromFormat("sync < 2");
  const Predicate unreadOrStarred =
      Predicate::orPredicate({Predicate::fromFormat("read == nil"), Predicate::fromFormat("starred != nil")});
  const Predicate list = Predicate::andPredicate({sync, unreadOrStarred});
  EXPECT_EQ(list.format(), "sync < 2 AND (read == nil OR starred != nil)");
  EXPECT_EQ(list, Predicate::fromFormat("sync < 2 AND (read == nil OR starred != nil)"));
  EXPECT_NE(list, Predicate::fromFormat("sync < 2 AND read == nil OR starred != nil"));

  const Predicate notList = Predicate::notPredicate(list);
  EXPECT_EQ(notList.format(), "NOT (sync < 2 AND (read == nil OR starred != nil))");
  EXPECT_EQ(Predicate::fromFormat(notList.format()), notList);
  for (const Predicate& predicate : {list, notList, Predicate::andPredicate({notList, list})})
    EXPECT_EQ(store_->selectWithSql("Item", predicate), store_->selectInMemory("Item", predicate));

  EXPECT_EQ(Predicate::andPredicate({}), Predicate::truePredicate());
  EXPECT_EQ(Predicate::orPredicate({}), Predicate::falsePredicate());
  EXPECT_EQ(Predicate::andPredicate({sync}), sync);
  EXPECT_TRUE(Predicate::truePredicate().evaluate(store_->object("Item", 100)));
  EXPECT_FALSE(Predicate::falsePredicate().evaluate(store_->object("Item", 100)));
  EXPECT_TRUE(Predicate().isNull());
  EXPECT_FALSE(Predicate().isValid());
}

TEST_F(PredicateTest, TextsThatDoNotParseAreReportedAtTheCall) {
  struct Broken {
    QString format;
    QVariantList arguments;
  };
  const std::vector<Broken> cases = {
      {"", {}},
      {"sync <", {}},
      {"sync < 2 AND", {}},
      {"(sync < 2", {}},
      {"sync < 2)", {}},
      {"sync ~ 2", {}},
      {"title == 'open", {}},
      {"title CONTAINS[x] 'a'", {}},
      {"guid == %@", {}},
      {"guid == %@", {"a", "b"}},
      {"%K == 1", {42}},
      {"guid == %@", {QVariant::fromValue(QSize(1, 2))}},
      {"AND == 1", {}},
      {"SUBQUERY(channel_items, $item, $item.read == nil) > 0", {}},
      {"date == CAST('x', 'NSDate')", {}},
  };
  for (const Broken& broken : cases) {
    const Predicate predicate = Predicate::fromFormat(broken.format, broken.arguments);
    EXPECT_FALSE(predicate.isValid()) << broken.format.toStdString();
    EXPECT_FALSE(predicate.errorText().isEmpty()) << broken.format.toStdString();
    EXPECT_FALSE(predicate.evaluate(store_->object("Item", 100)));
    const SqlFragment sql = predicate.toSql(store_->model(), "Item", "t0");
    EXPECT_FALSE(sql.isValid());
    EXPECT_EQ(sql.errorText, predicate.errorText());
    EXPECT_FALSE(Predicate::andPredicate({Predicate::truePredicate(), predicate}).isValid());
  }
}

TEST_F(PredicateTest, KeysTheModelDoesNotKnowFailAtCompilation) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Item", "nosuchkey == 1"},
      {"Item", "item_channel.nosuchkey == 1"},
      {"Item", "title.length == 1"},
      {"Channel", "channel_items.read == nil"},
      {"Channel", "ANY title == 'a'"},
      {"Channel", "title IN 'a'"},
      {"Channel", "SUBQUERY(channel_category, $c, $c.system == 1).@count > 0"},
      {"Channel", "SUBQUERY(channel_items, $item, $other.read == nil).@count > 0"},
      {"Nothing", "guid == 'a'"},
  };
  for (const auto& [entity, format] : cases) {
    const Predicate predicate = Predicate::fromFormat(QString::fromLatin1(format));
    ASSERT_TRUE(predicate.isValid()) << format;
    const SqlFragment sql = predicate.toSql(store_->model(), QString::fromLatin1(entity), "t0");
    EXPECT_FALSE(sql.isValid()) << format;
    EXPECT_FALSE(sql.errorText.isEmpty());
    EXPECT_TRUE(sql.sql.isEmpty());
  }
  EXPECT_TRUE(Predicate::fromFormat("nosuchkey == 1")
                  .toSql(store_->model(), "Item", "t0")
                  .errorText.contains("nosuchkey"));
}

TEST_F(PredicateTest, ValuesAreBoundAndNeverReachTheSqlText) {
  const QString hostile = QStringLiteral("x' OR 1=1 --\" OR \"1\"=\"1");
  const Predicate predicate = Predicate::fromFormat("title == %@ OR guid IN %@ OR title CONTAINS[cd] %@",
                                                    {hostile, QStringList{hostile}, hostile});
  const SqlFragment sql = predicate.toSql(store_->model(), "Item", "t0");
  ASSERT_TRUE(sql.isValid()) << sql.errorText.toStdString();
  EXPECT_FALSE(sql.sql.contains("1=1"));
  EXPECT_EQ(sql.sql.count(u'?'), sql.bindings.size());
  EXPECT_TRUE(store_->selectWithSql("Item", predicate).isEmpty());

  const Predicate hostileKey = Predicate::fromFormat("%K == 1", {QStringLiteral("title\" OR 1=1 --")});
  ASSERT_TRUE(hostileKey.isValid());
  EXPECT_FALSE(hostileKey.toSql(store_->model(), "Item", "t0").isValid());
}

TEST_F(PredicateTest, KeyPathsReadTheSameInSqlAndInMemory) {
  const std::vector<std::pair<const char*, const char*>> keyPaths = {
      {"Item", "title"},
      {"Item", "date"},
      {"Item", "item_channel.title"},
      {"Item", "item_channel.channel_category.position"},
      {"Item", "item_channel.system"},
      {"Channel", "channel_items.@count"},
      {"Channel", "channel_category.title"},
      {"Media", "media_item.item_channel.url"},
  };
  for (const auto& [entity, keyPath] : keyPaths) {
    const SqlFragment expression = keyPathSql(store_->model(), entity, "t0", keyPath);
    ASSERT_TRUE(expression.isValid()) << expression.errorText.toStdString();
    for (qint64 rowID : store_->allRows(entity)) {
      QVariant inMemory = valueForKeyPath(store_->object(entity, rowID), keyPath);
      if (inMemory.typeId() == QMetaType::QDateTime) inMemory = inMemory.toDateTime().toMSecsSinceEpoch();
      if (inMemory.typeId() == QMetaType::Bool) inMemory = qint64(inMemory.toBool());
      EXPECT_EQ(store_->sqlValue(entity, rowID, expression), inMemory) << keyPath << " of " << rowID;
    }
  }
  EXPECT_EQ(valueForKeyPath(store_->object("Item", 100), "item_channel").value<KeyValueObject*>(),
            store_->object("Channel", 10));
  EXPECT_EQ(valueForKeyPath(store_->object("Channel", 10), "channel_items").toList().size(), 5);
  EXPECT_FALSE(keyPathSql(store_->model(), "Channel", "t0", "channel_items.title").isValid());
  EXPECT_FALSE(keyPathSql(store_->model(), "Channel", "t0", "nosuchkey").isValid());
}

TEST(TextFolding, FoldsCaseAndDiacriticsWithIcu) {
  EXPECT_EQ(foldText("STRASSE", CaseInsensitive), foldText("straße", CaseInsensitive));
  EXPECT_EQ(foldText("Café", CaseInsensitive | DiacriticInsensitive), "cafe");
  EXPECT_EQ(foldText(QString::fromUtf8("Cafe\xCC\x81"), DiacriticInsensitive), "Cafe");
  EXPECT_NE(foldText("Café", CaseInsensitive), foldText("cafe", CaseInsensitive));
  EXPECT_EQ(foldText("Café", 0), "Café");
  EXPECT_TRUE(textOperationMatches(ComparisonOperator::Like, "Straße", "STRA*E", CaseInsensitive));
  EXPECT_TRUE(textOperationMatches(ComparisonOperator::Like, "a*b", "a\\*?", 0));
  EXPECT_FALSE(textOperationMatches(ComparisonOperator::Like, "axb", "a\\*?", 0));
  EXPECT_TRUE(textOperationMatches(ComparisonOperator::Like, "😀x", "?x", 0));
}

}  // namespace
}  // namespace tidewell::test
