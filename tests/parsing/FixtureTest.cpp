/*
 * Runs stored feed documents through the format check and the matching parser, and compares each
 * dump with its stored expected text. A second test puts the address of a local file into an
 * external entity and checks that the file's contents never reach the parsed output.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "tests/parsing/FeedDump.h"

using namespace tidewell;
using namespace tidewell::test;

namespace {

// Each fixture is named after the quirk it captures; its ".expected" file is
// the dump of what the format check and the matching parser make of it.
struct Fixture {
  const char* name;
  // This flag goes to both the checker and the RSS parser; the bare-ampersand document appears
  // twice, once with it and once without.
  bool autoCorrect;
  const char* expected;
};

const Fixture fixtures[] = {
    {"rss20-bare-ampersand.xml", false, "rss20-bare-ampersand.expected"},
    {"rss20-bare-ampersand.xml", true, "rss20-bare-ampersand-corrected.expected"},
    {"rdf-items-outside-channel.xml", false, "rdf-items-outside-channel.expected"},
    {"rss-podcast-enclosures.xml", false, "rss-podcast-enclosures.expected"},
    {"rss-media-group-thumbnails.xml", false, "rss-media-group-thumbnails.expected"},
    {"atom-relative-links-xml-base.xml", false, "atom-relative-links-xml-base.expected"},
    {"atom-xhtml-content.xml", false, "atom-xhtml-content.expected"},
    {"atom-text-title-angle-brackets.xml", false, "atom-text-title-angle-brackets.expected"},
    {"rss-title-escaped-tag-text.xml", false, "rss-title-escaped-tag-text.expected"},
    {"atom-title-child-elements.xml", false, "atom-title-child-elements.expected"},
    {"rss-textinput-link.xml", false, "rss-textinput-link.expected"},
    {"rss-internal-parameter-entity.xml", false, "rss-internal-parameter-entity.expected"},
    {"rss091-netscape-html-entities.xml", false, "rss091-netscape-html-entities.expected"},
    {"rss-title-script-element.xml", false, "rss-title-script-element.expected"},
};

}  // namespace

TEST(FeedFixtures, ParseToTheirExpectedDumps) {
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.expected);
    const QByteArray document = readTestData(fixture.name);
    // An empty document is how readTestData reports a missing file, so the whole test stops at the
    // first missing fixture.
    ASSERT_FALSE(document.isEmpty());
    // The expected text is trimmed because the dump ends without a newline.
    const QString expected = QString::fromUtf8(readTestData(fixture.expected)).trimmed();
    EXPECT_EQ(checkAndDump(document, fixture.autoCorrect).toStdString(), expected.toStdString());
  }
}

TEST(FeedFixtures, ExternalEntityIsNeverRead) {
  // The secret file's address depends on where the data directory is, so it is built at run time
  // and spliced into the placeholder.
  const QByteArray secretUrl =
      QUrl::fromLocalFile(QStringLiteral(TIDEWELL_TEST_DATA "/external-entity-secret.txt")).toEncoded();
  QByteArray document = readTestData("rss-external-entity.xml");
  document.replace("@SECRET_URL@", secretUrl);
  // This confirms the placeholder was replaced; without it the entity would point nowhere and the
  // test would prove nothing.
  ASSERT_TRUE(document.contains("external-entity-secret.txt"));

  const QString dump = checkAndDump(document);
  // The entity's content must not appear, while the text around it survives. The title and summary
  // show that parsing carried on, with the entity expanding to nothing.
  EXPECT_FALSE(dump.contains("TOP-SECRET"));
  EXPECT_TRUE(dump.contains("title: Hello & welcome")) << dump.toStdString();
  EXPECT_TRUE(dump.contains("summary: before [] after")) << dump.toStdString();
}
