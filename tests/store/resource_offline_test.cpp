/*
 * Tests TResourceOffline, which reads a resource's topic store through TTopicsInputOutput. It
 * lists the topics for a display mode, counts the new and changed ones, and changes read flags.
 * The fixture fills the store with 120 topics before each test. Other tests cover a deleted or
 * damaged topic file, a resource folder that does not exist, and a worker thread that has been
 * asked to stop.
 */
#include "store/resource_offline.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/thread.h"
#include "store/topics_input_output.h"
#include "topic_store_fixture.h"

namespace {

namespace fs = std::filesystem;
using topicstoretest::MakeTopic;

// 120 topics in store order, read except: 3rd new, 7th changed, 55th new,
// 60th changed, 110th new, 115th without flag.
class ResourceOfflineTest : public topicstoretest::TopicStoreTest {
 protected:
  // Position -1 appends, so topics stay in key order t1 to t120. The 115th topic keeps no flag
  // bits at all.
  void SetUp() override {
    TopicStoreTest::SetUp();
    TTopicsInputOutput store(ResourceFolder);
    for (int i = 1; i <= 120; ++i) {
      uint8_t flags = TopicFlagRead;
      if (i == 3 || i == 55 || i == 110) flags = TopicFlagNew;
      if (i == 7 || i == 60) flags = TopicFlagChanged;
      if (i == 115) flags = 0;
      store.AddTopic(-1, MakeTopic(Key(i), flags));
    }
  }
  static std::string Key(int i) { return "t" + std::to_string(i); }
  static std::vector<std::string> Keys(const TResourceTopics& topics) {
    std::vector<std::string> keys;
    for (const TResourceTopic& t : topics) keys.push_back(t.Key);
    return keys;
  }
  static std::vector<std::string> Range(int first, int last) {
    std::vector<std::string> keys;
    for (int i = first; i <= last; ++i) keys.push_back(Key(i));
    return keys;
  }
};

// Mode 0 keeps only the new and changed topics. Modes 1 and 2 keep the first 50 and 100 topics,
// and modes 3, 7 and -1 keep all of them. Counts cover only the topics kept: the first 100 hold
// new t3 and t55 and changed t7 and t60, hence 2 and 2.
TEST_F(ResourceOfflineTest, DisplayModesKeepAndCount) {
  struct Case {
    int mode;
    std::vector<std::string> keys;
    int newCount, changedCount;
  };
  const std::vector<std::string> newAndChanged = {Key(3), Key(7), Key(55), Key(60), Key(110)};
  // 256 reduced to one byte is 0, so it acts as mode 0.
  const Case cases[] = {
      {0, newAndChanged, 3, 2},   {1, Range(1, 50), 1, 1},  // the 55th and 60th lie beyond the first 50
      {2, Range(1, 100), 2, 2},   {3, Range(1, 120), 3, 2},
      {7, Range(1, 120), 3, 2},   {-1, Range(1, 120), 3, 2},  // no mode selected
      {256, newAndChanged, 3, 2},                             // the mode is taken as one byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TResourceOffline offline(ResourceFolder);
    EXPECT_EQ(Keys(offline.GetTopics(c.mode)), c.keys);
    EXPECT_EQ(offline.GetNewAndChangedCounts(c.mode), std::make_pair(c.newCount, c.changedCount));
  }
  TResourceOffline offline(ResourceFolder);
  const TResourceTopics all = offline.GetTopics(3);
  // Index 114 is the 115th topic, read back with flags 0. The 3rd topic compares equal to the
  // record that was stored.
  EXPECT_EQ(all[114].TopicFlags, 0);
  EXPECT_EQ(all[2], MakeTopic(Key(3), TopicFlagNew));
}

// Flagging t4 as new raises the new count from 3 to 4. The absent key changes nothing.
TEST_F(ResourceOfflineTest, MarkAllTopicsReadAndSetTopicFlags) {
  TResourceOffline offline(ResourceFolder);
  offline.SetTopicFlags(Key(4), TopicFlagNew);
  offline.SetTopicFlags("absent", TopicFlagNew);
  EXPECT_EQ(offline.GetNewAndChangedCounts(3), std::make_pair(4, 2));
  offline.MarkAllTopicsRead();
  for (int mode : {0, 1, 2, 3}) EXPECT_EQ(offline.GetNewAndChangedCounts(mode), std::make_pair(0, 0));
  EXPECT_TRUE(offline.GetTopics(0).empty());
  // After MarkAllTopicsRead, every topic holds exactly the read flag, including the 115th, which
  // had no flags before.
  for (const TResourceTopic& t : offline.GetTopics(3)) EXPECT_EQ(t.TopicFlags, TopicFlagRead);
}

// A crash between deleting a topic file and saving the index, or a damaged file.
TEST_F(ResourceOfflineTest, DamagedTopicsAreSkipped) {
  std::string missing, damaged;
  {
    TTopicsInputOutput store(ResourceFolder);
    int position;
    // FileNameOfKey gives the file name of a key relative to the store folder, and this test uses
    // only the name.
    store.FileNameOfKey(Key(3), position, missing);
    store.FileNameOfKey(Key(7), position, damaged);
  }
  fs::remove(StoreFolder() + missing);
  qmtest::WriteFileBytes(StoreFolder() + damaged, "<Root><TopicFlags>1</To");
  TResourceOffline offline(ResourceFolder);
  // 118 is the 120 topics minus the missing file and the damaged file.
  EXPECT_EQ(offline.GetTopics(3).size(), 118u);
  // With t3 and t7 gone, mode 0 counts new t55 and t110 and changed t60.
  EXPECT_EQ(offline.GetNewAndChangedCounts(0), std::make_pair(2, 1));
  offline.MarkAllTopicsRead();
  EXPECT_EQ(offline.GetNewAndChangedCounts(3), std::make_pair(0, 0));
  EXPECT_FALSE(fs::exists(StoreFolder() + missing));
}

// Every call treats the missing resource as having no topics, and none of them creates its folder.
TEST(ResourceOfflineMissing, ARemovedResourceIsNotCreatedAgain) {
  const std::string folder = qm::ResourcesFolderPath() + "RES404";
  ASSERT_FALSE(fs::exists(folder));
  TResourceOffline offline(folder);
  EXPECT_TRUE(offline.GetTopics(3).empty());
  EXPECT_EQ(offline.GetNewAndChangedCounts(0), std::make_pair(0, 0));
  offline.MarkAllTopicsRead();
  offline.SetTopicFlags("a", TopicFlagRead);
  EXPECT_FALSE(fs::exists(folder));
}

// A worker asked to stop (the program closes) reads no further topics.
class CountingThread : public TThread {
 public:
  // Counts starts at -1,-1, so a value of 0,0 shows that Execute ran and counted nothing.
  explicit CountingThread(std::string folder) : Folder_(std::move(folder)) {}
  std::pair<int, int> Counts{-1, -1};

 protected:
  void Execute() override {
    // The thread asks itself to stop before it reads anything, so the stop holds for the whole
    // count.
    Terminate();
    Counts = TResourceOffline(Folder_).GetNewAndChangedCounts(TResourceOffline::AllDownloaded);
  }

 private:
  std::string Folder_;
};

TEST_F(ResourceOfflineTest, AWorkerAskedToStopReadsNoFurther) {
  CountingThread thread(ResourceFolder);
  thread.Resume();
  thread.WaitFor();
  // Counting again outside the stopped thread still gives 3 new and 2 changed, so the store was
  // left as it was.
  EXPECT_EQ(thread.Counts, (std::pair<int, int>{0, 0}));
  EXPECT_EQ(TResourceOffline(ResourceFolder).GetNewAndChangedCounts(TResourceOffline::AllDownloaded),
            (std::pair<int, int>{3, 2}));
}

}  // namespace
