/*
 * Serves DesktopSearch to KRunner over D-Bus. The streaming operators marshal RemoteMatch and
 * RemoteAction as D-Bus structures, and registerTypes() makes them and their lists known before
 * the object is exported. Match() runs one search on the whole query and one metadata lookup,
 * turning each result into a match. Run() maps a chosen match and action back to a preview or an
 * activation. Every slot emits used() first.
 */
#include "extensions/search/KRunnerProvider.h"

#include "extensions/search/DesktopSearch.h"

#include <QDBusMetaType>
#include <QDebug>

namespace tidewell::extension {

QDBusArgument& operator<<(QDBusArgument& argument, const RemoteMatch& match) {
  argument.beginStructure();
  // The fields are written in the order operator>> reads them back; reordering one side alone
  // breaks the round trip.
  argument << match.id << match.text << match.iconName << match.type << match.relevance << match.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RemoteMatch& match) {
  argument.beginStructure();
  argument >> match.id >> match.text >> match.iconName >> match.type >> match.relevance >> match.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const RemoteAction& action) {
  argument.beginStructure();
  argument << action.id << action.text << action.iconName;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RemoteAction& action) {
  argument.beginStructure();
  argument >> action.id >> action.text >> action.iconName;
  argument.endStructure();
  return argument;
}

QString KRunnerProvider::objectPath() {
  return QStringLiteral("/quorvik/Tidewell/KRunner");
}

QString KRunnerProvider::previewAction() {
  return QStringLiteral("preview");
}

void KRunnerProvider::registerTypes() {
  qDBusRegisterMetaType<RemoteMatch>();
  qDBusRegisterMetaType<QList<RemoteMatch>>();
  qDBusRegisterMetaType<RemoteAction>();
  qDBusRegisterMetaType<QList<RemoteAction>>();
}

KRunnerProvider::KRunnerProvider(DesktopSearch& search, QObject* parent) : QObject(parent), search_(search) {}

QList<RemoteAction> KRunnerProvider::Actions() {
  emit used();
  return {RemoteAction{previewAction(), QStringLiteral("Preview"), QStringLiteral("document-preview")}};
}

QList<RemoteMatch> KRunnerProvider::Match(const QString& query) {
  emit used();
  // The whole query is passed as a single term; DesktopSearch collapses its whitespace.
  const QStringList identifiers = search_.results({query});
  QList<RemoteMatch> matches;
  const std::vector<DesktopSearch::ResultMeta> metas = search_.metas(identifiers);
  for (std::size_t index = 0; index < metas.size(); ++index) {
    const DesktopSearch::ResultMeta& meta = metas[index];
    QVariantMap properties{{QStringLiteral("subtext"), meta.description},
                           {QStringLiteral("category"), QStringLiteral("Tidewell")}};
    // "urls" takes the link as a one-element list.
    if (meta.link) properties.insert(QStringLiteral("urls"), QStringList{*meta.link});
    // Newest first, as the index gives them.
    const double relevance = 1.0 - double(index) / (2.0 * double(metas.size()));
    matches.append(RemoteMatch{meta.identifier, meta.name, QStringLiteral("tidewell"), kPossibleMatch,
                               relevance, properties});
  }
  return matches;
}

void KRunnerProvider::Run(const QString& matchId, const QString& actionId) {
  emit used();
  // Any action id other than "preview", including an empty one, opens the article in the
  // application.
  const bool started = actionId == previewAction() ? search_.preview(matchId) : search_.activate(matchId);
  if (!started) qWarning().noquote() << "The search result" << matchId << "cannot be opened";
}

}  // namespace tidewell::extension
