#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWebEngineProfile;
class QWebEnginePage;

namespace tidewell {

class WebProfileEvents;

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

  // Every page of the two profiles above is registered by its maker, and
  // deleted by it when `events()` says pagesEnding.
  static void track(QWebEnginePage* page);
  static WebProfileEvents& events();
  // Deletes all that live and private pages keep: cache, cookies, local
  // storage, IndexedDB and the rest of the profile's folder. The engine offers
  // no way to clear all of it in place, so the two profiles end (once their
  // pages have gone) and their data with them; new ones take their place.
  // `done` runs on the main thread once the data is gone, or with what failed.
  static void removeBrowsingData(std::function<void(std::optional<QString> failure)> done);
  // Hidden extraction pages: off the record, documents only.
  static QWebEngineProfile* extraction();

  // The User-Agent every profile sends.
  static void setUserAgent(const QString& agent);
  // Where the persistent profile keeps its data; set before first use.
  static void setStoragePath(const QString& path);
};

}  // namespace tidewell
