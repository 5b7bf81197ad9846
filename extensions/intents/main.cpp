// tidewell-intents: the sources a Tidewell widget can show, from the source list
// the application exports. Prints them for people, or with --json for the
// widget's configure dialog.
#include "extensions/intents/IntentHandler.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

using tidewell::extension::IntentError;
using tidewell::extension::IntentHandler;
using tidewell::extension::SourceOptions;
using tidewell::extension::WidgetType;

// sysexits.h: the command was used wrongly.
constexpr int kUsageError = 64;

// Names a source's kind for the listing meant for people; unknown, the type of the default source,
// prints as "source".
QString kindOf(WidgetType type) {
  switch (type) {
    case WidgetType::filter:
      return QStringLiteral("smart list");
    case WidgetType::folder:
      return QStringLiteral("folder");
    case WidgetType::feed:
      return QStringLiteral("feed");
    case WidgetType::unknown:
      break;
  }
  return QStringLiteral("source");
}

// One line for the default, then each section after a blank line; each source line is name, kind
// and identifier separated by tabs, with the identifier empty when it has none.
void printForPeople(const SourceOptions& options, QTextStream& out) {
  out << "Default: " << options.defaultSource.displayString << "\n";
  for (const auto& section : options.sections) {
    out << "\n" << section.title << "\n";
    if (section.items.empty()) out << "  (none)\n";
    for (const auto& source : section.items)
      out << "  " << source.displayString << "\t" << kindOf(source.type) << "\t"
          << source.identifier.value_or(QString()) << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tidewell-intents"));
  QTextStream out(stdout);
  QTextStream err(stderr);
  // The arguments after the program name are compared only as a whole list: "--json" alone gives
  // JSON, "--help" alone prints usage, and no arguments prints for people; anything else, even
  // "--json --json", is a usage error with status 64.
  const QStringList arguments = app.arguments().mid(1);
  const bool json = arguments == QStringList{QStringLiteral("--json")};
  if (arguments == QStringList{QStringLiteral("--help")}) {
    out << "Usage: tidewell-intents [--json]\n"
           "Lists the sources a Tidewell widget can show.\n";
    return 0;
  }
  if (!arguments.isEmpty() && !json) {
    err << "tidewell-intents: unknown argument " << arguments.first()
        << "\nUsage: tidewell-intents [--json]\n";
    return kUsageError;
  }
  // Left default-constructed when sourceOptions succeeds, since the error is only written on
  // failure.
  IntentError error;
  const std::optional<SourceOptions> options = IntentHandler().sourceOptions(&error);
  if (!options) {
    err << error.localizedDescription << "\n";
    // Status 1 means there are no sources, an absent or empty list, and the application needs
    // configuring; status 2 means the list could not be read or decoded.
    return error.domain == QLatin1String("Quorvik") ? 1 : 2;
  }
  if (json)
    out << options->toJson();
  else
    printForPeople(*options, out);
  return 0;
}
