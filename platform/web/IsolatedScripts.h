#pragma once

#include <QString>
#include <QWebEngineScript>

class QObject;
class QWebEnginePage;

namespace tidewell {

// Scripts the program puts into pages run in their own world, apart from the
// page's scripts: the page can neither see nor change them, and they keep
// running when the page's own JavaScript is off. They talk back through a web
// channel that exists only in that world.
class IsolatedScripts {
 public:
  static constexpr quint32 kWorld = QWebEngineScript::ApplicationWorld;

  static void add(QWebEnginePage* page, const QString& name, const QString& source,
                  QWebEngineScript::InjectionPoint injectionPoint, bool mainFrameOnly);
  // Publishes `object` under `name` on the page's channel in the isolated
  // world and injects the channel's client script there.
  static void publish(QWebEnginePage* page, const QString& name, QObject* object);
  // The channel client ("qwebchannel.js") as Qt ships it.
  static QString channelClientScript();
  // Runs `body` with `channel` bound to the page's channel, once it is open.
  static QString withChannel(const QString& body);
};

}  // namespace tidewell
