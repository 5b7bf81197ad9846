// Tidewell's entry point.
#include "app/BackgroundStartUp.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalSockets[2] = {-1, -1};

void onTerminationSignal(int) {
  const char byte = 1;
  // Only write() is safe here; the event loop picks the byte up and quits.
  [[maybe_unused]] auto written = ::write(signalSockets[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop normally, so everything shuts down in order.
void quitOnTerminationSignals(QCoreApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) return;
  auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
    char byte;
    [[maybe_unused]] auto read = ::read(signalSockets[1], &byte, 1);
    app.quit();
  });
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
  quitOnTerminationSignals(app);
  tidewell::BackgroundStartUp::start();
  const int status = app.exec();
  tidewell::BackgroundStartUp::stop();
  return status;
}
