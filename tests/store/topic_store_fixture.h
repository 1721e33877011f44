#pragma once
// A resource folder of its own for each topic-store test, and topics to fill it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/resource_topic.h"
#include "tests/common/test_support.h"

namespace topicstoretest {

inline TResourceTopic MakeTopic(const std::string& key, uint8_t flags = TopicFlagRead) {
  TResourceTopic t;
  t.Key = key;
  t.TopicFlags = flags;
  t.DocumentItem.URL = "viewtopic.php?t=" + key;
  t.DocumentItem.InfoFieldStrings = {{"Title " + key, "0A1B2C3D"}, {"12", "DEADBEEF"}};
  t.FullTopicURL = "http://forum.example/viewtopic.php?t=" + key;
  return t;
}

class TopicStoreTest : public ::testing::Test {
 protected:
  // A resource's folder exists before its store, as the program makes them.
  void SetUp() override {
    ResourceFolder = qmtest::MakeTempDir("topics") + "/RES1/";
    std::filesystem::create_directory(ResourceFolder);
  }
  std::string StoreFolder() const { return ResourceFolder + "LocalTopics3/"; }

  std::string ResourceFolder;
};

}  // namespace topicstoretest
