/*
 * Records each call a FetchedResultsController makes on its delegate as one text line in the
 * public calls list. A test can then wait on that list or compare a whole batch at once. The will
 * and did lines mark a batch's edges. takeChanges drops those lines and clears the list, so each
 * call returns only what arrived since the previous one.
 */
#pragma once

#include "platform/objectstore/FetchedResultsControllerDelegate.h"
#include "platform/objectstore/ManagedObject.h"

#include <QStringList>

namespace tidewell::test {

// Writes each delegate call as one line: "insert 0/2 g1", "move 0/1>0/3 g2",
// "section-delete 1 Name", so a test compares a whole batch at once.
class RecordingDelegate : public FetchedResultsControllerDelegate {
 public:
  // labelKey_ names the value printed to identify an object; a test that tracks channels passes
  // title.
  explicit RecordingDelegate(QString labelKey = QStringLiteral("guid")) : labelKey_(std::move(labelKey)) {}

  QStringList calls;
  // The object changes of the batches since the last take, without will/did lines.
  QStringList takeChanges() {
    QStringList changes;
    for (const QString& call : calls)
      if (call != QLatin1String("will") && call != QLatin1String("did")) changes << call;
    calls.clear();
    return changes;
  }

  void controllerWillChangeContent(FetchedResultsController*) override { calls << QStringLiteral("will"); }
  void controllerDidChangeContent(FetchedResultsController*) override { calls << QStringLiteral("did"); }
  void controllerDidChangeSection(FetchedResultsController*, const FetchedResultsSection& section, int index,
                                  ChangeType type) override {
    calls << QStringLiteral("section-%1 %2 %3").arg(name(type)).arg(index).arg(section.name);
  }
  void controllerDidFetchRemainingRows(FetchedResultsController*, bool onlyAppended) override {
    calls << (onlyAppended ? QStringLiteral("remaining appended") : QStringLiteral("remaining reloaded"));
  }
  void controllerDidChangeObject(FetchedResultsController*, ManagedObject* object, std::optional<IndexPath> from,
                                 ChangeType type, std::optional<IndexPath> to) override {
    QString paths;
    // An insert has only a destination and a delete only a source. Moves and updates print both as
    // from>to, and a missing path prints as a dash, so an update in place reads like update
    // 0/1>0/1 g1.
    if (type == ChangeType::Insert) paths = path(to);
    else if (type == ChangeType::Delete) paths = path(from);
    else paths = path(from) + QLatin1Char('>') + path(to);
    // A null object prints an empty label.
    calls << QStringLiteral("%1 %2 %3").arg(name(type), paths, object ? object->value(labelKey_).toString() : QString());
  }

 private:
  static QString name(ChangeType type) {
    switch (type) {
      case ChangeType::Insert: return QStringLiteral("insert");
      case ChangeType::Delete: return QStringLiteral("delete");
      case ChangeType::Move: return QStringLiteral("move");
      case ChangeType::Update: return QStringLiteral("update");
    }
    return {};
  }
  static QString path(const std::optional<IndexPath>& indexPath) {
    return indexPath ? QStringLiteral("%1/%2").arg(indexPath->section).arg(indexPath->item) : QStringLiteral("-");
  }
  QString labelKey_;
};

}  // namespace tidewell::test
