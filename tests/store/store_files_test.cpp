// What stands in place of a file of the store is not always a file: a named
// pipe would block a plain open for ever, a folder cannot be read. Either is
// a damaged file, reported as such at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "common/test_support.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/topics_input_output.h"

namespace fs = std::filesystem;

namespace {

TEST(StoreFiles, PipeOrFolderInPlaceOfAFileIsDamagedNotWaitedFor) {
  struct Case {
    const char* file;  // below the resources folder
    std::function<bool(const std::string& resources)> reads;
  } cases[] = {
      {"nodes.xml", [](const std::string& r) { return qm::TResourcesTree(r).IsValid(); }},
      {"RES1/Properties.xml",
       [](const std::string& r) { return qm::TResourceProperties(r + "RES1/Properties.xml").IsValid(); }},
      {"RES1/LocalTopics3/index.xml",
       [](const std::string& r) {
         try {
           TTopicsInputOutput store(r + "RES1");
           return true;
         } catch (const TTopicStoreError&) {
           return false;
         }
       }},
      {"RES1/LocalTopics3/0.xml",
       [](const std::string& r) {
         TTopicsInputOutput store(r + "RES1");
         TResourceTopic topic;
         return store.ReadTopic("a", topic);
       }},
  };
  for (const bool pipe : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + (pipe ? " as a pipe" : " as a folder"));
      const std::string resources = qmtest::MakeTempDir("storefiles") + "/";
      fs::create_directories(resources + "RES1/LocalTopics3");
      qmtest::WriteFileBytes(resources + "RES1/LocalTopics3/index.xml",
                             "<Root><TopicKey FileName=\"0.xml\">a</TopicKey></Root>");
      const std::string path = resources + c.file;
      fs::remove(path);
      if (pipe)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      else
        fs::create_directory(path);
      bool read = true;
      EXPECT_TRUE(qmtest::ReturnsWithoutBlocking([&] { read = c.reads(resources); }, path));
      EXPECT_FALSE(read);
      EXPECT_EQ(fs::symlink_status(path).type(), pipe ? fs::file_type::fifo : fs::file_type::directory);
    }
  }
}

}  // namespace
