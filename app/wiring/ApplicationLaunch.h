#pragma once

#include <memory>

class QApplication;

namespace tidewell {

class SingleInstance;

// The program's life around its event loop, the same for the program and for
// everything that runs it in-process: before the loop, the application's names,
// the hand-over to an instance already running, the subsystems, the window and
// the first refresh; after it, the orderly end of the work still queued.
class ApplicationLaunch {
 public:
  explicit ApplicationLaunch(QApplication& app);
  ~ApplicationLaunch();

  // Answers false when an instance already running took this start's addresses:
  // then this one has nothing to do and ends.
  bool start();
  // Called once the event loop has ended with status. Answers the status to end
  // with, unless queued work does not stop in time: then the process ends here.
  int finish(int status);

 private:
  QApplication& app_;
  std::unique_ptr<SingleInstance> instance_;
};

}  // namespace tidewell
