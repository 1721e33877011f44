/*
 * Termination signals run Form1's exit when the window exists, or else only end the event loops.
 */
#include "app/termination.h"

#include "platform/main_thread.h"
#include "platform/termination_signals.h"
#include "ui/main_window/main_window.h"

void RouteTerminationSignalsToExit() {
  qm::RouteTerminationSignals([] {
    if (Form1)
      Form1->Exit2Click();
    else
      qm::ExitEventLoops();
  });
}
