/*
 * Test helpers that load JSON fixture files from the directory named by the TIDEWELL_TEST_DATA
 * macro and build altered copies of them. fixtureBytes reads the raw bytes and fixtureJson parses
 * them into an array or object value. withChange rebuilds a value along a dotted path so that one
 * member can be replaced or removed while the value passed in stays as it was.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace tidewell::test {

inline QByteArray fixtureBytes(const QString& name) {
  QFile file(QStringLiteral(TIDEWELL_TEST_DATA "/") + name);
  // A missing or unreadable file yields empty bytes. fixtureJson then returns an empty object, so
  // a misnamed fixture shows up as decode failures, not as a crash.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

inline QJsonValue fixtureJson(const QString& name) {
  const QJsonDocument document = QJsonDocument::fromJson(fixtureBytes(name));
  // A document that is neither an array nor an object, including one that failed to parse, becomes
  // an empty object.
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// A copy of `root` with the value at the dotted path ("reblog.media_attachments.0.type")
// replaced, or removed when no replacement is given.
inline QJsonValue withChange(const QJsonValue& root, QStringList path,
                             const std::optional<QJsonValue>& replacement) {
  // Each level uses up one path step and writes the rebuilt child back, so every container along
  // the path is a new copy.
  const QString step = path.takeFirst();
  if (root.isArray()) {
    QJsonArray array = root.toArray();
    // Inside arrays the step is read as an index; in "reblog.media_attachments.0.type" the "0"
    // picks the first attachment.
    const int index = step.toInt();
    if (path.isEmpty()) {
      if (replacement)
        array[index] = *replacement;
      else
        array.removeAt(index);
    } else {
      array[index] = withChange(array.at(index), path, replacement);
    }
    return array;
  }
  // Anything that is not an array is treated as an object here, so a scalar met along the path is
  // replaced by an object.
  QJsonObject object = root.toObject();
  if (path.isEmpty()) {
    if (replacement)
      object.insert(step, *replacement);
    else
      object.remove(step);
  } else {
    // value() of an absent key is undefined, and recursing on it starts from an empty object, so a
    // path through missing members creates them.
    object.insert(step, withChange(object.value(step), path, replacement));
  }
  return object;
}

inline QJsonValue withChange(const QJsonValue& root, const QString& dottedPath,
                             const std::optional<QJsonValue>& replacement) {
  // Splits on dots only, so object keys that contain a dot cannot be addressed.
  return withChange(root, dottedPath.split(QLatin1Char('.')), replacement);
}

}  // namespace tidewell::test
