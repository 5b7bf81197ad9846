// tidewell-preview IDENTIFIER: a small window with the article of that
// identifier in the search index (title, summary, feed, date and picture).
#include "extensions/preview/PreviewViewController.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QShortcut>

#include <sysexits.h>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Set before the window is made, so it is matched to the application's desktop entry and icon.
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tidewell"));
  QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tidewell")));
  const QStringList arguments = app.arguments().mid(1);
  // Help is given only when it is the sole argument; "--help" with an identifier is two arguments
  // and a usage error.
  if (arguments == QStringList{QStringLiteral("--help")} || arguments == QStringList{QStringLiteral("-h")}) {
    std::printf(
        "usage: tidewell-preview IDENTIFIER\nShows the article of that identifier in Tidewell's search "
        "index.\n");
    return 0;
  }
  if (arguments.size() != 1) {
    std::fprintf(
        stderr,
        "tidewell-preview: name exactly one article identifier.\nusage: tidewell-preview IDENTIFIER\n");
    return EX_USAGE;
  }

  // The default constructor reads the program's own search index.
  tidewell::PreviewViewController preview;
  // Closes like a quick look does.
  auto* close = new QShortcut(QKeySequence::Cancel, &preview);
  QObject::connect(close, &QShortcut::activated, &preview, &QWidget::close);
  // Shown before preparing, so the window appears at once and fills in when the lookup returns.
  preview.show();
  // Only cancellations arrive as errors, and they are only printed; the process runs until the
  // window is closed.
  preview.preparePreviewOfSearchableItem(arguments.first(), [](const std::optional<tidewell::Error>& error) {
    if (error) std::fprintf(stderr, "tidewell-preview: %s\n", qUtf8Printable(error->localizedDescription));
  });
  return app.exec();
}
