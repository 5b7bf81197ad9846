#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

namespace tidewell::test {

// A file manager that records which files it was asked to show.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QList<QStringList> shownItems;

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    shownItems.append(uris);
  }
};

}  // namespace tidewell::test
