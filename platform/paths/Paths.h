#pragma once

#include <QByteArray>
#include <QString>

namespace tidewell {

// Where Tidewell keeps its files. Each location is worked out from the
// environment at the moment of the call, so a test (or a second instance
// pointed elsewhere) can move any root without touching a real home:
//
//   location            default                                            override
//   applicationSupport  $XDG_DATA_HOME/quorvik.Tidewell                    TIDEWELL_APPLICATION_SUPPORT_DIR
//   documents           the XDG documents folder                           TIDEWELL_DOCUMENTS_DIR
//   caches              $XDG_CACHE_HOME/quorvik.Tidewell                   TIDEWELL_CACHES_DIR
//   appGroup            $XDG_DATA_HOME/Q7R2M9K4TX.group.quorvik.Tidewell   TIDEWELL_APP_GROUP_DIR
//   config              $XDG_CONFIG_HOME/quorvik.Tidewell                  TIDEWELL_CONFIG_DIR
//   cloudContainer      <applicationSupport>/Cloud/iCloud.quorvik.Zivi     TIDEWELL_CLOUD_CONTAINER
//
// None of them creates the folder; callers that write use ensureFolder.
class Paths {
 public:
  static QString bundleIdentifier();          // "quorvik.Tidewell"
  static QString appGroupIdentifier();        // "Q7R2M9K4TX.group.quorvik.Tidewell"
  static QString cloudContainerIdentifier();  // "iCloud.quorvik.Zivi"

  static QString applicationSupport();
  static QString documents();
  static QString caches();
  static QString appGroup();
  static QString config();
  static QString cloudContainer();

  // Makes the folder and any missing parents. The folder itself ends up with
  // exactly `mode` (umask notwithstanding, also when it already existed);
  // missing parents get 0700, as the XDG base directory rules ask. Returns
  // false, with a reason in errorText when given, when the folder cannot be
  // made or its permissions cannot be set.
  static bool ensureFolder(const QString& path, unsigned mode = 0700, QString* errorText = nullptr);

  // A folder (not a link to one) of this user that no one else can write in
  // or read: what a folder must be before the program trusts what it finds there.
  static bool isPrivateFolder(const QString& path);

  // Writes the file readable by the user only from the moment it exists,
  // whole or not at all (a file of that name is replaced).
  static bool writeOwnerOnlyFile(const QString& path, const QByteArray& data);
};

}  // namespace tidewell
