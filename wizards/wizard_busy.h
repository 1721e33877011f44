#pragma once
// The busy state of a wizard or editor window: while one of its steps works
// (and serves events meanwhile) its commands do nothing, and a close asked
// for then waits until the work has ended.
#include <QDialog>
#include <functional>
#include <string>

namespace qm {

class TWizardBusy {
 public:
  bool Busy() const { return Depth_ > 0; }
  // For the window's done(): true when the close was kept for the end of
  // the work under way; the caller then does nothing else.
  bool KeepClose(int result);
  // Also true once the program's end is decided: a step then leaves as it
  // does for a close, cut downloads and all, without a message.
  bool CloseRequested() const;
  // A new showing starts without a kept close.
  void ForgetClose() { CloseRequested_ = false; }

 private:
  friend class TBusyScope;
  int Depth_ = 0;
  bool CloseRequested_ = false;
  int CloseResult_ = 0;
};

// Keeps the window busy for as long as it lives, so that no way out of a
// step (an error included) leaves it busy. The last one to end hides the
// Processing window and carries out a kept close from the event loop, once
// the step's own code has finished.
class TBusyScope {
 public:
  // With closeAtOnce the kept close runs as the scope ends, for a step
  // whose caller does nothing after it.
  TBusyScope(TWizardBusy& busy, QDialog* window, bool closeAtOnce = false);
  ~TBusyScope();
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TWizardBusy& Busy_;
  QDialog* Window_;
  bool CloseAtOnce_;
};

// Waits, serving events, until no synchronisation of the resource is queued
// or running; false when the program's end came first (its runs then still
// end on their own, so the caller changes nothing of the resource).
bool WaitUntilResourceIdle(const std::string& resourceID);

// Runs a step of the recognition; a page past the recognition's limits ends
// it with the window's message and false, as a step that found nothing.
bool RunRecognitionStep(QWidget* window, const std::function<void()>& step);

}  // namespace qm
