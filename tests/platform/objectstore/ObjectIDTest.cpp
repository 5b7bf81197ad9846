/*
 * Checks that an ObjectID built from a store identifier, an entity name and a primary key survives
 * a trip through its URI form, works as a hash key, and that fromURI rejects malformed URIs by
 * returning an empty optional.
 */
#include "platform/objectstore/ObjectID.h"

#include <gtest/gtest.h>

#include <QSet>

namespace tidewell {
namespace {

const QString kStore = QStringLiteral("8A3B1C2D-0E4F-4A5B-9C6D-7E8F9A0B1C2D");

TEST(ObjectIDTest, UriRoundTripsAndHashes) {
  const ObjectID id(kStore, QStringLiteral("Item"), 42);
  EXPECT_EQ(id.uriString(), QStringLiteral("x-coredata://") + kStore + QStringLiteral("/Item/p42"));
  EXPECT_EQ(ObjectID::fromURI(id.uriString()), id);
  // QUrl lowers the host; the parsed ID is the same value.
  EXPECT_EQ(ObjectID::fromURI(id.uriRepresentation()), id);
  // Two IDs with the same fields collapse into one set entry, so 42, 42 and 43 give a size of 2.
  QSet<ObjectID> set{id, ObjectID(kStore, QStringLiteral("Item"), 42), ObjectID(kStore, QStringLiteral("Item"), 43)};
  EXPECT_EQ(set.size(), 2);
}

TEST(ObjectIDTest, MalformedUrisGiveNothing) {
  // Each URI breaks exactly one part: empty text, a missing store, the wrong scheme, a store that
  // is not a UUID, a key without p, a zero, negative or overflowing key, a bad character in the
  // entity, an extra segment, or a query.
  const QStringList malformed{
      QString(),
      QStringLiteral("x-coredata:///Item/p1"),
      QStringLiteral("https://") + kStore + QStringLiteral("/Item/p1"),
      QStringLiteral("x-coredata://not-a-uuid/Item/p1"),
      QStringLiteral("x-coredata://") + kStore + QStringLiteral("/Item/1"),
      QStringLiteral("x-coredata://") + kStore + QStringLiteral("/Item/p0"),
      QStringLiteral("x-coredata://") + kStore + QStringLiteral("/Item/p-3"),
      QStringLiteral("x-coredata://") + kStore + QStringLiteral("/Item/p99999999999999999999"),
      QStringLiteral("x-coredata://") + kStore + QStringLiteral("/It\"em/p1"),
      QStringLiteral("x-coredata://") + kStore + QStringLiteral("/Item;DROP/p1"),
      QStringLiteral("x-coredata://") + kStore + QStringLiteral("/Item/p1/extra"),
      QStringLiteral("x-coredata://") + kStore + QStringLiteral("/Item/p1?q"),
  };
  for (const QString& uri : malformed) EXPECT_FALSE(ObjectID::fromURI(uri).has_value()) << qPrintable(uri);
}

}  // namespace
}  // namespace tidewell
