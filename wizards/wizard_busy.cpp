#include "wizards/wizard_busy.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "platform/main_thread.h"
#include "recognition/html/recognition_limits.h"
#include "ui/lang_unit.h"
#include "ui/message_dialogs.h"
#include "ui/processing/processing_window.h"
#include "ui/sync_manager/sync_manager_form.h"

namespace qm {

bool TWizardBusy::KeepClose(int result) {
  if (!Busy()) return false;
  CloseRequested_ = true;
  CloseResult_ = result;
  return true;
}

bool TWizardBusy::CloseRequested() const { return CloseRequested_ || ProgramEndDecided(); }

TBusyScope::TBusyScope(TWizardBusy& busy, QDialog* window, bool closeAtOnce)
    : Busy_(busy), Window_(window), CloseAtOnce_(closeAtOnce) {
  ++Busy_.Depth_;
}

TBusyScope::~TBusyScope() {
  if (--Busy_.Depth_ > 0) return;
  // Only this window's: a step that failed half-way may have left it up.
  if (Form4 && Form4->isVisible() && Form4->windowHandle() &&
      Form4->windowHandle()->transientParent() == Window_->windowHandle())
    Form4->hide();
  if (!Busy_.CloseRequested_) return;
  Busy_.CloseRequested_ = false;
  const int result = Busy_.CloseResult_;
  // Once the program ends no posted call runs any more, and the close must
  // still clear up what the window made.
  if (CloseAtOnce_ || ProgramEndDecided()) {
    Window_->done(result);
    return;
  }
  const QPointer<QDialog> window = Window_;
  QTimer::singleShot(0, Window_, [window, result] {
    if (window && window->isVisible()) window->done(result);
  });
}

bool WaitUntilResourceIdle(const std::string& resourceID) {
  WaitServingEvents([&] { return ProgramEndDecided() || !IsResourceQueued(resourceID); });
  return !ProgramEndDecided();
}

bool RunRecognitionStep(QWidget* window, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const TRecognitionRefused&) {
    if (Form4) Form4->hide();
    // The program's end stopped it: nothing to tell.
    if (ProgramEndDecided()) return false;
    ShowWarningMessage(LangForm ? LangForm->Edit150->text() : QString(), window);
    return false;
  }
}

}  // namespace qm
