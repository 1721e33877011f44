#pragma once
// The ways the window tests make the settings store refuse a write: what
// stands in the lock's place, and what stands in the settings folder's.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/paths.h"

namespace uitest {

struct TSettingsRefusal {
  const char* What;
  std::function<void()> Make;
  std::function<void()> Undo;
};

inline std::string SettingsFile() { return qm::ConfigFolderPath() + "Quillmere Veln.conf"; }

// A lock that is a folder (told as the lock), then the settings folder
// become a file (told as the file, a part of its path no folder).
inline std::vector<TSettingsRefusal> SettingsRefusals() {
  const std::string lock = SettingsFile() + ".lock";
  std::string folder = qm::ConfigFolderPath();
  folder.pop_back();
  return {{"a lock that is a folder", [lock] { std::filesystem::create_directory(lock); },
           [lock] { std::filesystem::remove(lock); }},
          {"the folder become a file", [folder] { qmtest::PutFileInPlaceOfFolder(folder); },
           [folder] { qmtest::PutFolderBack(folder); }}};
}

}  // namespace uitest
