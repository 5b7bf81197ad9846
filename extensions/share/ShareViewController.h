#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tidewell {

// Hands web and feed addresses from other programs to Tidewell to subscribe to:
// each accepted address is opened through the desktop as "feed-tidewell://"
// followed by the address as given, and the desktop delivers that to the running
// program (which checks the address again). It shows no window of its own.
class ShareViewController {
 public:
  // Addresses longer than this are refused unread, as the program would refuse them.
  static constexpr int kMaximumLength = 64 * 1024;

  // The exit status of the share helper, in the sense of sysexits.h.
  enum Status {
    Shared = 0,       // every address was handed over
    Usage = 64,       // no address given
    Refused = 65,     // an address was no web or feed address
    CannotOpen = 69,  // the desktop could not open the program
  };

  struct Outcome {
    Status status = Shared;
    // The program's addresses that were opened, in order.
    QStringList opened;
    // One line for the user per address that was not handed over.
    QStringList messages;
  };

  // Opens the program's address; answers whether the desktop took it.
  using Opener = std::function<bool(const QString& applicationUrl)>;

  static QString applicationScheme();  // "feed-tidewell://"

  // Runs the desktop's opener ("xdg-open") with the address as its only
  // argument: no shell reads it.
  static bool openWithDesktop(const QString& applicationUrl);

  explicit ShareViewController(Opener opener = openWithDesktop);

  // Addresses that are not http, https or feed are refused with a message;
  // the others are still handed over.
  Outcome share(const QStringList& addresses) const;

  // Why an address cannot be shared; empty when it can.
  static QString refusal(const QString& address);

 private:
  Opener opener_;
};

}  // namespace tidewell
