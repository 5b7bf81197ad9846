/*
 * Parses the container files the application writes into the app group. read turns an identifier
 * into a file name, reads the property list with a size cap and hands the value to
 * fromPropertyList. That function pulls typed fields through RecordReader, then each article
 * through itemFrom. The first bad key in the container or in any article stops parsing and becomes
 * the one damage message, and no partial container is returned.
 */
#include "extensions/shared/WidgetContainer.h"

#include "extensions/shared/AppGroup.h"

namespace tidewell::extension {

namespace {

// Counted in UTF-8 bytes of the whole name, prefix and suffix included, not in characters.
constexpr qsizetype kMaximumFileNameBytes = 255;

// The typed values of one dictionary, remembering the first key that was
// missing or of the wrong type.
class RecordReader {
 public:
  // toMap gives an empty map for a non-dictionary, so every later take fails too, but only this
  // first "is no dictionary" message is kept.
  explicit RecordReader(const QVariant& value, const QString& record) : map_(value.toMap()), record_(record) {
    if (value.typeId() != QMetaType::QVariantMap) fail(QString());
  }

  QVariant take(const QString& key, QMetaType::Type type) {
    const QVariant value = map_.value(key);
    // A missing key reads as an invalid QVariant, whose type matches nothing, so absence and a
    // wrong type both fail; the value is still returned and converts to an empty default, which is
    // dropped once the reader has failed.
    if (value.typeId() != type) fail(key);
    return value;
  }
  std::optional<QVariant> takeOptional(const QString& key, QMetaType::Type type) {
    // Absence is fine; a key that is present with another type fails like a required one.
    if (!map_.contains(key)) return std::nullopt;
    return take(key, type);
  }
  QUrl takeUrl(const QString& key) {
    const std::optional<QUrl> url = WidgetContainer::urlFromPropertyList(map_.value(key));
    if (!url) fail(key);
    return url.value_or(QUrl());
  }

  bool failed() const { return !problem_.isEmpty(); }
  const QString& problem() const { return problem_; }

 private:
  void fail(const QString& key) {
    // Keeps the first problem, so the message names the earliest bad key, e.g. An article has no
    // usable "date".
    if (failed()) return;
    problem_ = key.isEmpty() ? QStringLiteral("%1 is no dictionary").arg(record_)
                             : QStringLiteral("%1 has no usable \"%2\"").arg(record_, key);
  }

  QVariantMap map_;
  QString record_;
  QString problem_;
};

std::optional<WidgetItem> itemFrom(const QVariant& value, QString* problem) {
  RecordReader reader(value, QStringLiteral("An article"));
  WidgetItem item;
  item.url = reader.takeUrl(QStringLiteral("url"));
  item.title = reader.take(QStringLiteral("title"), QMetaType::QString).toString();
  item.date = reader.take(QStringLiteral("date"), QMetaType::QDateTime).toDateTime();
  item.source = reader.take(QStringLiteral("source"), QMetaType::QString).toString();
  if (auto poster = reader.takeOptional(QStringLiteral("poster"), QMetaType::QString))
    item.poster = poster->toString();
  if (auto image = reader.takeOptional(QStringLiteral("image"), QMetaType::QByteArray))
    item.image = image->toByteArray();
  if (reader.failed()) {
    *problem = reader.problem();
    return std::nullopt;
  }
  return item;
}

}  // namespace

std::optional<QString> WidgetContainer::fileName(const QString& identifier) {
  if (identifier.contains(QChar(0))) return std::nullopt;
  QString derived = identifier;
  derived.remove(QStringLiteral("x-coredata://"));
  derived.replace(QChar('/'), QChar('-'));
  const QString name = QStringLiteral("Container%1.plist").arg(derived);
  if (name.toUtf8().size() > kMaximumFileNameBytes) return std::nullopt;
  return name;
}

std::optional<QUrl> WidgetContainer::urlFromPropertyList(const QVariant& value) {
  const QVariantMap map = value.toMap();
  const QVariant relative = map.value(QStringLiteral("relative"));
  if (value.typeId() != QMetaType::QVariantMap || relative.typeId() != QMetaType::QString)
    return std::nullopt;
  const QUrl url(relative.toString());
  // Without "base" the relative text is the whole URL; relative "b" against a base of relative
  // "/a/" resolves to "/a/b", and a bad base anywhere in the chain fails the whole URL.
  if (!map.contains(QStringLiteral("base"))) return url;
  const std::optional<QUrl> base = urlFromPropertyList(map.value(QStringLiteral("base")));
  if (!base) return std::nullopt;
  return base->resolved(url);
}

std::optional<WidgetContainer> WidgetContainer::fromPropertyList(const QVariant& value, QString* damage) {
  RecordReader reader(value, QStringLiteral("The container"));
  WidgetContainer container;
  container.date = reader.take(QStringLiteral("date"), QMetaType::QDateTime).toDateTime();
  container.identifier = reader.take(QStringLiteral("identifier"), QMetaType::QString).toString();
  container.url = reader.takeUrl(QStringLiteral("url"));
  container.title = reader.take(QStringLiteral("title"), QMetaType::QString).toString();
  container.unread = reader.take(QStringLiteral("unread"), QMetaType::LongLong).toLongLong();
  container.feed = reader.take(QStringLiteral("feed"), QMetaType::Bool).toBool();
  const QVariantList items = reader.take(QStringLiteral("items"), QMetaType::QVariantList).toList();
  // Checking this before each article keeps a container-level message from being overwritten by an
  // article's.
  QString problem = reader.problem();
  for (const QVariant& value : items) {
    if (!problem.isEmpty()) break;
    // itemFrom writes problem only when it fails, so the next pass breaks; accepted articles keep
    // their file order.
    if (auto item = itemFrom(value, &problem)) container.items.push_back(std::move(*item));
  }
  if (problem.isEmpty()) return container;
  if (damage) *damage = problem;
  return std::nullopt;
}

std::optional<WidgetContainer> WidgetContainer::read(const QString& identifier, QString* damage) {
  const std::optional<QString> name = fileName(identifier);
  // An identifier with no file name counts as missing: nothing is returned and damage is left
  // untouched.
  if (!name) return std::nullopt;
  QString problem;
  const QVariant value =
      AppGroup::readPropertyList(AppGroup::containerPath() + QChar('/') + *name, kMaximumFileBytes, &problem);
  if (!value.isValid()) {
    if (damage) *damage = problem;
    return std::nullopt;
  }
  auto container = fromPropertyList(value, &problem);
  // The file name is put in front so the message says which container was bad.
  if (!container && damage) *damage = QStringLiteral("%1: %2").arg(*name, problem);
  return container;
}

}  // namespace tidewell::extension
