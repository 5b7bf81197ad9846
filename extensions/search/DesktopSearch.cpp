/*
 * Answers the desktop's search from the searchable index, without starting the main program.
 * results() collapses the typed terms into one line and asks the index for at most kMaximumResults
 * items, newest first, returning only their identifiers. metas() looks each identifier up again to
 * build the title, description and link the desktop shows. activate() and preview() first check
 * that the index still holds an identifier, then hand it to the launcher. The launcher is a
 * detached QProcess start unless the constructor is given another, and one owned index serves
 * every call.
 */
#include "extensions/search/DesktopSearch.h"

#include <QDebug>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>

namespace tidewell::extension {

namespace {

bool startDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

QString oneLine(QString text) {
  // Each run of whitespace, including tabs and newlines, becomes one space and the ends are
  // trimmed, so "  Tide\n\tlog " becomes "Tide log".
  return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

}  // namespace

DesktopSearch::DesktopSearch(Programs programs, const QString& indexName, Launcher launcher)
    : programs_(std::move(programs)),
      index_(std::make_unique<SearchableIndex>(indexName)),
      launch_(launcher ? std::move(launcher) : Launcher(&startDetached)) {}

QStringList DesktopSearch::results(const QStringList& terms) {
  const QString text = oneLine(terms.join(QChar(' ')));
  // The length is counted after joining and collapsing: {"a"} gives "a" (1 < 2) and returns empty
  // without touching the index, while {"a", "b"} gives "a b" (3) and is searched.
  if (text.size() < kShortestQuery) return {};
  std::optional<Error> error;
  const std::vector<SearchableItem> found =
      index_->search(text, kMaximumResults, &error, SearchableIndex::SearchOrder::NewestFirst);
  // A search error is only logged; whatever items came back are still returned.
  if (error) qWarning().noquote() << error->localizedDescription;
  QStringList identifiers;
  for (const SearchableItem& item : found) identifiers.append(item.uniqueIdentifier);
  return identifiers;
}

std::vector<DesktopSearch::ResultMeta> DesktopSearch::metas(const QStringList& identifiers) {
  std::vector<ResultMeta> metas;
  for (const QString& identifier : identifiers) {
    const std::optional<SearchableItem> item = index_->item(identifier);
    // An identifier the index no longer holds is skipped, so the result can be shorter than the
    // request but keeps its order.
    if (!item) continue;
    const SearchableItemAttributeSet& attributes = item->attributeSet;
    ResultMeta meta{identifier, oneLine(attributes.title), description(attributes), std::nullopt};
    // The link is set only for a present, valid URL and stays nullopt otherwise.
    if (attributes.url && attributes.url->isValid()) meta.link = attributes.url->toString();
    metas.push_back(std::move(meta));
  }
  return metas;
}

QString DesktopSearch::description(const SearchableItemAttributeSet& attributes) {
  QStringList parts;
  if (attributes.containerTitle && !attributes.containerTitle->isEmpty())
    parts << oneLine(*attributes.containerTitle);
  if (attributes.contentCreationDate && attributes.contentCreationDate->isValid())
    parts << QLocale().toString(attributes.contentCreationDate->toLocalTime().date(), QLocale::ShortFormat);
  if (attributes.contentDescription && !attributes.contentDescription->isEmpty()) {
    QString summary = oneLine(*attributes.contentDescription);
    if (summary.size() > kDescriptionLength)
      summary = summary.left(kDescriptionLength - 1).trimmed() + QChar(0x2026);
    parts << summary;
  }
  // Absent parts are never added, so no separator is doubled; with no parts at all the description
  // is empty.
  return parts.join(QStringLiteral(" · "));
}

bool DesktopSearch::holds(const QString& identifier) {
  // An empty identifier is refused before any index lookup.
  return !identifier.isEmpty() && index_->item(identifier).has_value();
}

bool DesktopSearch::activate(const QString& identifier) {
  // The identifier travels as one argument of its own, behind its option's "=",
  // so no identifier can pose as another option of the program.
  return holds(identifier) &&
         launch_(programs_.application, {QStringLiteral("--search-result=") + identifier});
}

bool DesktopSearch::preview(const QString& identifier) {
  // The preview takes the identifier as its only argument; one that looks like an
  // option would be read as one.
  if (identifier.startsWith(QChar('-'))) return false;
  return holds(identifier) && launch_(programs_.preview, {identifier});
}

bool DesktopSearch::launchSearch() {
  // Starts the application with no arguments at all.
  return launch_(programs_.application, {});
}

}  // namespace tidewell::extension
