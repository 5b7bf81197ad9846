#pragma once

#include <QtGlobal>

namespace tidewell {

// The view-mode code of articles ("defaultPrimaryView", a feed's `primary`)
// and the controls that show it: a mode (0 feed text, 1 and 2 the two reader
// engines, 3 web page) with its option boxes.
struct PrimaryViewCode {
  int mode = 0;
  bool optimize = false;
  bool javaScript = false;
  bool privateBrowsing = false;

  // The controls for a stored code; a negative or unknown code is a web page
  // without options.
  static PrimaryViewCode fromCode(qint64 code);
  qint64 code() const;

  // Reader options show for reader modes, web options for the web page.
  static bool showsReaderOptions(qint64 code);
  static bool showsWebOptions(qint64 code);
  static bool isFeedMode(qint64 code);

  bool operator==(const PrimaryViewCode&) const = default;
};

}  // namespace tidewell
