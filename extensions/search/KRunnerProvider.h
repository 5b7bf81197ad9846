#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tidewell::extension {

class DesktopSearch;

// One match as KRunner takes it: (id, text, icon name, type, relevance, properties).
struct RemoteMatch {
  QString id;
  QString text;
  QString iconName;
  int type = 0;
  double relevance = 0;
  QVariantMap properties;
};

// One action KRunner offers beside a match: (id, text, icon name).
struct RemoteAction {
  QString id;
  QString text;
  QString iconName;
};

QDBusArgument& operator<<(QDBusArgument& argument, const RemoteMatch& match);
const QDBusArgument& operator>>(const QDBusArgument& argument, RemoteMatch& match);
QDBusArgument& operator<<(QDBusArgument& argument, const RemoteAction& action);
const QDBusArgument& operator>>(const QDBusArgument& argument, RemoteAction& action);

// KDE's KRunner interface: the same articles as the GNOME provider, with a
// "Preview" action beside each that draws it in tidewell-preview.
class KRunnerProvider : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")

 public:
  static QString objectPath();     // "/quorvik/Tidewell/KRunner"
  static QString previewAction();  // "preview"
  // KRunner's match types: a possible match ranks below exact ones of other runners.
  static constexpr int kPossibleMatch = 30;

  // The D-Bus types of the interface; once per process, before the object is registered.
  static void registerTypes();

  explicit KRunnerProvider(DesktopSearch& search, QObject* parent = nullptr);

 signals:
  void used();

 public slots:
  QList<tidewell::extension::RemoteAction> Actions();
  QList<tidewell::extension::RemoteMatch> Match(const QString& query);
  void Run(const QString& matchId, const QString& actionId);

 private:
  DesktopSearch& search_;
};

}  // namespace tidewell::extension

Q_DECLARE_METATYPE(tidewell::extension::RemoteMatch)
Q_DECLARE_METATYPE(tidewell::extension::RemoteAction)
