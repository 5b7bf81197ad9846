// tidewell-share URL…: hands web and feed addresses to Tidewell to subscribe
// to. File managers and browsers start it through its desktop entry.
#include "extensions/share/ShareViewController.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tidewell-share"));
  const QStringList arguments = app.arguments().mid(1);
  if (arguments == QStringList{QStringLiteral("--help")} || arguments == QStringList{QStringLiteral("-h")}) {
    std::printf(
        "usage: tidewell-share URL…\nHands http, https and feed addresses to Tidewell to subscribe to.\n");
    return 0;
  }
  const auto outcome = tidewell::ShareViewController().share(arguments);
  for (const QString& message : outcome.messages)
    std::fprintf(stderr, "tidewell-share: %s\n", qUtf8Printable(message));
  if (outcome.status == tidewell::ShareViewController::Usage)
    std::fprintf(stderr, "usage: tidewell-share URL…\n");
  return outcome.status;
}
