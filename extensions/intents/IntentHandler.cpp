/*
 * Reads the source list the application writes into its shared container and turns each of its
 * sections into a section of widget sources for a completion.
 * provideSourceOptionsCollectionForSourceSelection does the reading and calls the completion
 * before it returns. sourceOptions relies on that to turn the callback into one return value,
 * pairing the sections with the fixed "Latest" default. Sections titled "Filters" and "Folders"
 * give their items the filter and folder type, and any other title gives the feed type. Nothing is
 * cached, so every call reads the file again.
 */
#include "extensions/intents/IntentHandler.h"

#include "extensions/shared/AppGroup.h"
#include "extensions/shared/WidgetSection.h"

namespace tidewell::extension {

namespace {

// The whole title is matched exactly and case-sensitively, so any other title, an empty one
// included, falls through to feed.
WidgetType typeOfSection(const QString& title) {
  if (title == QLatin1String("Filters")) return WidgetType::filter;
  if (title == QLatin1String("Folders")) return WidgetType::folder;
  return WidgetType::feed;
}

// Keeps the section title and the order of its items; all items of one section get the same type,
// chosen from the section title.
ObjectSection objectSection(const WidgetSection& section) {
  ObjectSection result{section.title, {}};
  for (const WidgetSource& item : section.items)
    result.items.push_back(Source{item.id, item.title, typeOfSection(section.title)});
  return result;
}

}  // namespace

QString IntentHandler::sourceListPath() {
  return AppGroup::containerPath() + QStringLiteral("/Sources.plist");
}

Source IntentHandler::defaultSourceForSourceSelection(const SourceSelectionIntent&) const {
  return Source{std::nullopt, kLatestSourceName, WidgetType::unknown};
}

void IntentHandler::provideSourceOptionsCollectionForSourceSelection(const SourceSelectionIntent&,
                                                                     const Completion& completion) const {
  // damage collects the reason text from either the reader or the parser and becomes the error's
  // description.
  QString damage;
  const QVariant value =
      AppGroup::readPropertyList(sourceListPath(), WidgetSection::kMaximumFileBytes, &damage);
  std::optional<std::vector<WidgetSection>> sections;
  // An invalid value with an empty damage text falls through with no sections and is answered
  // below like an empty list.
  if (value.isValid()) {
    sections = WidgetSection::listFromPropertyList(value, &damage);
    // A file that reads but does not parse as sections is reported with code 1 and the parser's
    // text.
    if (!sections) {
      completion(std::nullopt, IntentError{QStringLiteral("SourceList"), 1, damage});
      return;
    }
  } else if (!damage.isEmpty()) {
    // A file too large or of another format cannot be decoded either.
    completion(std::nullopt, IntentError{QStringLiteral("SourceList"), 1, damage});
    return;
  }
  // Both no sections and zero sections end here with code 0, in the domain that main maps to exit
  // status 1.
  if (!sections || sections->empty()) {
    completion(std::nullopt, IntentError{QStringLiteral("Quorvik"), 0,
                                         QStringLiteral("Please run and configure Tidewell first")});
    return;
  }
  std::vector<ObjectSection> result;
  for (const WidgetSection& section : *sections) result.push_back(objectSection(section));
  completion(result, std::nullopt);
}

std::optional<SourceOptions> IntentHandler::sourceOptions(IntentError* error) const {
  std::optional<SourceOptions> options;
  // The handler's methods ignore the intent, so a default one is passed.
  const SourceSelectionIntent intent;
  provideSourceOptionsCollectionForSourceSelection(
      intent, [&](const std::optional<std::vector<ObjectSection>>& sections,
                  const std::optional<IntentError>& failure) {
        // options and error are captured by reference, so this needs the completion to have run
        // before the call returns; when sections come back, the error is left untouched.
        if (sections)
          options = SourceOptions{defaultSourceForSourceSelection(intent), *sections};
        else if (error && failure)
          *error = *failure;
      });
  return options;
}

}  // namespace tidewell::extension
