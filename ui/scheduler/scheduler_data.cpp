#include "ui/scheduler/scheduler_data.h"

#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/paths.h"
#include "platform/settings_store.h"
#include "store/resources_tree.h"
#include "store/settings.h"

namespace {

const char kSchedulerSubkey[] = "Scheduler";

}  // namespace

int TSchedulerData::ClampInterval(long long seconds) {
  return static_cast<int>(std::clamp<long long>(seconds, MinInterval, MaxInterval));
}

TSchedulerData::TSchedulerData(QTimer* timer, Clock clock) : Timer_(timer), Clock_(std::move(clock)) {
  Interval_ = ClampInterval(ReadIntSetting("SchedulerInterval", DefaultInterval));
  LoadResourceIDs();
  if (!ReadBoolSetting("SchedulerEnabled", false))
    SetState(Idle);
  else
    SetState(IDs_.empty() ? Idle : Waiting);
}

TSchedulerData::~TSchedulerData() { SaveResourceIDs(); }

void TSchedulerData::SetClock(Clock clock) { Clock_ = std::move(clock); }

QDateTime TSchedulerData::Now() const { return Clock_ ? Clock_() : QDateTime::currentDateTime(); }

void TSchedulerData::LoadResourceIDs() {
  IDs_.clear();
  for (std::string& id : qm::SettingValueNames(kSchedulerSubkey)) AddResource(id);
  DropVanishedResources();
}

void TSchedulerData::SaveResourceIDs() {
  DropVanishedResources();
  qm::RemoveSettingSubkey(kSchedulerSubkey);
  for (const std::string& id : IDs_) WriteSubkeyBool(kSchedulerSubkey, id, true);
}

void TSchedulerData::DropVanishedResources() {
  const qm::TResourcesTree tree(qm::ResourcesFolderPath());
  // A tree that cannot be read says nothing about which resources are gone.
  if (!tree.IsValid()) return;
  IDs_.erase(std::remove_if(IDs_.begin(), IDs_.end(),
                            [&](const std::string& id) { return tree.GetNodeByID(id).IsNull(); }),
             IDs_.end());
}

std::vector<std::string> TSchedulerData::GetResourceIDs() {
  DropVanishedResources();
  return IDs_;
}

void TSchedulerData::AddResource(const std::string& id) {
  if (std::find(IDs_.begin(), IDs_.end(), id) == IDs_.end()) IDs_.push_back(id);
}

void TSchedulerData::RemoveResource(const std::string& id) {
  const auto found = std::find(IDs_.begin(), IDs_.end(), id);
  if (found != IDs_.end()) IDs_.erase(found);
}

void TSchedulerData::SetInterval(int seconds) {
  Interval_ = ClampInterval(seconds);
  WriteIntSetting("SchedulerInterval", Interval_);
  if (State_ == Waiting) SetState(Waiting);
}

void TSchedulerData::SetState(uint8_t state) {
  State_ = state;
  if (state == Waiting) {
    LastStart_ = Now();
    Timer_->stop();
    Timer_->setInterval(Interval_ * 1000);
    Timer_->start();
  } else if (state == Idle) {
    Timer_->stop();
  }
}

int TSchedulerData::SecondsLeft() const {
  if (State_ != Waiting) return 0;
  const long long passed = std::llabs(LastStart_.msecsTo(Now())) / 1000;
  return static_cast<int>(std::max<long long>(Interval_ - passed, std::numeric_limits<int>::min()));
}
