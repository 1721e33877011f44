#pragma once
// Tag names turned into small integers once per page, so that the similarity
// compares names as numbers instead of folding letters on every comparison.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/tag_path.h"

class TTagNameTable {
 public:
  // The same number for names equal ignoring ASCII case; a new one otherwise.
  int32_t Intern(std::string_view name);

  // One number per tag of the path, innermost first; replaces ids.
  void InternPath(const TTagsCollection& path, std::vector<int32_t>& ids);

 private:
  std::unordered_map<std::string, int32_t> ids_;  // keyed by the lower-cased name
  std::string key_;                               // reused for lookups
};
