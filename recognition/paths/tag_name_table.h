#pragma once
// Tag names turned into small integers once per page, so that the similarity
// compares names as numbers instead of folding letters on every comparison.
#include <cstddef>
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

// Sequences of numbers numbered densely from 0 in the order they are first
// met; forgotten all at once in constant time, the memory kept for the next.
class TSequenceNumbers {
 public:
  void Clear();
  int32_t Number(const int64_t* values, size_t count);
  size_t Size() const { return ends_.size(); }

 private:
  struct TSlot {
    uint64_t hash;
    int32_t number;
    uint32_t epoch;  // the slot is free unless it equals epoch_
  };
  bool Equal(int32_t number, const int64_t* values, size_t count) const;
  void Grow();

  std::vector<TSlot> slots_;
  std::vector<int64_t> values_;  // the sequences one after another
  std::vector<size_t> ends_;     // where each ends in values_
  uint32_t epoch_ = 1;
};
