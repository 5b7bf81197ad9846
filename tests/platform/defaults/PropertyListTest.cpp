/*
 * Tests that property lists written by the XML and binary writers read back unchanged. everyKind
 * builds a map holding one value of each supported kind, in the exact types a read returns.
 * expectIdentical walks maps and lists recursively and compares type ids before values, because
 * QVariant equality alone would let an int match a qint64. Other tests read a hand-written XML
 * document, accept scalar roots, reject damaged or foreign bytes, and refuse values a property
 * list cannot hold. The last test checks that normalized converts loose Qt types into the types a
 * read gives.
 */
#include "platform/defaults/PropertyList.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QPoint>

#include <limits>

using namespace tidewell;

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) {
  // Dates are built in UTC, so the expected values do not depend on the machine's time zone.
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::UTC);
}

// One of every kind of value, the way a read gives them back.
QVariantMap everyKind(const QDateTime& date, const QDateTime& earlyDate) {
  // Edge values are included on purpose: the qint64 extremes, empty text and data, empty nested
  // containers, and text with XML special characters and a character outside the Basic
  // Multilingual Plane.
  return QVariantMap{
      {QStringLiteral("text"), QStringLiteral("Grüße <&> \"quoted\" 🌊")},
      {QStringLiteral("empty text"), QString()},
      {QStringLiteral("integer"), qint64(42)},
      {QStringLiteral("negative"), qint64(-7)},
      {QStringLiteral("largest"), std::numeric_limits<qint64>::max()},
      {QStringLiteral("smallest"), std::numeric_limits<qint64>::min()},
      {QStringLiteral("real"), 0.1},
      {QStringLiteral("whole real"), 3.0},
      {QStringLiteral("true"), true},
      {QStringLiteral("false"), false},
      {QStringLiteral("date"), date},
      {QStringLiteral("early date"), earlyDate},
      {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
      {QStringLiteral("empty data"), QByteArray()},
      {QStringLiteral("array"),
       QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
      {QStringLiteral("dict"),
       QVariantMap{{QStringLiteral("nested"), QVariantMap{{QStringLiteral("deep"), true}}}}},
  };
}

// QVariant's own == compares numbers across types; a read must also give the right types.
void expectIdentical(const QVariant& actual, const QVariant& expected,
                     const QString& where = QStringLiteral("root")) {
  SCOPED_TRACE(where.toStdString());
  // The type is checked first and fatally, so a mismatch is not hidden by QVariant's cross-type
  // comparison; the fatal check returns only from this call.
  ASSERT_EQ(actual.metaType(), expected.metaType());
  if (expected.metaType().id() == QMetaType::QVariantMap) {
    const QVariantMap actualMap = actual.toMap();
    const QVariantMap expectedMap = expected.toMap();
    // QVariantMap keeps its keys sorted, so missing or extra keys fail here before any value is
    // compared.
    ASSERT_EQ(actualMap.keys(), expectedMap.keys());
    for (auto it = expectedMap.cbegin(); it != expectedMap.cend(); ++it)
      expectIdentical(actualMap.value(it.key()), it.value(), where + QLatin1Char('/') + it.key());
  } else if (expected.metaType().id() == QMetaType::QVariantList) {
    const QVariantList actualList = actual.toList();
    const QVariantList expectedList = expected.toList();
    // Lists must match in length before elements are compared by index, and each index is added to
    // the trace path.
    ASSERT_EQ(actualList.size(), expectedList.size());
    for (qsizetype i = 0; i < expectedList.size(); ++i)
      expectIdentical(actualList[i], expectedList[i], where + QLatin1Char('/') + QString::number(i));
  } else {
    EXPECT_EQ(actual, expected);
  }
}

}  // namespace

TEST(PropertyList, EveryKindOfValueSurvivesBothFormats) {
  // XML keeps dates to the second; binary keeps the fraction, also before 2001.
  const QVariantMap xmlValues = everyKind(utc(2023, 3, 8, 20, 26, 40), utc(1999, 12, 31, 23, 59, 58));
  const QByteArray xml = PropertyList::writeXml(xmlValues);
  ASSERT_TRUE(xml.startsWith("<?xml"));
  expectIdentical(PropertyList::read(xml), xmlValues);

  const QVariantMap binaryValues =
      everyKind(utc(2023, 3, 8, 20, 26, 40, 125), utc(1999, 12, 31, 23, 59, 58, 250));
  const QByteArray binary = PropertyList::writeBinary(binaryValues);
  // "bplist00" is the binary format's header; the XML check above looks for the XML declaration in
  // the same way.
  ASSERT_TRUE(binary.startsWith("bplist00"));
  expectIdentical(PropertyList::read(binary), binaryValues);
}

TEST(PropertyList, ReadsWhatOtherWritersProduce) {
  const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>reference</key><date>2001-01-01T00:00:00Z</date>
  <key>later</key><date>2023-03-08T20:26:40Z</date>
  <key>count</key><integer>-5</integer>
  <key>ratio</key><real>2.5</real>
  <key>bytes</key><data>AAEC</data>
  <key>on</key><true/>
  <key>list</key><array><string>a</string></array>
</dict>
</plist>)";
  // Integers come back as qint64 and reals as double, whatever their size in the text.
  const QVariantMap expected{
      {QStringLiteral("reference"), utc(2001, 1, 1, 0, 0, 0)},
      {QStringLiteral("later"), utc(2023, 3, 8, 20, 26, 40)},
      {QStringLiteral("count"), qint64(-5)},
      {QStringLiteral("ratio"), 2.5},
      {QStringLiteral("bytes"), QByteArray("\x00\x01\x02", 3)},
      {QStringLiteral("on"), true},
      {QStringLiteral("list"), QVariantList{QStringLiteral("a")}},
  };
  expectIdentical(PropertyList::read(xml), expected);
}

TEST(PropertyList, ScalarRootsAreAllowed) {
  EXPECT_EQ(PropertyList::read(PropertyList::writeXml(QStringLiteral("alone"))),
            QVariant(QStringLiteral("alone")));
  // A plain int 7 goes in and must come out as qint64, which the strict comparison checks.
  expectIdentical(PropertyList::read(PropertyList::writeBinary(7)), qint64(7));
}

TEST(PropertyList, BytesThatAreNotAPropertyListReadAsInvalid) {
  const QByteArray binary =
      PropertyList::writeBinary(QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}});
  // The cases are empty input, plain text, XML cut off inside a dict, the first half of a valid
  // binary list, and a valid header followed by bytes that are all 0xff.
  for (const QByteArray& bytes :
       {QByteArray(), QByteArray("not a property list"),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>"), binary.left(binary.size() / 2),
        QByteArray("bplist00") + QByteArray(40, '\xff')}) {
    SCOPED_TRACE(bytes.toStdString());
    EXPECT_FALSE(PropertyList::read(bytes).isValid());
  }
}

TEST(PropertyList, ValuesAPropertyListCannotCarryAreRefused) {
  // A single bad value anywhere in a container is enough to refuse the whole value.
  const QVariant refused[] = {
      QVariant(),
      QVariant(QPoint(1, 2)),
      QVariantList{QStringLiteral("fine"), QVariant()},
      QVariantMap{{QStringLiteral("inner"), QVariant(QPoint(1, 2))}},
      QDateTime(),
      utc(2100, 1, 1, 0, 0, 0),  // beyond the 32-bit seconds a date can hold here
  };
  for (const QVariant& value : refused) {
    SCOPED_TRACE(value.typeName() ? value.typeName() : "null");
    EXPECT_TRUE(PropertyList::writeXml(value).isEmpty());
    EXPECT_TRUE(PropertyList::writeBinary(value).isEmpty());
    // Each writer returns empty bytes and normalized returns an invalid QVariant, so a caller can
    // detect refusal whichever of them it uses.
    EXPECT_FALSE(PropertyList::normalized(value).isValid());
  }
}

TEST(PropertyList, NormalizedGivesTheTypesAReadGives) {
  // The QVariantHash must become a QVariantMap, the int a qint64, the float a double and the
  // QStringList a QVariantList.
  const QVariantHash hash{{QStringLiteral("n"), 5},
                          {QStringLiteral("f"), 1.5f},
                          {QStringLiteral("names"), QStringList{QStringLiteral("a")}}};
  const QVariantMap expected{{QStringLiteral("n"), qint64(5)},
                             {QStringLiteral("f"), 1.5},
                             {QStringLiteral("names"), QVariantList{QStringLiteral("a")}}};
  expectIdentical(PropertyList::normalized(hash), expected);
  // An offset of 7200 seconds puts this time two hours ahead of UTC, so 12:00 local normalizes to
  // 10:00 with the spec set to UTC.
  const QDateTime local = QDateTime(QDate(2020, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200);
  EXPECT_EQ(PropertyList::normalized(local).toDateTime().timeSpec(), Qt::UTC);
  EXPECT_EQ(PropertyList::normalized(local).toDateTime(), utc(2020, 6, 1, 10, 0, 0));
}
