#include "store/names.h"

#include <gtest/gtest.h>

namespace {

// Names are stored as typed up to their bound, never with half a character.
TEST(Names, StoredNamesKeepWholeCharactersUpToTheirBound) {
  const std::string two = "\xD0\x96";  // one character of two bytes
  std::string even;
  while (even.size() < qm::kStoredNameBytes + 10) even += two;
  const std::string odd = "x" + even;
  struct {
    std::string Name;
    size_t StoredBytes;
  } const cases[] = {
      {std::string(300, 'n'), 300},
      {std::string(qm::kStoredNameBytes, 'n'), qm::kStoredNameBytes},
      {std::string(qm::kStoredNameBytes + 1, 'n'), qm::kStoredNameBytes},
      {even, qm::kStoredNameBytes},
      {odd, qm::kStoredNameBytes - 1},
  };
  for (const auto& c : cases) {
    const std::string stored = qm::StoredName(c.Name);
    EXPECT_EQ(stored, c.Name.substr(0, c.StoredBytes)) << c.Name.size();
    EXPECT_EQ(qm::BoundedName(stored), qm::BoundedName(c.Name));
  }
}

}  // namespace
