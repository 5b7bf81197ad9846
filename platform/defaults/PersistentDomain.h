#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

class QFileSystemWatcher;
struct stat;

namespace tidewell {

// The values one preferences file holds, shared by every UserDefaults of this
// process that names the file, and kept consistent with other processes that
// write it too.
//
// Writers take an exclusive lock on a companion ".lock" file, re-read the file,
// apply only the keys they changed and replace the file atomically, so two
// processes never lose each other's keys. Readers compare the file's identity
// (inode, size, times) with the version they hold on every read, a single stat,
// and reload when it differs; a watcher on the folder does the same on the main
// thread so that observers hear of another process's changes without a read.
class PersistentDomain : public std::enable_shared_from_this<PersistentDomain> {
 public:
  // Receives the keys whose values changed, on the thread that found the change.
  using Listener = std::function<void(const QStringList& keys)>;

  // The one domain of this process for the file.
  static std::shared_ptr<PersistentDomain> forFile(const QString& filePath);
  ~PersistentDomain();
  PersistentDomain(const PersistentDomain&) = delete;
  PersistentDomain& operator=(const PersistentDomain&) = delete;

  QString filePath() const { return filePath_; }

  QVariant value(const QString& key);
  QVariantMap values();

  // Stores the value (an invalid QVariant removes the key) and writes the file
  // at once. Returns false when the file could not be written; the change is
  // then kept in memory and written with the next change or synchronize().
  bool set(const QString& key, const QVariant& value);

  // Writes changes that could not be written yet and picks up changes made by
  // other processes. Returns false when there are changes that still could not be written.
  bool synchronize();

  quint64 addListener(Listener listener);
  void removeListener(quint64 token);

 private:
  struct FileVersion {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0;
    bool operator==(const FileVersion&) const = default;
    static FileVersion of(const struct stat& status);
  };
  struct FileContents {
    QVariantMap values;
    FileVersion version;
    bool damaged = false;
  };

  explicit PersistentDomain(const QString& filePath);

  FileVersion currentVersion() const;
  FileContents readFile() const;
  FileVersion setAsideDamagedFile(const FileVersion& damagedVersion) const;
  bool writeFile(const QVariantMap& values, QString* errorText) const;
  QStringList reloadIfChangedLocked();
  QStringList writePendingLocked();
  QStringList adoptLocked(const QVariantMap& diskValues, const FileVersion& version);
  QVariantMap withPendingChanges(QVariantMap values) const;
  void notify(const QStringList& keys);
  void refresh();

  void startWatching();
  void rewatch();

  const QString filePath_;
  QMutex mutex_;
  QVariantMap diskValues_;  // the file as of version_
  FileVersion version_;
  QVariantMap values_;                      // diskValues_ with the pending changes applied
  QMap<QString, QVariant> pendingChanges_;  // an invalid value stands for a removal
  bool holdingFileLock_ = false;            // set while writePendingLocked holds the lock file

  QMutex listenersMutex_;
  std::map<quint64, std::shared_ptr<Listener>> listeners_;
  quint64 nextListenerToken_ = 1;

  QFileSystemWatcher* watcher_ = nullptr;  // lives on the main thread
};

}  // namespace tidewell
