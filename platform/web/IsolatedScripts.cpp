/*
 * Injects the program's scripts into a page in the application world and gives that world a web
 * channel, so those scripts can reach objects the program publishes. The first `publish` on a page
 * makes the channel and injects its client script at document creation; later calls only register
 * further objects.
 */
#include "platform/web/IsolatedScripts.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>

namespace tidewell {

void IsolatedScripts::add(QWebEnginePage* page, const QString& name, const QString& source,
                          QWebEngineScript::InjectionPoint injectionPoint, bool mainFrameOnly) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(injectionPoint);
  script.setWorldId(kWorld);
  script.setRunsOnSubFrames(!mainFrameOnly);
  page->scripts().insert(script);
}

QString IsolatedScripts::channelClientScript() {
  static const QString source = [] {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // Read once and cached for the process; empty when the resource cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }();
  return source;
}

void IsolatedScripts::publish(QWebEnginePage* page, const QString& name, QObject* object) {
  QWebChannel* channel = page->webChannel();
  if (!channel) {
    channel = new QWebChannel(page);
    // Bound to `kWorld`, so the channel transport exists only where the injected scripts run.
    page->setWebChannel(channel, kWorld);
    add(page, QStringLiteral("qwebchannel"), channelClientScript(), QWebEngineScript::DocumentCreation, true);
  }
  channel->registerObject(name, object);
}

QString IsolatedScripts::withChannel(const QString& body) {
  return QStringLiteral("new QWebChannel(qt.webChannelTransport, function (channel) {") + body +
         QStringLiteral("});");
}

}  // namespace tidewell
