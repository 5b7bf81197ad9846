#pragma once

#include <QString>

namespace tidewell {

// What the program says about itself: the Info.plist values of the design.
class AppInfo {
 public:
  AppInfo() = delete;

  static QString displayName();   // "Tidewell"
  static QString shortVersion();  // "0.1"
  static QString buildNumber();   // increases with every release build
  static QString copyright();
};

}  // namespace tidewell
