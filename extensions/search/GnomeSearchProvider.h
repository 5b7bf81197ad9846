#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tidewell::extension {

class DesktopSearch;

// GNOME Shell's search provider interface, version 2: the shell asks for the
// results of the typed terms, then for what to show of each, and tells which
// one the user picked. Every answer comes from the article index.
class GnomeSearchProvider : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")

 public:
  static QString objectPath();  // "/quorvik/Tidewell/SearchProvider"

  // The D-Bus types of the interface; once per process, before the object is registered.
  static void registerTypes();

  explicit GnomeSearchProvider(DesktopSearch& search, QObject* parent = nullptr);

 signals:
  // Any call: the program stays while the desktop is asking.
  void used();

 public slots:
  QStringList GetInitialResultSet(const QStringList& terms);
  QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
  QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
  void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
  void LaunchSearch(const QStringList& terms, uint timestamp);

 private:
  DesktopSearch& search_;
};

}  // namespace tidewell::extension
