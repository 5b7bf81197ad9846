/*
 * Runs the Mercury parser inside the loaded page and hands its result back through MercuryBridge.
 * installScripts publishes the bridge as "reader". pageFinished then evaluates the parser and the
 * parse call and starts a silence timer. received turns the parsed map into a finish with content
 * and lead image, or into an empty finish. A failure from the script finishes with error 4, and a
 * timer that runs out before any message finishes empty.
 */
#include "reader/Mercury.h"

#include <QWebEnginePage>

#include "platform/web/IsolatedScripts.h"
#include "reader/MercuryBridge.h"

namespace tidewell {

Mercury::Mercury(QUrl url, QString guid, Completion completion, QObject* parent)
    : Reader(std::move(url), std::move(guid), std::move(completion), parent),
      bridge_(new MercuryBridge(this)) {
  silenceTimer_.setSingleShot(true);
  silenceTimer_.setInterval(kSilenceMilliseconds);
  connect(&silenceTimer_, &QTimer::timeout, this, [this] {
    // Only a reader with no message yet ends empty.
    if (!messageReceived_) finishEmpty();
  });
  connect(bridge_, &MercuryBridge::parsed, this, &Mercury::received);
  connect(bridge_, &MercuryBridge::failed, this, [this](const QString& message) {
    finish({std::nullopt, std::nullopt, NetError(kErrorDomain, 4, message), this->guid()});
  });
}

void Mercury::installScripts() {
  // "reader" is the name the parse script calls through the channel.
  IsolatedScripts::publish(page(), QStringLiteral("reader"), bridge_);
}

void Mercury::pageFinished() {
  // Parses once per page; a redirected page is parsed again.
  if (hasRenderedReadabilityHTML() && !redirected()) return;
  setHasRenderedReadabilityHTML(true);
  // The parser reads the page as loaded; it fetches no further pages.
  const QString parse = IsolatedScripts::withChannel(QStringLiteral(
      "if (typeof Mercury === 'undefined') { channel.objects.reader.mercuryFailed('The Mercury parser is "
      "missing.'); return; }"
      "Mercury.parse(location.href, {html: document.documentElement.outerHTML, fetchAllPages: false})"
      ".then(function (result) { channel.objects.reader.mercuryParsed(result || {}); },"
      "      function (error) { channel.objects.reader.mercuryFailed(String(error)); });"));
  // The parser needs the finished document, so it is evaluated with the
  // parse call rather than injected when the document is created.
  static const QString parser = resourceText(QStringLiteral("mercury"), QStringLiteral("js"));
  page()->runJavaScript(parser + QStringLiteral(";\n") + parse, IsolatedScripts::kWorld);
  // The timer starts only when no message has come yet.
  if (!messageReceived_) silenceTimer_.start();
}

void Mercury::received(const QVariantMap& result) {
  // Results arriving after the reader has finished are ignored.
  if (isFinished()) return;
  const QVariant content = result.value(QStringLiteral("content"));
  // Missing or non-string content counts as a message and ends empty.
  if (content.typeId() != QMetaType::QString) {
    messageReceived_ = true;
    finishEmpty();
    return;
  }
  // The redirected page posts again.
  if (content.toString().isEmpty() && redirected()) return;
  messageReceived_ = true;
  const QString leadImage = result.value(QStringLiteral("lead_image_url")).toString();
  // An empty lead image address becomes none.
  finish({content.toString(), leadImage.isEmpty() ? std::nullopt : std::optional<QString>(leadImage),
          std::nullopt, guid()});
}

void Mercury::stop() {
  // Stopping the timer keeps it from finishing a reader that was stopped.
  silenceTimer_.stop();
  Reader::stop();
}

}  // namespace tidewell
