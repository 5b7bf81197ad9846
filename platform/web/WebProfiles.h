#pragma once

#include <QString>

class QWebEngineProfile;

namespace tidewell {

// The web-engine profiles of the program, made on first use on the main
// thread and kept for the life of the process.
class WebProfiles {
 public:
  // Article pages (feed text and reader texts): off the record, with the
  // article scheme installed.
  static QWebEngineProfile* articles();
  // Live pages: cookies and storage kept as a browser keeps them, in the
  // program's data folder.
  static QWebEngineProfile* livePages();
  // Live pages in private browsing: off the record.
  static QWebEngineProfile* privatePages();
  // Hidden extraction pages: off the record, documents only.
  static QWebEngineProfile* extraction();

  // The User-Agent every profile sends.
  static void setUserAgent(const QString& agent);
  // Where the persistent profile keeps its data; set before first use.
  static void setStoragePath(const QString& path);
};

}  // namespace tidewell
