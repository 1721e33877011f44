/*
 * Accepts only names made of one or more ASCII digits followed by ".xml"; "../1.xml" and ".xml"
 * fail.
 */
#include "store/topic_file_name.h"

bool IsTopicFileName(std::string_view name) {
  constexpr std::string_view kExt = ".xml";
  if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) return false;
  for (char c : name.substr(0, name.size() - kExt.size()))
    if (c < '0' || c > '9') return false;
  return true;
}
