// The main window's side of the scheduler: its model's life, the timer that
// starts the scheduled runs, and the commands that open the Scheduler window.
#include <QCoreApplication>
#include <QTimer>

#include "store/settings.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/scheduler/scheduler_unit.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/tray_icon.h"

namespace {

void RefreshSchedulerStatus() {
  if (SchedulerForm) SchedulerForm->UpdateSchedulerStatusText();
}

}  // namespace

void TForm1::CreateSchedulerData() {
  SchedulerTimer->setSingleShot(true);
  connect(SchedulerTimer, &QTimer::timeout, this, &TForm1::SchedulerTimerTimer);
  connect(ToolButton14, &QAction::triggered, this, &TForm1::ToolButton14Click);
  connect(Scheduler1, &QAction::triggered, this, &TForm1::Scheduler1Click);
  SchedulerData = std::make_unique<TSchedulerData>(SchedulerTimer);
}

void TForm1::DestroySchedulerData() { SchedulerData.reset(); }

void TForm1::SchedulerTimerTimer() {
  SchedulerTimer->stop();
  if (!SchedulerData) return;
  const std::vector<std::string> ids = SchedulerData->GetResourceIDs();
  if (ids.empty()) {
    // Every scheduled resource is gone: nothing is left to wait for.
    SchedulerData->SetState(TSchedulerData::Idle);
    RefreshSchedulerStatus();
    return;
  }
  SchedulerData->SetState(TSchedulerData::Synchronizing);
  RefreshSchedulerStatus();
  UpdateTrayTip();
  QCoreApplication::processEvents();
  for (const std::string& id : ids) StartResourceSynchronization(id, 1);
}

void TForm1::ToolButton14Click() {
  if (SchedulerForm) SchedulerForm->exec();
  // The hint tells of the tray, so it needs one.
  if (!AppHintForm1 || !qm::TTrayIcon::IsAvailable() || !ReadBoolSetting("SchedulerEnabled", false) ||
      !ReadBoolSetting("SchedulerHint2Show", true))
    return;
  WriteBoolSetting("SchedulerHint2Show", !ShowAppHint(LangForm->Edit115->text(), true));
}

void TForm1::Scheduler1Click() {
  if (SchedulerForm) SchedulerForm->exec();
}

std::vector<std::string> TForm1::ScheduledResourceIDs() {
  return SchedulerData ? SchedulerData->GetResourceIDs() : std::vector<std::string>{};
}

bool TForm1::IsResourceScheduled(const std::string& resourceID) {
  return SchedulerData && SchedulerData->IsScheduled(resourceID);
}

void TForm1::SetSchedulerState(uint8_t state) {
  if (!SchedulerData) return;
  SchedulerData->SetState(state);
  UpdateTrayTip();
}

uint8_t TForm1::SchedulerState() { return SchedulerData ? SchedulerData->GetState() : TSchedulerData::Idle; }
