/*
 * Checks the source list that the intent is offered in two ways: through a handler that answers
 * with a completion, and through a separate program that prints the same list. Each case gets its
 * own group folder through TIDEWELL_APP_GROUP_DIR. It then writes the sections, either through
 * WidgetFiles or as raw bytes into Sources.plist, and reads back what the handler or the program
 * makes of them. The handler must give its answer within the call itself.
 */
#include "extensions/intents/IntentHandler.h"
#include "integrations/WidgetFiles.h"
#include "platform/defaults/PropertyList.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

using extension::IntentError;
using extension::IntentHandler;
using extension::ObjectSection;
using extension::Source;
using extension::SourceOptions;
using extension::WidgetType;

class IntentHandlerTest : public ::testing::Test {
 protected:
  // A fresh folder for each case, so a list written by one case is never read by the next. The
  // variable must be set before any handler reads the list, and the started program inherits it.
  void SetUp() override {
    group_ = makeTempFolder(QStringLiteral("group"));
    qputenv("TIDEWELL_APP_GROUP_DIR", group_.toUtf8());
  }

  // Writes through the program's own writer. An ASSERT here ends only this helper and not the
  // case, so a failed write is reported and the case goes on.
  static void writeSections(const std::vector<WidgetSection>& sections) {
    ASSERT_TRUE(WidgetFiles::writeWidgetSections(sections, QStringLiteral("Sources"), false));
  }

  // Goes around the writer to put any bytes, damaged ones included, where the handler reads the
  // list.
  void writeRaw(const QByteArray& bytes) const {
    QFile file(group_ + "/Sources.plist");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // The answer, checking that the completion came exactly once before the call returned.
  static std::pair<std::optional<std::vector<ObjectSection>>, std::optional<IntentError>> options() {
    // The completion must run before provideSourceOptionsCollectionForSourceSelection returns, or
    // the count checked right after the call would still be 0.
    int calls = 0;
    std::pair<std::optional<std::vector<ObjectSection>>, std::optional<IntentError>> answer;
    IntentHandler().provideSourceOptionsCollectionForSourceSelection(
        {}, [&](const auto& sections, const auto& error) {
          answer = {sections, error};
          ++calls;
        });
    EXPECT_EQ(calls, 1);
    return answer;
  }

  struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
  };
  // Runs the program at TIDEWELL_INTENTS_PROGRAM, which inherits the group folder variable. Exit
  // code, standard output and standard error are collected separately.
  static Run runProgram(const QStringList& arguments) {
    QProcess process;
    process.start(TIDEWELL_INTENTS_PROGRAM, arguments);
    EXPECT_TRUE(process.waitForStarted());
    EXPECT_TRUE(waitForExit(process));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

  QString group_;
};

TEST_F(IntentHandlerTest, OffersTheSectionsInTheirOrderWithTheKindOfEachSource) {
  writeSections({{"Filters", {{"Latest Zivi", "Latest Zivi", "clock"}, {"Favorites", "Favorites", "star"}}},
                 {"Folders", {}},
                 {"Feeds", {{"feed-h", "Harbour", std::nullopt}}},
                 {"filters", {{"odd", "Lower case", "clock"}}}});
  const auto [sections, error] = options();
  ASSERT_TRUE(sections);
  EXPECT_FALSE(error);
  // The kind comes from the section's title, matched with its case. The lower-case "filters"
  // section holds an item with the same clock icon as the filters above, yet that item is a feed.
  // An empty section keeps its place.
  const std::vector<ObjectSection> expected = {
      {"Filters",
       {{"Latest Zivi", "Latest Zivi", WidgetType::filter}, {"Favorites", "Favorites", WidgetType::filter}}},
      {"Folders", {}},
      {"Feeds", {{"feed-h", "Harbour", WidgetType::feed}}},
      {"filters", {{"odd", "Lower case", WidgetType::feed}}}};
  EXPECT_EQ(*sections, expected);
  // With nothing chosen, the default has no identifier, the text Latest and no kind.
  const Source fallback = IntentHandler().defaultSourceForSourceSelection({});
  EXPECT_FALSE(fallback.identifier);
  EXPECT_EQ(fallback.displayString, "Latest");
  EXPECT_EQ(fallback.type, WidgetType::unknown);
}

TEST_F(IntentHandlerTest, AsksToRunTidewellFirstOrPassesOnWhatIsWrongWithTheList) {
  // No list at all, and further down an empty list, both ask for the program to be set up first.
  const auto [missing, missingError] = options();
  EXPECT_FALSE(missing);
  ASSERT_TRUE(missingError);
  EXPECT_EQ(missingError->domain, "Quorvik");
  EXPECT_EQ(missingError->code, 0);
  EXPECT_EQ(missingError->localizedDescription, "Please run and configure Tidewell first");

  writeSections({});
  EXPECT_EQ(options().second->localizedDescription, "Please run and configure Tidewell first");

  const QByteArray good =
      PropertyList::writeBinary(QVariantList{QVariantMap{{"title", "Feeds"}, {"items", QVariantList{}}}});
  // Each of these must give no sections and an error with a text: no bytes, half of a valid binary
  // list, a map where a list of sections belongs, an item without an identifier, and text in
  // another format.
  const std::vector<std::pair<const char*, QByteArray>> damaged = {
      {"empty", QByteArray()},
      {"truncated", good.left(good.size() / 2)},
      {"a container instead of sections", PropertyList::writeBinary(QVariantMap{{"title", "x"}})},
      {"an entry without id",
       PropertyList::writeBinary(QVariantList{
           QVariantMap{{"title", "Feeds"}, {"items", QVariantList{QVariantMap{{"title", "No id"}}}}}})},
      {"another format", "{\"Feeds\": []}"},
  };
  for (const auto& [what, bytes] : damaged) {
    writeRaw(bytes);
    const auto [sections, error] = options();
    EXPECT_FALSE(sections) << what;
    ASSERT_TRUE(error) << what;
    EXPECT_FALSE(error->localizedDescription.isEmpty()) << what;
  }
  QFile large(group_ + "/Sources.plist");
  ASSERT_TRUE(large.open(QIODevice::WriteOnly));
  // A 50 MiB file (52,428,800 zero bytes) is refused with a message that calls it larger.
  ASSERT_TRUE(large.resize(50LL * 1024 * 1024));
  large.close();
  EXPECT_TRUE(options().second->localizedDescription.contains("larger"));
}

TEST_F(IntentHandlerTest, TheProgramListsTheSourcesForPeopleAndForTheWidget) {
  // Exit codes: 1 when there is no list, 0 on success, 2 for a damaged list and 64, the sysexits
  // usage code, for wrong arguments.
  const Run nothing = runProgram({});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.errors.trimmed(), "Please run and configure Tidewell first");
  EXPECT_TRUE(nothing.output.isEmpty());

  writeSections({{"Filters", {{"Unread Items", "Unread Items", "largecircle.fill.circle"}}},
                 {"Folders", {{"folder-1", "News", "folder"}}},
                 {"Feeds", {{"feed-h", "Harbour", std::nullopt}}}});
  const Run people = runProgram({});
  EXPECT_EQ(people.exitCode, 0);
  // For people: a Default line, then each section after a blank line. Its items are indented by
  // two spaces and show name, kind and identifier separated by tabs; a filter's kind reads smart
  // list.
  EXPECT_EQ(
      people.output,
      "Default: Latest\n\nFilters\n  Unread Items\tsmart list\tUnread Items\n\nFolders\n  News\tfolder\t"
      "folder-1\n\nFeeds\n  Harbour\tfeed\tfeed-h\n");
  // --json prints the same list in a form that SourceOptions reads back. The second section's
  // first item is the folder.
  const Run json = runProgram({"--json"});
  EXPECT_EQ(json.exitCode, 0);
  const std::optional<SourceOptions> parsed = SourceOptions::fromJson(json.output.toUtf8());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->sections.size(), 3u);
  EXPECT_EQ(parsed->sections[1].items[0], (Source{"folder-1", "News", WidgetType::folder}));
  EXPECT_EQ(parsed->defaultSource.displayString, "Latest");

  writeRaw("garbage");
  const Run damaged = runProgram({});
  EXPECT_EQ(damaged.exitCode, 2);
  EXPECT_FALSE(damaged.errors.isEmpty());
  // A misspelt option, a bare address, and --json followed by another argument are each usage
  // errors.
  for (const QStringList& wrong :
       {QStringList{"--jsn"}, QStringList{"https://example.org/"}, QStringList{"--json", "x"}})
    EXPECT_EQ(runProgram(wrong).exitCode, 64) << wrong.join(' ').toStdString();
}

}  // namespace
}  // namespace tidewell::test
