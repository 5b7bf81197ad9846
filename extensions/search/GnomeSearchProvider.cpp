/*
 * Offers DesktopSearch on the session bus as GNOME Shell's search provider. The initial and
 * subsearch calls both run a full search on the current terms. GetResultMetas turns each
 * ResultMeta into the dictionary the shell reads, and ActivateResult and LaunchSearch start
 * programs through the same DesktopSearch. Every slot emits used() before doing anything, so a
 * listener can restart an idle timer on any call. registerTypes() must run before the object is
 * exported, so that the list of maps can be marshalled.
 */
#include "extensions/search/GnomeSearchProvider.h"

#include "extensions/search/DesktopSearch.h"

#include <QDBusMetaType>
#include <QDebug>

namespace tidewell::extension {

QString GnomeSearchProvider::objectPath() {
  return QStringLiteral("/quorvik/Tidewell/SearchProvider");
}

void GnomeSearchProvider::registerTypes() {
  qDBusRegisterMetaType<QList<QVariantMap>>();
}

GnomeSearchProvider::GnomeSearchProvider(DesktopSearch& search, QObject* parent)
    : QObject(parent), search_(search) {}

QStringList GnomeSearchProvider::GetInitialResultSet(const QStringList& terms) {
  emit used();
  return search_.results(terms);
}

QStringList GnomeSearchProvider::GetSubsearchResultSet(const QStringList&, const QStringList& terms) {
  // A new search of the longer terms costs no more than narrowing the earlier
  // results, and finds articles the earlier limit left out.
  emit used();
  return search_.results(terms);
}

QList<QVariantMap> GnomeSearchProvider::GetResultMetas(const QStringList& identifiers) {
  emit used();
  QList<QVariantMap> metas;
  for (const DesktopSearch::ResultMeta& meta : search_.metas(identifiers)) {
    // The keys are those the shell's interface reads; the icon is named, not loaded.
    QVariantMap map{{QStringLiteral("id"), meta.identifier},
                    {QStringLiteral("name"), meta.name},
                    {QStringLiteral("description"), meta.description},
                    {QStringLiteral("gicon"), QStringLiteral("tidewell")}};
    // "clipboardText" is added only for results that have a valid link.
    if (meta.link) map.insert(QStringLiteral("clipboardText"), *meta.link);
    metas.append(map);
  }
  return metas;
}

void GnomeSearchProvider::ActivateResult(const QString& identifier, const QStringList&, uint) {
  emit used();
  // A failure can only be logged, since the D-Bus method returns nothing to the shell.
  if (!search_.activate(identifier))
    qWarning().noquote() << "The search result" << identifier << "cannot be opened in Tidewell";
}

void GnomeSearchProvider::LaunchSearch(const QStringList&, uint) {
  emit used();
  if (!search_.launchSearch()) qWarning().noquote() << "Tidewell cannot be started";
}

}  // namespace tidewell::extension
