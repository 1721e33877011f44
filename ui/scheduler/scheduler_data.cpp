#include "ui/scheduler/scheduler_data.h"

#include <sys/stat.h>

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

// What changes whenever a file or a folder's list of names changes: a file
// saved anew is a new inode, and the change time is one no program can set.
void StampOf(const std::string& path, int64_t* stamp) {
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0) {
    std::fill(stamp, stamp + 6, -1);
    return;
  }
  stamp[0] = static_cast<int64_t>(info.st_dev);
  stamp[1] = static_cast<int64_t>(info.st_ino);
  stamp[2] = static_cast<int64_t>(info.st_size);
  stamp[3] = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp[4] = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  stamp[5] = static_cast<int64_t>(info.st_nlink);
}

// The tree's file and the folder, whose names list the resources the file
// does not name yet.
std::array<int64_t, 12> TreeStamp(const std::string& resourcesFolder) {
  std::array<int64_t, 12> stamp{};
  StampOf(resourcesFolder + "nodes.xml", stamp.data());
  StampOf(resourcesFolder, stamp.data() + 6);
  return stamp;
}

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
  IDSet_.clear();
  for (std::string& id : qm::SettingValueNames(kSchedulerSubkey)) AddResource(id);
  DropVanishedResources();
}

void TSchedulerData::SaveResourceIDs() {
  DropVanishedResources();
  // The list is rewritten whole: in one write, so it is never found half written.
  const qm::TSettingsBatch saving;
  qm::RemoveSettingSubkey(kSchedulerSubkey);
  for (const std::string& id : IDs_) WriteSubkeyBool(kSchedulerSubkey, id, true);
}

void TSchedulerData::DropVanishedResources() {
  const std::string folder = qm::ResourcesFolderPath();
  const TTreeStamp before = TreeStamp(folder);
  if (LookedAt_ == before) return;
  const qm::TResourcesTree tree(folder);
  // A tree that cannot be read says nothing about which resources are gone.
  if (!tree.IsValid()) return;
  std::unordered_set<std::string> present;
  const qm::XmlElement root = tree.DocumentElement();
  for (qm::XmlElement e = root; e; e = e.NextInSubtree(root))
    if (e.HasAttribute("ID")) present.insert(e.Attribute("ID"));
  IDs_.erase(
      std::remove_if(IDs_.begin(), IDs_.end(), [&](const std::string& id) { return !present.count(id); }),
      IDs_.end());
  IDSet_.clear();
  IDSet_.insert(IDs_.begin(), IDs_.end());
  // A change while the tree was read shows at the next look.
  if (TreeStamp(folder) == before) LookedAt_ = before;
}

std::vector<std::string> TSchedulerData::GetResourceIDs() {
  DropVanishedResources();
  return IDs_;
}

bool TSchedulerData::IsScheduled(const std::string& id) {
  DropVanishedResources();
  return IDSet_.count(id) != 0;
}

void TSchedulerData::AddResource(const std::string& id) {
  if (!IDSet_.insert(id).second) return;
  IDs_.push_back(id);
  LookedAt_.reset();
}

void TSchedulerData::RemoveResource(const std::string& id) {
  if (!IDSet_.erase(id)) return;
  IDs_.erase(std::find(IDs_.begin(), IDs_.end(), id));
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
