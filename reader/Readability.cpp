#include "reader/Readability.h"

#include <QPointer>
#include <QWebEnginePage>

#include "platform/web/IsolatedScripts.h"

namespace tidewell {

void Readability::pageFinished() {
  if (hasRenderedReadabilityHTML()) return;
  static const QString script =
      resourceText(QStringLiteral("Readability"), QStringLiteral("js")) + u'\n' +
      resourceText(QStringLiteral("readability_initialization"), QStringLiteral("js"));
  QPointer<Readability> self(this);
  page()->runJavaScript(script, IsolatedScripts::kWorld, [self](const QVariant& result) {
    if (!self || self->isFinished()) return;
    if (result.typeId() == QMetaType::QString) {
      self->setHasRenderedReadabilityHTML(true);
      self->finish({result.toString(), std::nullopt, std::nullopt, self->guid()});
      return;
    }
    // On an intermediate page of a redirect the extractor may fail; the load
    // of the page it leads to decides.
    if (self->redirected()) {
      self->setRedirected(false);
      return;
    }
    self->finishEmpty();
  });
}

}  // namespace tidewell
