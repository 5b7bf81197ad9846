/*
 * A fixed table of browsers: an identifier, a display name and the desktop entry file names each
 * may be installed under.
 */
#include "integrations/BrowserTable.h"

namespace tidewell {

// Built on the first call and shared afterwards; callers see the rows in this order, with several
// file names per browser.
const std::vector<BrowserEntry>& browserTable() {
  static const std::vector<BrowserEntry> table{
      {"com.brave.Browser", "Brave", {"brave-browser.desktop", "com.brave.Browser.desktop"}},
      {"com.google.Chrome", "Google Chrome", {"google-chrome.desktop", "com.google.Chrome.desktop"}},
      {"org.chromium.Chromium", "Chromium", {"chromium.desktop", "org.chromium.Chromium.desktop"}},
      {"com.microsoft.edgemac", "Microsoft Edge", {"microsoft-edge.desktop", "com.microsoft.Edge.desktop"}},
      {"org.mozilla.firefox",
       "Firefox",
       {"firefox.desktop", "firefox-esr.desktop", "org.mozilla.firefox.desktop"}},
      {"com.operasoftware.Opera", "Opera", {"opera.desktop", "com.opera.Opera.desktop"}},
      {"com.vivaldi.Vivaldi", "Vivaldi", {"vivaldi-stable.desktop", "com.vivaldi.Vivaldi.desktop"}},
  };
  return table;
}

}  // namespace tidewell
