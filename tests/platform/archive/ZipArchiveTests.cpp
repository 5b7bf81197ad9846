/*
 * Tests ZipArchive's packing, listing and unpacking against the file system. Folders and file
 * lists are zipped and their entry names checked, and a packed folder is unpacked and compared
 * byte for byte through snapshotOf. Archives built directly with libzip carry entries that unzip
 * must refuse before it writes anything. Each test works in its own temporary folder from
 * makeTempFolder.
 */
#include "platform/archive/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <map>

#include "tests/support/TestEnvironment.h"

namespace tidewell {
namespace {

// Creates any missing parent folders first. A failed assertion here ends only this helper, not the
// calling test.
void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(data), data.size());
}

// Seeding with 42 gives the same bytes on every run, and random bytes barely compress.
QByteArray randomBytes(qsizetype size) {
  QByteArray data(size, Qt::Uninitialized);
  QRandomGenerator generator(42);
  for (char& byte : data) byte = char(generator.bounded(256));
  return data;
}

// A path that cannot be opened, such as a folder, gives an empty array.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Relative path -> content of every file below a folder; folders map to "<folder>".
std::map<QString, QByteArray> snapshotOf(const QString& root) {
  // Keyed by the path relative to root, so two trees in different places compare equal. Hidden and
  // system entries are included. A link to a folder is read as a file and so gives empty content.
  std::map<QString, QByteArray> contents;
  QDirIterator iterator(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
  while (iterator.hasNext()) {
    const QString path = iterator.next();
    const QFileInfo info(path);
    contents[QDir(root).relativeFilePath(path)] =
        info.isDir() && !info.isSymLink() ? QByteArray("<folder>") : readFile(path);
  }
  return contents;
}

std::string sortedNames(const QString& archivePath) {
  QStringList names;
  for (const auto& entry : ZipArchive::list(archivePath).entries) names << entry.name;
  names.sort();
  return names.join(' ').toStdString();
}

// The store holds a file of 3 MiB plus 17 bytes, a hidden file two folders down, an empty file and
// an empty folder, and each must come back unchanged.
TEST(ZipArchive, FolderRoundTripsByteIdenticalUnderItsOwnName) {
  const QString work = test::makeTempFolder();
  const QString store = work + "/quorvik.Tidewell";
  writeFile(store + "/Tidewell.sqlite", randomBytes(3 * 1024 * 1024 + 17));
  writeFile(store + "/Pictures/a/.hidden", "hidden");
  writeFile(store + "/empty.txt", QByteArray());
  QDir().mkpath(store + "/Empty Folder");

  const QString archivePath = work + "/Snapshot_Tidewell_20240101_120000.tdwb";
  double lastProgress = 0;
  ASSERT_EQ(ZipArchive::zipFolder(store, archivePath, ZipArchive::FolderEntries::UnderFolderName,
                                  [&](double done) { lastProgress = done; }),
            std::nullopt);
  // The last progress value reported must be exactly 1.0 once packing finishes.
  EXPECT_DOUBLE_EQ(lastProgress, 1.0);

  const auto listing = ZipArchive::list(archivePath);
  ASSERT_FALSE(listing.error);
  QStringList names;
  for (const auto& entry : listing.entries) names << entry.name;
  // Under UnderFolderName every entry sits below the folder's own name, and folder entries end in
  // a slash, the empty folder included.
  EXPECT_TRUE(names.contains("quorvik.Tidewell/"));
  EXPECT_TRUE(names.contains("quorvik.Tidewell/Tidewell.sqlite"));
  EXPECT_TRUE(names.contains("quorvik.Tidewell/Empty Folder/"));

  const QString destination = work + "/unpacked";
  ASSERT_EQ(ZipArchive::unzip(archivePath, destination), std::nullopt);
  // Unpacking recreates the folder by name inside the destination, so that snapshot is taken one
  // level down.
  EXPECT_EQ(snapshotOf(destination + "/quorvik.Tidewell"), snapshotOf(store));

  // Unpacking again overwrites in place, as the restore expects.
  EXPECT_EQ(ZipArchive::unzip(archivePath, destination), std::nullopt);
  EXPECT_EQ(snapshotOf(destination + "/quorvik.Tidewell"), snapshotOf(store));
}

// ContentsOnly gives names relative to the folder, and zipFiles uses each file's own name without
// its folders, so two files named one.txt clash as DuplicateName. Packing onto a path where an
// archive already exists is refused with DestinationExists in the Archive domain.
TEST(ZipArchive, EntryNamesOfContentsAndFileLists) {
  const QString work = test::makeTempFolder();
  writeFile(work + "/folder/one.txt", "1");
  writeFile(work + "/folder/sub/two.txt", "2");
  writeFile(work + "/other/one.txt", "3");

  ASSERT_EQ(ZipArchive::zipFolder(work + "/folder", work + "/contents.zip",
                                  ZipArchive::FolderEntries::ContentsOnly),
            std::nullopt);
  EXPECT_EQ(sortedNames(work + "/contents.zip"), "one.txt sub/ sub/two.txt");

  ASSERT_EQ(
      ZipArchive::zipFiles({work + "/folder/one.txt", work + "/folder/sub/two.txt"}, work + "/files.zip"),
      std::nullopt);
  EXPECT_EQ(sortedNames(work + "/files.zip"), "one.txt two.txt");

  const auto duplicate =
      ZipArchive::zipFiles({work + "/folder/one.txt", work + "/other/one.txt"}, work + "/dup.zip");
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(duplicate->code, ArchiveError::DuplicateName);

  const auto existing = ZipArchive::zipFolder(work + "/folder", work + "/files.zip");
  ASSERT_TRUE(existing);
  EXPECT_EQ(existing->code, ArchiveError::DestinationExists);
  EXPECT_EQ(existing->domain, "Archive");
}

// The mode defaults to a regular file that everyone can read and only its owner can write.
struct RawEntry {
  QByteArray name;
  QByteArray data;
  zip_uint32_t unixMode = S_IFREG | 0644;
};

// Written with libzip directly, so names and attributes are exactly what an attacker would put there.
void writeRawArchive(const QString& path, const std::vector<RawEntry>& entries) {
  // ZIP_TRUNCATE replaces any archive already at the path. zip_source_buffer with 0 as its last
  // argument leaves the buffer with the caller, and libzip reads it at zip_close, so the entries
  // must outlive that call, which they do.
  int errorCode = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
  ASSERT_NE(archive, nullptr);
  for (const RawEntry& entry : entries) {
    zip_source_t* source =
        zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    // Unix modes go in the upper 16 bits of the external attributes, which is how the link case
    // marks its entry as a symbolic link.
    zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, entry.unixMode << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Every case leads with a harmless entry, so an unchanged destination shows that the whole archive
// was checked before any file was written. The limits are a byte cap and an entry count: 2 MiB
// against 1 MiB is too large, and three entries against a count of two are too many.
TEST(ZipArchive, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  const QString work = test::makeTempFolder();
  const QString outside = work + "/outside";
  QDir().mkpath(outside);
  const RawEntry harmless{"harmless.txt", "fine"};

  struct Case {
    const char* title;
    std::vector<RawEntry> entries;
    ArchiveError::Code expected;
    UnzipLimits limits = {};
    bool linkInDestination = false;
  };
  const std::vector<Case> cases = {
      {"parent step", {harmless, {"../outside/evil", "x"}}, ArchiveError::UnsafeEntry},
      {"parent step inside a path", {harmless, {"sub/../../outside/evil", "x"}}, ArchiveError::UnsafeEntry},
      {"absolute name", {harmless, {(outside + "/evil").toUtf8(), "x"}}, ArchiveError::UnsafeEntry},
      {"link entry", {harmless, {"link", outside.toUtf8(), S_IFLNK | 0777}}, ArchiveError::LinkEntry},
      {"through a link already in the destination",
       {harmless, {"escape/evil", "x"}},
       ArchiveError::UnsafeEntry,
       {},
       true},
      {"oversize entry",
       {harmless, {"big", QByteArray(2 * 1024 * 1024, 'a')}},
       ArchiveError::TooLarge,
       {1024 * 1024, 100}},
      {"too many entries", {harmless, {"b", "b"}, {"c", "c"}}, ArchiveError::TooManyEntries, {1024, 2}},
  };

  int number = 0;
  for (const Case& hostile : cases) {
    SCOPED_TRACE(hostile.title);
    const QString archivePath = work + QString("/hostile-%1.zip").arg(++number);
    writeRawArchive(archivePath, hostile.entries);
    const QString destination = work + QString("/destination-%1").arg(number);
    QDir().mkpath(destination);
    // Only the link case gets an escape link to outside within the destination, so that
    // escape/evil would land outside through it.
    if (hostile.linkInDestination) QFile::link(outside, destination + "/escape");
    const auto before = snapshotOf(destination);

    const auto error = ZipArchive::unzip(archivePath, destination, hostile.limits);

    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, hostile.expected);
    EXPECT_FALSE(error->localizedDescription.isEmpty());
    // Nothing may appear in the destination, in outside or beside the work folder, and every error
    // must carry a description.
    EXPECT_EQ(snapshotOf(destination), before);
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(work + "/evil"));
  }
}

// A text file and a path that does not exist both make unzip fail with CannotOpen, and both give
// list an error.
TEST(ZipArchive, UnreadableArchivesAreReportedAsErrors) {
  const QString work = test::makeTempFolder();
  writeFile(work + "/not-a-zip.tdwb", "plain text, not an archive");
  for (const QString& path : {work + "/not-a-zip.tdwb", work + "/missing.tdwb"}) {
    const auto error = ZipArchive::unzip(path, work + "/destination");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ArchiveError::CannotOpen);
    EXPECT_TRUE(ZipArchive::list(path).error);
  }
}

}  // namespace
}  // namespace tidewell
