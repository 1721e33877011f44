#include "recognition/paths/tag_name_table.h"

#include "platform/ascii.h"

int32_t TTagNameTable::Intern(std::string_view name) {
  key_.assign(name);
  for (char& c : key_) c = qm::AsciiToLower(c);
  const auto found = ids_.find(key_);
  if (found != ids_.end()) return found->second;
  const int32_t id = static_cast<int32_t>(ids_.size());
  ids_.emplace(key_, id);
  return id;
}

void TTagNameTable::InternPath(const TTagsCollection& path, std::vector<int32_t>& ids) {
  ids.clear();
  ids.reserve(path.size());
  for (const TTagProperties& tag : path) ids.push_back(Intern(tag.TagName));
}
