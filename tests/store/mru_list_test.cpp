/*
 * Tests the most-recently-used text lists. New texts go in at the front, and the list is capped at
 * fifteen entries. A duplicate is found regardless of case. A list is stored as values NAME_0,
 * NAME_1 and so on in the "Lists" subkey of the settings, and loading skips gaps. SetUp deletes
 * the settings file, so every test starts with no stored values.
 */
#include "store/mru_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "store/settings.h"

namespace {

// Gives "text<from>" through "text<to>", with both ends included.
std::vector<std::string> Numbered(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("text" + std::to_string(i));
  return v;
}

// Reads NAME_0 to NAME_<count-1> directly, where "<missing>" stands for a value that is absent.
std::vector<std::string> StoredValues(const std::string& list, int count) {
  std::vector<std::string> v;
  for (int i = 0; i < count; ++i)
    v.push_back(ReadSubkeyString("Lists", list + "_" + std::to_string(i), "<missing>"));
  return v;
}

class MruListTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(qm::ConfigFolderPath() + "Quillmere Veln.conf"); }
};

TEST_F(MruListTest, SixteenthTextGoesFirstAndDropsTheOldest) {
  std::vector<std::string> items = Numbered(1, 15);
  // Fifteen texts plus one new text: "new" goes first and text15 drops out, so the list stays at
  // fifteen. A true result means the list changed.
  EXPECT_TRUE(InsertIntoMruList(items, "new"));
  std::vector<std::string> expected = Numbered(1, 14);
  expected.insert(expected.begin(), "new");
  EXPECT_EQ(items, expected);
  WriteMruList(items, "F14CB1");
  // Sixteen slots are read, but only fifteen were written, so slot 15 must be absent.
  EXPECT_EQ(StoredValues("F14CB1", 16), [&] {
    auto v = expected;
    v.push_back("<missing>");
    return v;
  }());
  EXPECT_EQ(LoadMruList("F14CB1"), expected);
}

// An empty text is no entry: inserted, it would push the stored values down
// and bring back a stale one.
TEST_F(MruListTest, TextPresentInAnyCaseOrEmptyKeepsTheOrder) {
  // Both ASCII and non-ASCII texts match an entry regardless of case.
  for (const char* text : {"Beta", "beta", "BETA", "über", "ÜBER", ""}) {
    SCOPED_TRACE(text);
    std::vector<std::string> items = {"alpha", "Beta", "Über"};
    EXPECT_FALSE(InsertIntoMruList(items, text));
    EXPECT_EQ(items, (std::vector<std::string>{"alpha", "Beta", "Über"}));
  }
}

// Two texts written over five leave NAME_2 to NAME_4 as they were.
TEST_F(MruListTest, WriteLeavesValuesBeyondTheListAlone) {
  WriteMruList(Numbered(1, 5), "L");
  WriteMruList({"a", "b"}, "L");
  EXPECT_EQ(StoredValues("L", 6),
            (std::vector<std::string>{"a", "b", "text3", "text4", "text5", "<missing>"}));
}

// The empty value at index 3 is skipped, and L_9 is read although 4 to 8 are absent. L_15 is not
// read, so loading scans indices 0 to 14.
TEST_F(MruListTest, LoadSkipsEmptyAndMissingValuesWithoutGap) {
  WriteMruList({"e0", "e1", "e2", "", "e4"}, "L");
  WriteSubkeyString("Lists", "L_9", "e9");
  WriteSubkeyString("Lists", "L_15", "beyond");
  EXPECT_EQ(LoadMruList("L"), (std::vector<std::string>{"e0", "e1", "e2", "e4", "e9"}));
  EXPECT_TRUE(LoadMruList("Other").empty());
}

}  // namespace
