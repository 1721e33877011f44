/*
 * Gives small dense numbers to tag names (case-insensitively), to sequences of 64-bit values and
 * to pairs of numbers. Each table is an open-addressed hash table with linear probing. Tag names
 * are never cleared. The sequence and pair tables are emptied in constant time by moving to a new
 * epoch, because a slot counts as taken only while its epoch is the table's.
 */
#include "recognition/paths/tag_name_table.h"

#include <algorithm>
#include <cstddef>

#include "platform/ascii.h"

// The hash runs over the lowercased bytes, so that names differing only in case probe from the
// same slot.
int32_t TTagNameTable::Intern(std::string_view name) {
  uint64_t hash = 1469598103934665603ull;
  for (const char c : name)
    hash = (hash ^ static_cast<unsigned char>(qm::AsciiToLower(c))) * 1099511628211ull;
  // The slot count stays a power of two, so that the mask wraps a probe around the end of the
  // table.
  if (slots_.empty()) slots_.assign(64, -1);
  size_t mask = slots_.size() - 1;
  size_t at = static_cast<size_t>(hash) & mask;
  for (; slots_[at] >= 0; at = (at + 1) & mask) {
    const auto number = static_cast<size_t>(slots_[at]);
    if (hashes_[number] == hash && qm::AsciiEqualI(names_[number], name)) return slots_[at];
  }
  const auto number = static_cast<int32_t>(names_.size());
  names_.emplace_back(name);
  // The stored name is lowercased; a name's number depends only on the order of first sight.
  for (char& c : names_.back()) c = qm::AsciiToLower(c);
  hashes_.push_back(hash);
  slots_[at] = number;
  // The table is kept at most half full. With 64 slots, the 33rd name gives 66 > 64 and the table
  // grows to 128 slots. The stored hashes place every number again without hashing the names anew.
  if (names_.size() * 2 > slots_.size()) {
    slots_.assign(slots_.size() * 2, -1);
    mask = slots_.size() - 1;
    for (size_t k = 0; k < hashes_.size(); ++k) {
      at = static_cast<size_t>(hashes_[k]) & mask;
      while (slots_[at] >= 0) at = (at + 1) & mask;
      slots_[at] = static_cast<int32_t>(k);
    }
  }
  return number;
}

// ids[k] is the number of path[k]'s tag name.
void TTagNameTable::InternPath(const TTagsCollection& path, std::vector<int32_t>& ids) {
  ids.clear();
  ids.reserve(path.size());
  for (const TTagProperties& tag : path) ids.push_back(Intern(tag.TagName));
}

namespace {

// Open addressing with linear probing over slots that are free unless their
// epoch is the table's: a new epoch empties the table at once.
template <typename TSlot>
void ForgetSlots(std::vector<TSlot>& slots, uint32_t& epoch) {
  // Only when the epoch wraps to zero are all slots reset to 0 and the epoch set to 1, so that no
  // slot left from an old epoch reads as taken.
  if (++epoch != 0) return;
  for (TSlot& slot : slots) slot.epoch = 0;
  epoch = 1;
}

template <typename TSlot>
size_t StartSlot(const std::vector<TSlot>& slots, uint64_t hash) {
  // The top bits: they depend on every bit of the key.
  return static_cast<size_t>(hash >> 40) & (slots.size() - 1);
}

// Doubles the slots once three in four are taken.
template <typename TSlot, typename HashOf>
void GrowSlots(std::vector<TSlot>& slots, size_t count, uint32_t epoch, HashOf hashOf) {
  // With 64 slots, the 49th entry gives 196 > 192 and the table doubles to 128. Only slots of the
  // current epoch are carried over.
  if (count * 4 <= slots.size() * 3) return;
  std::vector<TSlot> old(slots.size() * 2, TSlot{});
  old.swap(slots);
  const size_t mask = slots.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.epoch != epoch) continue;
    size_t at = StartSlot(slots, hashOf(slot));
    while (slots[at].epoch == epoch) at = (at + 1) & mask;
    slots[at] = slot;
  }
}

constexpr size_t kFirstSlots = 64;

}  // namespace

void TSequenceNumbers::Clear() {
  values_.clear();
  ends_.clear();
  ForgetSlots(slots_, epoch_);
}

// The hash starts from the count, so sequences of different lengths hash differently. All
// sequences are stored end to end in values_, and ends_[n] is where sequence n ends. For {5,6}
// then {7}, values_ is 5,6,7 and ends_ is 2,3, so sequence 1 spans positions 2 to 3.
int32_t TSequenceNumbers::Number(const int64_t* values, size_t count) {
  uint64_t hash = count;
  for (size_t k = 0; k < count; ++k) hash = (hash ^ static_cast<uint64_t>(values[k])) * 0x9E3779B97F4A7C15ull;
  if (slots_.empty()) slots_.assign(kFirstSlots, TSlot{});
  const size_t mask = slots_.size() - 1;
  size_t at = StartSlot(slots_, hash);
  for (; slots_[at].epoch == epoch_; at = (at + 1) & mask) {
    if (slots_[at].hash != hash) continue;
    const auto number = static_cast<size_t>(slots_[at].number);
    const size_t begin = number == 0 ? 0 : ends_[number - 1];
    if (ends_[number] - begin == count && std::equal(values, values + count, values_.data() + begin))
      return slots_[at].number;
  }
  // A new sequence is numbered by how many are stored, and an empty one gets a number too. The
  // slot found by the probe is free, so the sequence is written there before the table may grow.
  const int32_t number = static_cast<int32_t>(ends_.size());
  values_.insert(values_.end(), values, values + count);
  ends_.push_back(static_cast<uint32_t>(values_.size()));
  slots_[at] = TSlot{hash, number, epoch_};
  GrowSlots(slots_, ends_.size(), epoch_, [](const TSlot& slot) { return slot.hash; });
  return number;
}

void TPairMap::Clear() {
  count_ = 0;
  ForgetSlots(slots_, epoch_);
}

// The value given is stored only when the pair is new. A later call with the same pair returns the
// first value and ignores its own.
int32_t TPairMap::FindOrAdd(int32_t a, int32_t b, int32_t value) {
  if (slots_.empty()) slots_.assign(kFirstSlots, TSlot{});
  const size_t mask = slots_.size() - 1;
  size_t at = StartSlot(slots_, Hash(a, b));
  for (; slots_[at].epoch == epoch_; at = (at + 1) & mask)
    if (slots_[at].a == a && slots_[at].b == b) return slots_[at].value;
  slots_[at] = TSlot{a, b, value, epoch_};
  GrowSlots(slots_, ++count_, epoch_, [](const TSlot& slot) { return Hash(slot.a, slot.b); });
  return value;
}
