/*
 * Tests how each location is derived from environment variables. An absolute override variable
 * wins; otherwise an XDG base variable is used; otherwise a fixed folder below HOME, in each case
 * followed by a per-location suffix. A table lists every location's getter, variable names and
 * expected path parts, and one test walks all of its rows. ScopedEnvironment sets a variable
 * within a block, or unsets it when given nullopt. Calling the getters again after each change
 * shows the results follow the current environment. Further tests cover the documents folder, a
 * cloud container below a moved application support folder, and ensureFolder's modes and error
 * text.
 */
#include "platform/paths/Paths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <functional>

#include "tests/platform/defaults/ScopedEnvironment.h"
#include "tests/support/TestEnvironment.h"

using namespace tidewell;
using tidewell::test::ScopedEnvironment;

namespace {

// The expected default is the XDG root, or HOME plus rootBelowHome when that variable is unset,
// followed by belowRoot.
struct Location {
  const char* name;
  std::function<QString()> path;
  const char* overrideVariable;
  const char* xdgVariable;    // the root the default hangs below
  const char* rootBelowHome;  // that root when the variable is not set
  const char* belowRoot;
};

const Location kLocations[] = {
    {"applicationSupport", Paths::applicationSupport, "TIDEWELL_APPLICATION_SUPPORT_DIR", "XDG_DATA_HOME",
     "/.local/share", "/quorvik.Tidewell"},
    {"caches", Paths::caches, "TIDEWELL_CACHES_DIR", "XDG_CACHE_HOME", "/.cache", "/quorvik.Tidewell"},
    {"appGroup", Paths::appGroup, "TIDEWELL_APP_GROUP_DIR", "XDG_DATA_HOME", "/.local/share",
     "/Q7R2M9K4TX.group.quorvik.Tidewell"},
    {"config", Paths::config, "TIDEWELL_CONFIG_DIR", "XDG_CONFIG_HOME", "/.config", "/quorvik.Tidewell"},
    {"cloudContainer", Paths::cloudContainer, "TIDEWELL_CLOUD_CONTAINER", "XDG_DATA_HOME", "/.local/share",
     "/quorvik.Tidewell/Cloud/iCloud.quorvik.Zivi"},
};

// Returns the permission and special bits of a path, or 0 when stat fails, so a missing folder
// never matches a tested mode.
unsigned modeOf(const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

}  // namespace

TEST(Paths, LocationsFollowTheEnvironmentAtEachCall) {
  const QString root = test::makeTempFolder(QStringLiteral("xdg"));
  for (const Location& location : kLocations) {
    SCOPED_TRACE(location.name);
    {
      ScopedEnvironment xdg(location.xdgVariable, (root + QStringLiteral("/moved")).toLocal8Bit());
      EXPECT_EQ(location.path(), root + QStringLiteral("/moved") + QLatin1String(location.belowRoot));
      {
        // The trailing slash is expected to be dropped: root + "/own/" must read back as root +
        // "/own".
        ScopedEnvironment overridden(location.overrideVariable,
                                     (root + QStringLiteral("/own/")).toLocal8Bit());
        EXPECT_EQ(location.path(), root + QStringLiteral("/own"));
      }
      // A relative override would depend on the working directory, so it is ignored.
      ScopedEnvironment relative(location.overrideVariable, QByteArray("relative/place"));
      // The relative override is still set in this scope, yet the XDG-based result comes back
      // unchanged.
      EXPECT_EQ(location.path(), root + QStringLiteral("/moved") + QLatin1String(location.belowRoot));
    }
    {
      ScopedEnvironment unset(location.xdgVariable, std::nullopt);
      ScopedEnvironment home("HOME", root.toLocal8Bit());
      // For example, the caches row expects root + "/.cache" followed by the row's belowRoot.
      EXPECT_EQ(location.path(),
                root + QLatin1String(location.rootBelowHome) + QLatin1String(location.belowRoot));
    }
  }
}

TEST(Paths, CloudContainerFollowsAMovedApplicationSupport) {
  const QString root = test::makeTempFolder(QStringLiteral("support"));
  ScopedEnvironment support("TIDEWELL_APPLICATION_SUPPORT_DIR", root.toLocal8Bit());
  // The container is the overridden folder plus a Cloud subfolder, not the table's XDG-based
  // default.
  EXPECT_EQ(Paths::cloudContainer(), root + QStringLiteral("/Cloud/iCloud.quorvik.Zivi"));
}

TEST(Paths, DocumentsComeFromTheOverrideOrTheXdgDocumentsFolder) {
  const QString root = test::makeTempFolder(QStringLiteral("documents"));
  {
    ScopedEnvironment overridden("TIDEWELL_DOCUMENTS_DIR", root.toLocal8Bit());
    EXPECT_EQ(Paths::documents(), root);
  }
  ScopedEnvironment unset("TIDEWELL_DOCUMENTS_DIR", std::nullopt);
  ScopedEnvironment home("HOME", root.toLocal8Bit());
  // XDG_CONFIG_HOME is pointed into the temporary folder, so settings in the real home cannot
  // affect the expected root + "/Documents".
  ScopedEnvironment config("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
  EXPECT_EQ(Paths::documents(), root + QStringLiteral("/Documents"));
}

TEST(Paths, EnsureFolderMakesTheFolderWithExactlyTheGivenMode) {
  const QString root = test::makeTempFolder(QStringLiteral("ensure"));
  const QString nested = root + QStringLiteral("/a/b/c");
  // A umask of 0077 would strip the group bits from a plain mkdir, so getting 0750 shows
  // ensureFolder sets the mode itself; the mask is restored before any assertion can leave early.
  const mode_t previousMask = ::umask(0077);
  const bool made = Paths::ensureFolder(nested, 0750);
  ::umask(previousMask);
  ASSERT_TRUE(made);
  EXPECT_EQ(modeOf(nested), 0750u);
  // Intermediate folders get 0700, not the requested mode.
  EXPECT_EQ(modeOf(root + QStringLiteral("/a")), 0700u);

  // An existing folder that is too open is narrowed.
  const QString existing = root + QStringLiteral("/open");
  ASSERT_TRUE(QDir().mkpath(existing));
  ::chmod(QFile::encodeName(existing).constData(), 0777);
  EXPECT_TRUE(Paths::ensureFolder(existing, 0700));
  EXPECT_EQ(modeOf(existing), 0700u);
}

TEST(Paths, EnsureFolderReportsWhyItFailed) {
  const QString root = test::makeTempFolder(QStringLiteral("ensure"));
  QFile blocker(root + QStringLiteral("/file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  QString errorText;
  // A regular file at the path is refused with text saying it is not a folder.
  EXPECT_FALSE(Paths::ensureFolder(blocker.fileName(), 0700, &errorText));
  EXPECT_TRUE(errorText.contains(QStringLiteral("not a folder"))) << errorText.toStdString();
  // A path below a file also fails, with some error text; the exact wording is not checked.
  EXPECT_FALSE(Paths::ensureFolder(blocker.fileName() + QStringLiteral("/below"), 0700, &errorText));
  EXPECT_FALSE(errorText.isEmpty());
  // A relative path is refused, matching how Paths ignores relative overrides.
  EXPECT_FALSE(Paths::ensureFolder(QStringLiteral("relative/folder"), 0700, &errorText));
}
