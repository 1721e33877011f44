#pragma once
// SIGTERM, SIGINT and SIGHUP end a desktop program through its normal close:
// the signal handler only writes to a pipe, and the main thread's event loop
// reads it and runs the close there.
#include <functional>

namespace qm {

// From now on each of the three signals runs `close` in the main thread's
// event loop (once per signal). Call from the main thread after the
// application object exists. False when the pipe or a handler could not be
// set up; the signals then keep their default action.
bool RouteTerminationSignals(std::function<void()> close);

}  // namespace qm
