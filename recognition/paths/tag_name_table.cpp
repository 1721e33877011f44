#include "recognition/paths/tag_name_table.h"

#include <algorithm>
#include <cstddef>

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

void TSequenceNumbers::Clear() {
  values_.clear();
  ends_.clear();
  if (++epoch_ == 0) {
    for (TSlot& slot : slots_) slot.epoch = 0;
    epoch_ = 1;
  }
}

bool TSequenceNumbers::Equal(int32_t number, const int64_t* values, size_t count) const {
  const size_t end = ends_[static_cast<size_t>(number)];
  const size_t begin = number == 0 ? 0 : ends_[static_cast<size_t>(number) - 1];
  return end - begin == count &&
         std::equal(values, values + count, values_.begin() + static_cast<std::ptrdiff_t>(begin));
}

int32_t TSequenceNumbers::Number(const int64_t* values, size_t count) {
  uint64_t hash = count;
  for (size_t k = 0; k < count; ++k) {
    hash = (hash ^ static_cast<uint64_t>(values[k])) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 31;
  }
  if (slots_.empty()) slots_.assign(64, TSlot{0, 0, 0});
  const size_t mask = slots_.size() - 1;
  size_t at = static_cast<size_t>(hash) & mask;
  for (; slots_[at].epoch == epoch_; at = (at + 1) & mask)
    if (slots_[at].hash == hash && Equal(slots_[at].number, values, count)) return slots_[at].number;
  const int32_t number = static_cast<int32_t>(ends_.size());
  values_.insert(values_.end(), values, values + count);
  ends_.push_back(values_.size());
  slots_[at] = TSlot{hash, number, epoch_};
  if (ends_.size() * 2 > slots_.size()) Grow();
  return number;
}

void TSequenceNumbers::Grow() {
  std::vector<TSlot> old(slots_.size() * 2, TSlot{0, 0, 0});
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.epoch != epoch_) continue;
    size_t at = static_cast<size_t>(slot.hash) & mask;
    while (slots_[at].epoch == epoch_) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}
