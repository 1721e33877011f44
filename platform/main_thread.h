#pragma once

namespace qm {

// True in the thread that runs the application's event loop (false when no
// application object exists).
bool IsMainThread();

// Runs the application's pending events once; nothing without an application.
void ServeMainThreadEvents();

}  // namespace qm
