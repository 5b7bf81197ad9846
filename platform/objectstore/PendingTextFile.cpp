#include "platform/objectstore/PendingTextFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidewell {

namespace {

constexpr qsizetype kWriteBuffer = 1 << 20;

// A file that no folder lists: unlinked at once where the file system cannot make
// one without a name.
int openNamelessFile(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
#ifdef O_TMPFILE
  const int descriptor = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor >= 0) return descriptor;
#endif
  QByteArray pattern = path + "/.pending-text-XXXXXX";
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(pattern.constData());
  return named;
}

bool writeWhole(int descriptor, const char* data, qint64 length, qint64 offset) {
  while (length > 0) {
    const ssize_t written = ::pwrite(descriptor, data, size_t(length), off_t(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= written;
    offset += written;
  }
  return true;
}

}  // namespace

PendingTextFile::PendingTextFile(const QString& folder) : folder_(folder) {}

PendingTextFile::~PendingTextFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool PendingTextFile::open() {
  if (descriptor_ >= 0) return true;
  if (failed_) return false;
  for (const QString& folder : {folder_, QDir::tempPath()}) {
    if (folder.isEmpty()) continue;
    descriptor_ = openNamelessFile(folder);
    if (descriptor_ >= 0) return true;
  }
  // Tried once: the texts stay in memory rather than every change paying for a failure.
  failed_ = true;
  qWarning() << "ObjectStore: no file for unsaved texts in" << folder_ << "-" << std::strerror(errno);
  return false;
}

bool PendingTextFile::flush() {
  if (buffer_.isEmpty()) return true;
  if (!writeWhole(descriptor_, buffer_.constData(), buffer_.size(), bufferOffset_)) {
    qWarning() << "ObjectStore: writing unsaved texts failed:" << std::strerror(errno);
    return false;
  }
  bufferOffset_ += buffer_.size();
  buffer_.clear();
  return true;
}

std::optional<PendingTextFile::Extent> PendingTextFile::append(QByteArrayView utf8) {
  if (!open()) return std::nullopt;
  // Texts already handed out stay in the buffer when it cannot be written; this one
  // stays with its caller.
  if (buffer_.size() + utf8.size() > kWriteBuffer && !flush()) return std::nullopt;
  if (buffer_.capacity() < kWriteBuffer) buffer_.reserve(kWriteBuffer);
  const Extent extent{end_, utf8.size()};
  if (utf8.size() >= kWriteBuffer) {
    if (!writeWhole(descriptor_, utf8.data(), utf8.size(), end_)) return std::nullopt;
    bufferOffset_ = end_ + utf8.size();
  } else {
    buffer_.append(utf8);
  }
  end_ += utf8.size();
  return extent;
}

std::optional<QByteArray> PendingTextFile::read(const Extent& extent) {
  if (descriptor_ < 0 || extent.offset < 0 || extent.length < 0 || extent.offset + extent.length > end_)
    return std::nullopt;
  if (extent.offset >= bufferOffset_)
    return QByteArray(buffer_.constData() + (extent.offset - bufferOffset_), extent.length);
  QByteArray bytes(extent.length, Qt::Uninitialized);
  qint64 done = 0;
  while (done < extent.length) {
    const ssize_t got = ::pread(descriptor_, bytes.data() + done, size_t(extent.length - done),
                                off_t(extent.offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      qWarning() << "ObjectStore: reading unsaved texts back failed:" << (got < 0 ? std::strerror(errno) : "short file");
      return std::nullopt;
    }
    done += got;
  }
  return bytes;
}

void PendingTextFile::clear() {
  buffer_.clear();
  buffer_.squeeze();
  end_ = bufferOffset_ = 0;
  if (descriptor_ >= 0 && ::ftruncate(descriptor_, 0) != 0) {
    // A file that keeps its space is still correct; start a fresh one all the same.
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

}  // namespace tidewell
