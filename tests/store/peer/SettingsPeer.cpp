// The other machine in the preference mirror tests. Its preferences and its
// cloud container come from the environment its parent sets
// (TIDEWELL_CONFIG_DIR, TIDEWELL_CLOUD_CONTAINER). Commands, run in order:
//   set PROPERTY VALUE   through the setter ("none" removes, an ISO date is a date)
//   pull                 copies the cloud values into the preferences once
//   print PROPERTY       writes the value as the getter returns it, or "(none)"
//   cloud-remove KEY     removes the key from the cloud store only
#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

#include "platform/clouddb/UbiquitousKeyValueStore.h"
#include "store/Settings.h"

using tidewell::Settings;

namespace {

QVariant valueFromText(const QString& text) {
  if (text == QLatin1String("none")) return {};
  const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
  if (date.isValid()) return date;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments().mid(1);
  Settings& settings = Settings::shared();
  settings.initDefaultSettings();
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& command = arguments[i];
    if (command == QLatin1String("pull")) {
      settings.refreshUserDefaults();
    } else if (command == QLatin1String("set") && i + 2 < arguments.size()) {
      const auto key = Settings::keyForProperty(arguments[i + 1]);
      if (!key) return 2;
      settings.setValue(*key, valueFromText(arguments[i + 2]));
      i += 2;
    } else if (command == QLatin1String("print") && i + 1 < arguments.size()) {
      const auto key = Settings::keyForProperty(arguments[++i]);
      if (!key) return 2;
      const QVariant value = settings.value(*key);
      const QString text = value.metaType().id() == QMetaType::QDateTime
                               ? value.toDateTime().toUTC().toString(Qt::ISODate)
                           : value.isValid() ? value.toString()
                                             : QStringLiteral("(none)");
      std::printf("%s\n", qPrintable(text));
      std::fflush(stdout);
    } else if (command == QLatin1String("cloud-remove") && i + 1 < arguments.size()) {
      tidewell::UbiquitousKeyValueStore::defaultStore().removeObjectForKey(arguments[++i]);
    } else {
      return 2;
    }
  }
  return 0;
}
