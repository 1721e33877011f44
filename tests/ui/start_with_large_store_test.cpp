// The first window beside a store of many topic files: the start's
// conversion of old structure files does as much work as beside an empty
// store, and still converts the resource's old file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "recognition/structure/old_structure_conversion.h"
#include "tests/common/test_support.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/resources_fixture.h"
#include "ui/main_window/resource_pages.h"

namespace {

// An old structure file of one field "Topic" without example paths.
std::string OldStructureFile() {
  std::string bytes;
  const auto number = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  number(1);
  number(5);
  for (char c : std::string("Topic")) bytes += {c, '\0'};
  bytes += std::string(2, '\0');
  number(0);
  return bytes;
}

TEST(StartWithALargeStore, TheConversionListsNoTopicFileAndConvertsTheOldFile) {
  size_t listed[2] = {0, 0};
  for (const int topicFiles : {0, 5000}) {
    SCOPED_TRACE(topicFiles);
    uitest::ResetProfile();
    uitest::MakeResource({"RES1", "Large", 1, 0, 0});
    const std::string folder = uitest::ResourceFolder("RES1");
    for (int i = 0; i < topicFiles; ++i)
      qmtest::WriteFileBytes(folder + "LocalTopics3/T" + std::to_string(i) + ".xml", "t");
    qmtest::WriteFileBytes(folder + "old.cprs", OldStructureFile());
    ResetOldStructureWalkCountsForTesting();
    uitest::StartMainWindow();
    listed[topicFiles > 0] = OldStructureWalkCountsForTesting().Listed;
    EXPECT_FALSE(qmtest::ReadFileBytes(folder + "Resource.sstr2").empty());
    EXPECT_NE(FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES1"), nullptr);
    uitest::StopMainWindow();
  }
  EXPECT_GT(listed[0], 0u);
  EXPECT_EQ(listed[1], listed[0]);
}

}  // namespace
