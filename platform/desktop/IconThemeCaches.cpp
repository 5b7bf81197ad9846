#include "platform/desktop/IconThemeCaches.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <optional>

namespace tidewell {

namespace {

// The names Qt tries for one: the name, then the name cut at its last dash, and so
// on ("view-list-details", "view-list", "view"); also without "-symbolic".
QStringList candidateNames(const QString& name) {
  QStringList names;
  QString cut = name;
  while (!cut.isEmpty()) {
    names << cut;
    const qsizetype dash = cut.lastIndexOf(QLatin1Char('-'));
    if (dash < 0) break;
    cut.truncate(dash);
  }
  const QLatin1String symbolic("-symbolic");
  if (name.endsWith(symbolic)) names << candidateNames(name.chopped(symbolic.size()));
  return names;
}

// The themes a theme inherits, from the "Inherits" key of its index's
// "[Icon Theme]" group; nullopt when the index cannot be read.
std::optional<QStringList> inheritedThemes(const QString& indexPath) {
  QFile index(indexPath);
  if (!index.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  bool inGroup = false;
  while (!index.atEnd()) {
    const QByteArray line = index.readLine().trimmed();
    if (line.startsWith('[')) {
      // The group comes first; the folders' groups after it hold no such key.
      if (inGroup) break;
      inGroup = line == "[Icon Theme]";
      continue;
    }
    if (!inGroup || !line.startsWith("Inherits")) continue;
    const qsizetype equals = line.indexOf('=');
    if (equals < 0 || line.left(equals).trimmed() != "Inherits") continue;
    QStringList themes;
    for (const QByteArray& theme : line.mid(equals + 1).split(','))
      if (const QByteArray trimmed = theme.trimmed(); !trimmed.isEmpty())
        themes << QString::fromUtf8(trimmed);
    return themes;
  }
  return QStringList();
}

}  // namespace

// One folder's cache, mapped. Its numbers are big-endian: a header (major and minor
// version, 16 bits each; the hash table's offset; the folder list's offset), the
// hash table (bucket count, then one entry offset per bucket), entries (next entry
// in the chain, name offset, image list offset) and the folder list (count, then
// one name offset per folder).
class IconThemeCaches::Cache {
 public:
  // nullptr when the folder has no cache Qt would trust: none, damaged, another
  // major version, or older than the folder or one of the subfolders it lists.
  static std::unique_ptr<Cache> open(const QString& folder) {
    auto cache = std::unique_ptr<Cache>(new Cache);
    const QFileInfo info(folder + QStringLiteral("/icon-theme.cache"));
    if (!info.exists()) return nullptr;
    const QDateTime written = info.lastModified();
    if (written < QFileInfo(folder).lastModified()) return nullptr;
    cache->file_.setFileName(info.absoluteFilePath());
    if (!cache->file_.open(QIODevice::ReadOnly)) return nullptr;
    cache->size_ = cache->file_.size();
    cache->data_ = cache->file_.map(0, cache->size_);
    if (!cache->data_) return nullptr;
    const auto major = cache->read16(0);
    const auto folders = cache->read32(8);
    if (major != 1 || !folders) return nullptr;
    const auto count = cache->read32(*folders);
    if (!count) return nullptr;
    for (quint32 index = 0; index < *count; ++index) {
      const auto nameAt = cache->read32(*folders + 4 + 4 * index);
      const auto subfolder = nameAt ? cache->string(*nameAt) : std::nullopt;
      if (!subfolder) return nullptr;
      if (written < QFileInfo(folder + QLatin1Char('/') + QString::fromUtf8(*subfolder)).lastModified())
        return nullptr;
    }
    return cache;
  }

  // false only when the cache is whole and lacks the name.
  bool mayHave(const QByteArray& name) const {
    const auto table = read32(4);
    const auto buckets = table ? read32(*table) : std::nullopt;
    if (!buckets) return true;
    if (*buckets == 0) return false;
    auto entry = read32(*table + 4 + 4 * (hash(name) % *buckets));
    // A chain longer than the file has entries is a loop in a damaged file.
    for (qint64 steps = 0; entry && *entry != 0xffffffff; ++steps) {
      if (steps > size_ / 12) return true;
      const auto nameAt = read32(*entry + 4);
      const auto stored = nameAt ? string(*nameAt) : std::nullopt;
      if (!stored) return true;
      if (*stored == name) return true;
      entry = read32(*entry);
    }
    return !entry.has_value();
  }

 private:
  Cache() = default;

  // The hash the cache's writer files names under.
  static quint32 hash(const QByteArray& name) {
    if (name.isEmpty()) return 0;
    quint32 value = quint32(qint32(static_cast<signed char>(name.at(0))));
    for (qsizetype index = 1; index < name.size(); ++index)
      value = (value << 5) - value + quint32(qint32(static_cast<signed char>(name.at(index))));
    return value;
  }

  std::optional<quint16> read16(quint64 at) const {
    if (at + 2 > quint64(size_)) return std::nullopt;
    return quint16((data_[at] << 8) | data_[at + 1]);
  }
  std::optional<quint32> read32(quint64 at) const {
    if (at + 4 > quint64(size_)) return std::nullopt;
    return (quint32(data_[at]) << 24) | (quint32(data_[at + 1]) << 16) | (quint32(data_[at + 2]) << 8) |
           quint32(data_[at + 3]);
  }
  std::optional<QByteArray> string(quint64 at) const {
    if (at >= quint64(size_)) return std::nullopt;
    const auto* begin = reinterpret_cast<const char*>(data_ + at);
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, size_t(quint64(size_) - at)));
    if (!end) return std::nullopt;
    return QByteArray(begin, end - begin);
  }

  QFile file_;
  uchar* data_ = nullptr;
  qint64 size_ = 0;
};

IconThemeCaches::IconThemeCaches(const QString& themeName, const QStringList& searchPaths,
                                 const QString& fallbackThemeName, const QStringList& fallbackSearchPaths)
    : searchPaths_(searchPaths),
      fallbackThemeName_(fallbackThemeName),
      fallbackSearchPaths_(fallbackSearchPaths) {
  if (themeName.isEmpty()) {
    usable_ = false;
    return;
  }
  QStringList visited;
  addTheme(themeName, visited);
  if (!fallbackThemeName_.isEmpty()) addTheme(fallbackThemeName_, visited);
  addTheme(QStringLiteral("hicolor"), visited);
  if (!usable_) caches_.clear();
}

IconThemeCaches::~IconThemeCaches() = default;

void IconThemeCaches::addTheme(const QString& theme, QStringList& visited) {
  if (!usable_ || visited.contains(theme)) return;
  visited << theme;
  std::optional<QStringList> parents;
  for (const QString& path : searchPaths_) {
    const QString folder = path + QLatin1Char('/') + theme;
    if (!QFileInfo(folder).isDir()) continue;
    auto cache = Cache::open(folder);
    // A folder without a cache is searched file by file: only Qt can answer.
    if (!cache) {
      usable_ = false;
      return;
    }
    caches_.push_back(std::move(cache));
    if (!parents) parents = inheritedThemes(folder + QStringLiteral("/index.theme"));
  }
  // A theme with no readable index: Qt turns to the fallback theme, which is searched
  // anyway, but what it makes of the rest is not worth guessing.
  if (!parents) {
    usable_ = false;
    return;
  }
  if (parents->isEmpty() && !fallbackThemeName_.isEmpty()) *parents << fallbackThemeName_;
  for (const QString& parent : *parents) addTheme(parent, visited);
}

bool IconThemeCaches::mayHave(const QString& name) const {
  if (!usable_ || name.isEmpty() || QDir::isAbsolutePath(name)) return true;
  const QStringList names = candidateNames(name);
  for (const QString& candidate : names) {
    const QByteArray encoded = candidate.toUtf8();
    for (const auto& cache : caches_)
      if (cache->mayHave(encoded)) return true;
  }
  // Last, Qt looks for the file itself in the fallback folders.
  for (const QString& folder : fallbackSearchPaths_)
    for (const QString& candidate : names)
      for (const char* suffix : {".png", ".svg", ".xpm"})
        if (QFileInfo::exists(folder + QLatin1Char('/') + candidate + QLatin1String(suffix))) return true;
  return false;
}

}  // namespace tidewell
