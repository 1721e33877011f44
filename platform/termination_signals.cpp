/*
 * Turns the three termination signals into bytes on a self-pipe, which a socket notifier drains in
 * the main thread's event loop, where the given close then runs.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

namespace qm {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void WriteSignalToPipe(int signal) {
  const int savedErrno = errno;
  const char byte = static_cast<char>(signal);
  // Nothing else is safe here; a full pipe already holds a pending close.
  [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

bool RouteTerminationSignals(std::function<void()> close) {
  // The pipe is made once. It is non-blocking, so the handler never stalls on a full pipe and the
  // drain below stops once the pipe is empty.
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close = std::move(close)] {
    char bytes[16];
    // Reads every pending byte, so signals that arrive before the loop runs give a single close.
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    close();
  });
  struct sigaction action = {};
  action.sa_handler = WriteSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    if (sigaction(signal, &action, nullptr) != 0) return false;
  return true;
}

}  // namespace qm
