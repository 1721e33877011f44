#pragma once
// Tag names turned into small integers once per page, so that the similarity
// compares names as numbers instead of folding letters on every comparison.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/tag_path.h"

class TTagNameTable {
 public:
  // The same number for names equal ignoring ASCII case; a new one otherwise.
  int32_t Intern(std::string_view name);

  // One number per tag of the path, innermost first; replaces ids.
  void InternPath(const TTagsCollection& path, std::vector<int32_t>& ids);

 private:
  // Open addressing by a hash of the lower-cased name, which is found
  // without lower-casing a copy of it.
  std::vector<std::string> names_;  // lower-cased, by number
  std::vector<uint64_t> hashes_;    // by number
  std::vector<int32_t> slots_;      // numbers, -1 where free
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

  std::vector<TSlot> slots_;
  std::vector<int64_t> values_;  // the sequences one after another
  std::vector<uint32_t> ends_;   // where each ends in values_
  uint32_t epoch_ = 1;
};

// A number kept for each pair of numbers; forgotten all at once in constant
// time, the memory kept for the next.
class TPairMap {
 public:
  void Clear();
  // The number kept for (a, b); value, kept from now on, if there is none.
  int32_t FindOrAdd(int32_t a, int32_t b, int32_t value);

 private:
  struct TSlot {
    int32_t a;
    int32_t b;
    int32_t value;
    uint32_t epoch;  // the slot is free unless it equals epoch_
  };
  static uint64_t Hash(int32_t a, int32_t b) {
    return (uint64_t{static_cast<uint32_t>(a)} << 32 | static_cast<uint32_t>(b)) * 0x9E3779B97F4A7C15ull;
  }

  std::vector<TSlot> slots_;
  size_t count_ = 0;
  uint32_t epoch_ = 1;
};
