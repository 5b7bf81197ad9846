#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <optional>

namespace tidewell {

// Unsaved large texts of one context, held as UTF-8 in a file that has no name, so
// that they take no memory until the save writes them. The file lies beside the store
// (on its disk, not in a temporary folder that may live in memory) and vanishes when
// it is closed or the process ends. Used on the context's queue only.
class PendingTextFile {
 public:
  // Where one text lies in the file.
  struct Extent {
    qint64 offset = 0;
    qint64 length = 0;
  };

  explicit PendingTextFile(const QString& folder);
  ~PendingTextFile();
  PendingTextFile(const PendingTextFile&) = delete;
  PendingTextFile& operator=(const PendingTextFile&) = delete;

  // Where the text went, or nothing when it could not be written.
  std::optional<Extent> append(QByteArrayView utf8);
  // Nothing when the extent cannot be read back whole.
  std::optional<QByteArray> read(const Extent& extent);
  // Forgets every text and gives the file's space back.
  void clear();
  // Bytes appended since the last clear.
  qint64 size() const { return end_; }

 private:
  bool open();
  bool flush();

  QString folder_;
  int descriptor_ = -1;
  bool failed_ = false;
  qint64 end_ = 0;
  // Small texts are written together: one write per text would cost a system call each.
  QByteArray buffer_;
  qint64 bufferOffset_ = 0;
};

// Whether a held value stands for a text in the file rather than being the text.
inline bool isPendingTextExtent(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<PendingTextFile::Extent>();
}

}  // namespace tidewell
