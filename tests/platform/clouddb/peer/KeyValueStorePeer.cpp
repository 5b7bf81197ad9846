// The other machine in the key-value store tests. It opens the store of the
// container folder named by its first argument and runs the commands that follow:
//   set-integer KEY N | set-bool KEY 0/1 | set-double KEY X | set-string KEY TEXT
//   set-date KEY ISO-DATE | set-data KEY TEXT | set-array KEY A,B | set-dictionary KEY NAME=VALUE
//   remove KEY
//   print KEY      writes "<type name> <value as text>" (or "(none)") and a line break
#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

#include "platform/clouddb/UbiquitousKeyValueStore.h"

using tidewell::UbiquitousKeyValueStore;

namespace {

QVariant valueFor(const QString& command, const QString& text) {
  if (command == QLatin1String("set-integer")) return text.toLongLong();
  if (command == QLatin1String("set-bool")) return text == QLatin1String("1");
  if (command == QLatin1String("set-double")) return text.toDouble();
  if (command == QLatin1String("set-string")) return text;
  if (command == QLatin1String("set-date")) return QDateTime::fromString(text, Qt::ISODate);
  if (command == QLatin1String("set-data")) return text.toUtf8();
  if (command == QLatin1String("set-array")) {
    QVariantList list;
    for (const QString& entry : text.split(QLatin1Char(','))) list.append(entry);
    return list;
  }
  if (command == QLatin1String("set-dictionary"))
    return QVariantMap{{text.section(QLatin1Char('='), 0, 0), text.section(QLatin1Char('='), 1)}};
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments().mid(1);
  if (arguments.isEmpty()) return 2;
  UbiquitousKeyValueStore store(arguments.first());
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& command = arguments[i];
    if (command == QLatin1String("print") && i + 1 < arguments.size()) {
      const QVariant value = store.objectForKey(arguments[++i]);
      const QString text = value.isValid()
                               ? QString::fromLatin1(value.typeName()) + QLatin1Char(' ') + value.toString()
                               : QStringLiteral("(none)");
      std::printf("%s\n", qPrintable(text));
      std::fflush(stdout);
    } else if (command == QLatin1String("remove") && i + 1 < arguments.size()) {
      store.removeObjectForKey(arguments[++i]);
    } else if (command.startsWith(QLatin1String("set-")) && i + 2 < arguments.size()) {
      const QVariant value = valueFor(command, arguments[i + 2]);
      if (!value.isValid()) return 2;
      store.setObject(value, arguments[i + 1]);
      i += 2;
    } else {
      return 2;
    }
  }
  return 0;
}
