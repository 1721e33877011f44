/*
 * Keeps most-recently-used text lists newest first. Each entry is stored in the "Lists" settings
 * section as one value per position.
 */
#include "store/mru_list.h"

#include <algorithm>

#include "platform/settings_store.h"
#include "platform/unicode_case.h"
#include "store/settings.h"

namespace {

const char kLists[] = "Lists";

std::string ValueName(const std::string& listName, size_t index) {
  // Position 3 of the list "Find" is stored as "Find_3".
  return listName + "_" + std::to_string(index);
}

}  // namespace

bool InsertIntoMruList(std::vector<std::string>& items, const std::string& text) {
  if (text.empty()) return false;
  const bool present = std::any_of(items.begin(), items.end(),
                                   [&](const std::string& item) { return qm::UnicodeEqualI(item, text); });
  if (present) return false;
  items.insert(items.begin(), text);
  // New text goes in front, and whatever falls past the capacity at the end is dropped.
  if (items.size() > static_cast<size_t>(kMruListCapacity)) items.resize(kMruListCapacity);
  return true;
}

void WriteMruList(const std::vector<std::string>& items, const std::string& listName) {
  // The batch object lives for the whole loop, so every write is made while it exists.
  const qm::TSettingsBatch saving;
  for (size_t i = 0; i < items.size(); ++i) WriteSubkeyString(kLists, ValueName(listName, i), items[i]);
}

std::vector<std::string> LoadMruList(const std::string& listName) {
  std::vector<std::string> items;
  for (size_t i = 0; i < static_cast<size_t>(kMruListCapacity); ++i) {
    // Empty slots are skipped, so the loaded list has no gaps.
    std::string text = ReadSubkeyString(kLists, ValueName(listName, i), "");
    if (!text.empty()) items.push_back(std::move(text));
  }
  return items;
}
