#include "tests/platform/predicate/PredicateTestStore.h"

#include "platform/predicate/PredicateSqlFunctions.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

namespace tidewell::test {
namespace {

AttributeDescription text(const char* name) {
  return {QString::fromLatin1(name), AttributeType::String};
}
AttributeDescription integer(const char* name) {
  return {QString::fromLatin1(name), AttributeType::Integer};
}
AttributeDescription boolean(const char* name) {
  return {QString::fromLatin1(name), AttributeType::Boolean};
}
AttributeDescription date(const char* name) {
  return {QString::fromLatin1(name), AttributeType::Date};
}
AttributeDescription bytes(const char* name) {
  return {QString::fromLatin1(name), AttributeType::Binary};
}

RelationshipDescription toOne(const char* name, const char* destination, const char* inverse) {
  return {QString::fromLatin1(name), QString::fromLatin1(destination), QString::fromLatin1(inverse), false};
}
RelationshipDescription toMany(const char* name, const char* destination, const char* inverse) {
  return {QString::fromLatin1(name), QString::fromLatin1(destination), QString::fromLatin1(inverse), true};
}

ManagedObjectModel storeModel() {
  ManagedObjectModel model;
  model.addEntity(
      {QStringLiteral("Channel"),
       {date("created"),      date("date"),       date("archived"),      text("guid"),
        text("latest"),       text("icon"),       integer("interval"),   date("modified"),
        integer("position"),  bytes("predicate"), date("read"),          boolean("smart"),
        boolean("refreshed"), text("summary"),    integer("sync"),       boolean("system"),
        text("title"),        text("type"),       text("url"),           text("website"),
        bytes("token"),       bytes("config"),    boolean("background"), integer("authentication"),
        integer("unread"),    integer("starred"), integer("primary"),    text("language")},
       {toMany("channel_items", "Item", "item_channel"),
        toOne("channel_category", "Category", "category_channels")}});
  model.addEntity(
      {QStringLiteral("Item"),
       {text("identifier"), text("author"),   text("content"),    date("created"),      date("date"),
        text("guid"),       text("related"),  boolean("indexed"), boolean("unstarred"), integer("type"),
        text("link"),       date("modified"), text("poster"),     text("reader"),       date("read"),
        date("starred"),    text("summary"),  integer("sync"),    text("title"),        date("previous"),
        integer("engine")},
       {toOne("item_channel", "Channel", "channel_items"), toMany("item_medias", "Media", "media_item")}});
  model.addEntity({QStringLiteral("Category"),
                   {date("created"), date("modified"), text("guid"), integer("position"), boolean("standard"),
                    integer("sync"), boolean("system"), text("title")},
                   {toMany("category_channels", "Channel", "channel_category")}});
  model.addEntity(
      {QStringLiteral("Media"),
       {text("url"), text("type"), text("title"), integer("width"), integer("height"), boolean("embedded")},
       {toOne("media_item", "Item", "item_medias")}});
  model.addEntity({QStringLiteral("Token"),
                   {text("identifier"), bytes("data"), date("created"), date("modified"), boolean("final")}});
  model.addEntity(
      {QStringLiteral("Tombstone"), {text("table"), text("attribute"), text("id"), date("created")}});
  // The fields the iCloud record queries filter on, so their texts are checked the same way.
  model.addEntity({QStringLiteral("Record"),
                   {text("channelUrl"), text("categoryGuid"), date("modificationDate"), integer("lastCount"),
                    date("created"), date("date")}});
  return model;
}

QDateTime hoursAgo(double hours) {
  return PredicateTestStore::now().addMSecs(qint64(-hours * 3600 * 1000));
}

struct SeedRow {
  const char* entity;
  qint64 rowID;
  QVariantMap values;
};

// Rows chosen so that every shared predicate admits some and rejects others: absent
// sync and system, read dates on both sides of the build time, Unicode titles that only
// match once folded, feeds without articles, articles without a feed.
std::vector<SeedRow> seedRows() {
  const QVariant none;
  return {
      {"Category",
       1,
       {{"guid", "Smart Filters"},
        {"title", "Smart Filters"},
        {"system", true},
        {"position", -1},
        {"sync", 1}}},
      {"Category", 2, {{"guid", "Tech"}, {"title", "Tech"}, {"system", false}, {"position", 0}, {"sync", 0}}},
      {"Category", 3, {{"guid", "Café"}, {"title", "Café Culture"}, {"position", 1}, {"sync", -1}}},
      {"Category",
       4,
       {{"guid", "News"}, {"title", "STRASSE"}, {"system", false}, {"position", 2}, {"sync", 1}}},
      {"Category", 5, {{"guid", "Empty"}, {"title", "Empty"}, {"system", false}, {"position", 3}}},

      {"Channel",
       1,
       {{"guid", "Latest Zivi"},
        {"title", "Latest Zivi"},
        {"system", true},
        {"smart", false},
        {"position", 0},
        {"url", ""},
        {"channel_category", 1},
        {"sync", 1},
        {"unread", 5}}},
      {"Channel",
       2,
       {{"guid", "Unread Items"},
        {"title", "Unread Items"},
        {"system", true},
        {"smart", false},
        {"position", 1},
        {"url", ""},
        {"channel_category", 1},
        {"sync", 1}}},
      {"Channel",
       3,
       {{"guid", "Favorites"},
        {"title", "Favorites"},
        {"system", true},
        {"smart", true},
        {"position", 2},
        {"url", ""},
        {"channel_category", 1},
        {"sync", 1},
        {"starred", 2}}},
      {"Channel",
       10,
       {{"guid", "http://a.example/feed"},
        {"title", "Alpha"},
        {"system", false},
        {"sync", 1},
        {"url", "http://a.example/feed"},
        {"channel_category", 2},
        {"refreshed", true},
        {"unread", 3},
        {"token", QByteArray("\x01\x02", 2)},
        {"type", "rss"}}},
      {"Channel",
       11,
       {{"guid", "@mastodon"},
        {"title", "café"},
        {"url", "@me@mastodon.social"},
        {"starred", 1},
        {"type", "mastodon"}}},
      {"Channel",
       12,
       {{"guid", "#tag"},
        {"title", "straße news"},
        {"system", false},
        {"sync", 0},
        {"url", "https://c.example"},
        {"channel_category", 4},
        {"refreshed", false},
        {"unread", 0}}},
      {"Channel",
       13,
       {{"guid", "md5abc"},
        {"title", "Empty feed"},
        {"system", false},
        {"sync", -1},
        {"url", "https://e.example"},
        {"channel_category", 2}}},
      {"Channel",
       14,
       {{"guid", "https://d.example/feed"},
        {"title", "Ärzte Zeitung"},
        {"system", false},
        {"sync", 1},
        {"url", "https://d.example/feed"},
        {"channel_category", 4},
        {"refreshed", true}}},

      {"Item",
       100,
       {{"item_channel", 10},
        {"sync", 1},
        {"date", hoursAgo(1)},
        {"created", hoursAgo(1)},
        {"modified", hoursAgo(1)},
        {"guid", "g1"},
        {"identifier", "id-100"},
        {"title", "Café opening"}}},
      {"Item",
       101,
       {{"item_channel", 10},
        {"sync", 0},
        {"read", hoursAgo(2)},
        {"starred", hoursAgo(3)},
        {"date", hoursAgo(50)},
        {"created", hoursAgo(49)},
        {"modified", hoursAgo(40 * 24)},
        {"guid", "g2"},
        {"identifier", "id-101"},
        {"title", "Plain"},
        {"summary", "The CAFE is open"}}},
      {"Item",
       102,
       {{"item_channel", 10},
        {"sync", -1},
        {"read", hoursAgo(-1)},
        {"date", hoursAgo(4 * 24)},
        {"created", hoursAgo(4 * 24)},
        {"guid", "g3"},
        {"identifier", "id-102"},
        {"title", "STRASSE closed"}}},
      {"Item",
       103,
       {{"item_channel", 10},
        {"sync", 3},
        {"starred", hoursAgo(1)},
        {"date", hoursAgo(1)},
        {"created", hoursAgo(1)},
        {"modified", hoursAgo(35 * 24)},
        {"guid", "g4"},
        {"identifier", "id-103"},
        {"title", "Hidden"}}},
      {"Item", 104, {{"item_channel", 11}}},
      {"Item",
       105,
       {{"item_channel", 11},
        {"sync", 1},
        {"read", hoursAgo(50 * 24)},
        {"date", hoursAgo(60 * 24)},
        {"created", hoursAgo(60 * 24)},
        {"guid", "g1"},
        {"identifier", "id-105"},
        {"content", "<p>café</p>"}}},
      {"Item",
       106,
       {{"item_channel", 11},
        {"sync", 1},
        {"date", hoursAgo(45 * 24)},
        {"created", hoursAgo(45 * 24)},
        {"guid", "g6"},
        {"identifier", "id-106"},
        {"reader", "Straße"},
        {"indexed", true}}},
      {"Item",
       107,
       {{"item_channel", 12},
        {"sync", 0},
        {"starred", hoursAgo(5)},
        {"date", hoursAgo(70 * 24)},
        {"created", hoursAgo(70 * 24)},
        {"guid", "g7"},
        {"identifier", "id-107"},
        {"title", "straße"},
        {"indexed", false}}},
      {"Item",
       108,
       {{"sync", 1},
        {"date", hoursAgo(0)},
        {"created", hoursAgo(0)},
        {"guid", "g8"},
        {"identifier", "id-108"},
        {"title", "Orphan"}}},
      {"Item",
       109,
       {{"item_channel", 14},
        {"sync", 1},
        {"read", hoursAgo(24)},
        {"starred", hoursAgo(24)},
        {"date", hoursAgo(24)},
        {"created", hoursAgo(24)},
        {"modified", hoursAgo(24)},
        {"guid", "g9"},
        {"identifier", "id-109"},
        {"title", "Ärzte"}}},
      {"Item",
       110,
       {{"item_channel", 10},
        {"sync", 2},
        {"date", hoursAgo(2)},
        {"created", hoursAgo(2)},
        {"guid", "g10"},
        {"identifier", "id-110"},
        {"title", "cafe"}}},

      {"Media",
       200,
       {{"media_item", 100}, {"type", "image/jpeg"}, {"width", 640}, {"url", "https://a.example/1.jpg"}}},
      {"Media", 201, {{"media_item", 100}, {"type", "IMAGE/PNG"}, {"embedded", true}}},
      {"Media", 202, {{"media_item", 105}, {"width", 0}, {"embedded", false}}},
      {"Media", 203, {{"type", "audio/mpeg"}, {"width", none}}},

      {"Token", 1, {{"identifier", "Item Zone"}, {"final", true}, {"data", QByteArray("token")}}},
      {"Token", 2, {{"identifier", "Channel Zone"}, {"final", false}}},
      {"Token", 3, {{"identifier", "Server Zone"}}},
      {"Token", 4, {{"identifier", "Category Zone"}, {"final", true}}},

      {"Tombstone", 1, {{"table", "Channel"}, {"attribute", "guid"}, {"id", "g-a"}}},
      {"Tombstone", 2, {{"table", "Category"}, {"attribute", "guid"}, {"id", "g-b"}}},
      {"Tombstone", 3, {{"table", "Channel"}, {"attribute", "guid"}}},
      {"Tombstone", 4, {{"table", "Channel"}, {"attribute", "url"}, {"id", "g-a"}}},

      {"Record",
       1,
       {{"channelUrl", "http://a.example/feed"},
        {"categoryGuid", "Tech"},
        {"modificationDate", hoursAgo(1)},
        {"lastCount", 5},
        {"created", hoursAgo(48)},
        {"date", hoursAgo(240)}}},
      {"Record",
       2,
       {{"channelUrl", "https://c.example"},
        {"categoryGuid", "News"},
        {"modificationDate", hoursAgo(5)},
        {"lastCount", 2147483647},
        {"created", hoursAgo(1)},
        {"date", hoursAgo(24)}}},
      {"Record", 3, {}},
      {"Record",
       4,
       {{"channelUrl", "gone"},
        {"categoryGuid", "Tech"},
        {"modificationDate", hoursAgo(720)},
        {"lastCount", 0},
        {"created", hoursAgo(72)},
        {"date", hoursAgo(960)}}},
  };
}

QString quoted(const QString& name) {
  return u'"' + name + u'"';
}

void bindValue(sqlite3_stmt* statement, int index, const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString: {
      const QString text = value.toString();
      sqlite3_bind_text16(statement, index, text.constData(), int(text.size() * 2), SQLITE_TRANSIENT);
      break;
    }
    case QMetaType::QByteArray: {
      const QByteArray data = value.toByteArray();
      sqlite3_bind_blob(statement, index, data.constData(), int(data.size()), SQLITE_TRANSIENT);
      break;
    }
    case QMetaType::Double:
      sqlite3_bind_double(statement, index, value.toDouble());
      break;
    case QMetaType::QDateTime:
      sqlite3_bind_int64(statement, index, value.toDateTime().toMSecsSinceEpoch());
      break;
    case QMetaType::Bool:
      sqlite3_bind_int64(statement, index, value.toBool() ? 1 : 0);
      break;
    default:
      if (value.isValid())
        sqlite3_bind_int64(statement, index, value.toLongLong());
      else
        sqlite3_bind_null(statement, index);
  }
}

QVariant columnValue(sqlite3_stmt* statement, int column, AttributeType type) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return {};
  switch (type) {
    case AttributeType::String:
      return QString(static_cast<const QChar*>(sqlite3_column_text16(statement, column)),
                     sqlite3_column_bytes16(statement, column) / 2);
    case AttributeType::Integer:
      return qint64(sqlite3_column_int64(statement, column));
    case AttributeType::Double:
      return sqlite3_column_double(statement, column);
    case AttributeType::Boolean:
      return sqlite3_column_int64(statement, column) != 0;
    case AttributeType::Date:
      return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, column), Qt::UTC);
    case AttributeType::Binary:
      return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                        sqlite3_column_bytes(statement, column));
  }
  return {};
}

class Statement {
 public:
  Statement(sqlite3* database, const QString& sql, const QVariantList& bindings) {
    const int prepared = sqlite3_prepare16_v2(database, sql.constData(), -1, &statement_, nullptr);
    EXPECT_EQ(prepared, SQLITE_OK) << sqlite3_errmsg(database) << "\n" << sql.toStdString();
    for (int index = 0; index < bindings.size(); ++index) bindValue(statement_, index + 1, bindings[index]);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  bool step() { return statement_ && sqlite3_step(statement_) == SQLITE_ROW; }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

const QDateTime& PredicateTestStore::now() {
  static const QDateTime moment = QDateTime::fromString(QStringLiteral("2024-03-10T12:00:00Z"), Qt::ISODate);
  return moment;
}

PredicateTestStore::PredicateTestStore() : model_(storeModel()) {
  const QString path = makeTempFolder(QStringLiteral("predicate")) + QStringLiteral("/store.sqlite");
  EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &database_), SQLITE_OK);
  EXPECT_TRUE(registerPredicateSqlFunctions(database_));
  createTables();
  insertSeedRows();
  loadObjects();
}

PredicateTestStore::~PredicateTestStore() {
  sqlite3_close(database_);
}

void PredicateTestStore::execute(const QString& sql, const QVariantList& bindings) const {
  Statement statement(database_, sql, bindings);
  EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_DONE) << sqlite3_errmsg(database_);
}

void PredicateTestStore::createTables() {
  for (const EntityDescription& entity : model_.entities()) {
    QStringList columns{quoted(primaryKeyColumn()) + QStringLiteral(" INTEGER PRIMARY KEY")};
    static const char* types[] = {"TEXT", "INTEGER", "REAL", "INTEGER", "INTEGER", "BLOB"};
    for (const AttributeDescription& attribute : entity.attributes)
      columns.append(quoted(attribute.name) + u' ' + QLatin1String(types[int(attribute.type)]));
    for (const RelationshipDescription& relationship : entity.relationships)
      if (!relationship.toMany) columns.append(quoted(relationship.name) + QStringLiteral(" INTEGER"));
    execute(
        QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(entity.name), columns.join(QStringLiteral(", "))));
  }
}

void PredicateTestStore::insertSeedRows() {
  for (const SeedRow& row : seedRows()) {
    QStringList columns{quoted(primaryKeyColumn())};
    QVariantList values{row.rowID};
    for (auto value = row.values.begin(); value != row.values.end(); ++value) {
      columns.append(quoted(value.key()));
      values.append(value.value());
    }
    execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quoted(QString::fromLatin1(row.entity)), columns.join(QStringLiteral(", ")),
                     QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
            values);
  }
}

void PredicateTestStore::loadObjects() {
  QList<std::tuple<TestObject*, const RelationshipDescription*, qint64>> links;
  for (const EntityDescription& entity : model_.entities()) {
    Statement statement(database_, QStringLiteral("SELECT * FROM %1").arg(quoted(entity.name)), {});
    while (statement.step()) {
      auto object = std::make_unique<TestObject>(entity, sqlite3_column_int64(statement.get(), 0));
      int column = 1;
      for (const AttributeDescription& attribute : entity.attributes) {
        const QVariant value = columnValue(statement.get(), column++, attribute.type);
        if (value.isValid()) object->values_.insert(attribute.name, value);
      }
      for (const RelationshipDescription& relationship : entity.relationships) {
        if (relationship.toMany) continue;
        if (sqlite3_column_type(statement.get(), column) != SQLITE_NULL)
          links.append({object.get(), &relationship, sqlite3_column_int64(statement.get(), column)});
        ++column;
      }
      byEntity_[entity.name].insert(object->rowID(), object.get());
      objects_.push_back(std::move(object));
    }
  }
  for (const auto& [source, relationship, rowID] : links) {
    TestObject* destination = byEntity_.value(relationship->destination).value(rowID);
    ASSERT_NE(destination, nullptr);
    source->toOne_.insert(relationship->name, destination);
    destination->toMany_[relationship->inverse].push_back(source);
  }
}

KeyValueObject* PredicateTestStore::object(const QString& entity, qint64 rowID) const {
  return byEntity_.value(entity).value(rowID);
}

QVariant PredicateTestStore::objectArgument(const QString& entity, qint64 rowID) const {
  return QVariant::fromValue(object(entity, rowID));
}

QList<qint64> PredicateTestStore::allRows(const QString& entity) const {
  QList<qint64> rows = byEntity_.value(entity).keys();
  std::sort(rows.begin(), rows.end());
  return rows;
}

QList<qint64> PredicateTestStore::selectWithSql(const QString& entity, const Predicate& predicate,
                                                QString* sql) const {
  const SqlFragment condition = predicate.toSql(model_, entity, QStringLiteral("t0"));
  EXPECT_TRUE(condition.isValid()) << condition.errorText.toStdString();
  if (sql) *sql = condition.sql;
  Statement statement(database_,
                      QStringLiteral("SELECT \"t0\".\"_pk\" FROM %1 AS \"t0\" WHERE %2 ORDER BY 1")
                          .arg(quoted(entity), condition.sql),
                      condition.bindings);
  QList<qint64> rows;
  while (statement.step()) rows.append(sqlite3_column_int64(statement.get(), 0));
  return rows;
}

QList<qint64> PredicateTestStore::selectInMemory(const QString& entity, const Predicate& predicate) const {
  QList<qint64> rows;
  for (qint64 rowID : allRows(entity))
    if (predicate.evaluate(object(entity, rowID))) rows.append(rowID);
  return rows;
}

QVariant PredicateTestStore::sqlValue(const QString& entity, qint64 rowID,
                                      const SqlFragment& expression) const {
  Statement statement(database_,
                      QStringLiteral("SELECT %1 FROM %2 AS \"t0\" WHERE \"t0\".\"_pk\" = ?")
                          .arg(expression.sql, quoted(entity)),
                      expression.bindings + QVariantList{rowID});
  if (!statement.step()) return {};
  switch (sqlite3_column_type(statement.get(), 0)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return qint64(sqlite3_column_int64(statement.get(), 0));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement.get(), 0);
    default:
      return QString(static_cast<const QChar*>(sqlite3_column_text16(statement.get(), 0)),
                     sqlite3_column_bytes16(statement.get(), 0) / 2);
  }
}

}  // namespace tidewell::test
