#pragma once
// Resources made on disk for the window tests: a properties file with a name
// and a topic store with new, changed and read topics.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "store/resource_properties.h"
#include "store/settings.h"
#include "store/topics_input_output.h"

namespace uitest {

struct TFixtureResource {
  std::string ID;
  std::string Name;  // no "Properties.xml" when empty
  int New = 0;
  int Changed = 0;
  int Read = 0;
};

inline TResourceTopic MakeTopic(const std::string& key, uint8_t flags) {
  TResourceTopic t;
  t.Key = key;
  t.TopicFlags = flags;
  t.DocumentItem.URL = "viewtopic.php?t=" + key;
  t.DocumentItem.InfoFieldStrings = {{"Title " + key, "0A1B2C3D"}};
  t.FullTopicURL = "http://forum.example/viewtopic.php?t=" + key;
  return t;
}

inline std::string ResourceFolder(const std::string& id) { return qm::ResourcesFolderPath() + id + "/"; }

inline void MakeResource(const TFixtureResource& r) {
  const std::string folder = ResourceFolder(r.ID);
  std::filesystem::create_directories(folder);
  if (!r.Name.empty()) {
    qm::TResourceProperties properties(folder + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", r.Name));
  }
  TTopicsInputOutput store(folder);
  int key = 0;
  for (int i = 0; i < r.New; ++i) store.AddTopic(-1, MakeTopic(std::to_string(++key), TopicFlagNew));
  for (int i = 0; i < r.Changed; ++i) store.AddTopic(-1, MakeTopic(std::to_string(++key), TopicFlagChanged));
  for (int i = 0; i < r.Read; ++i) store.AddTopic(-1, MakeTopic(std::to_string(++key), TopicFlagRead));
}

// A fresh data folder and settings for each test, also when one process runs
// them all.
inline void ResetProfile() {
  // The browser engine keeps its live profile in "Browser"; everything else goes.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(qm::DataFolderPath(), ec))
    if (entry.path().filename() != "Browser") std::filesystem::remove_all(entry.path());
  std::filesystem::remove(qm::ConfigFolderPath() + "Quillmere Veln.conf");
  // The automatic update check has tests of its own; elsewhere its status
  // texts would race what a test reads from the status bar.
  WriteBoolSetting("CheckForUpdates", false);
  qm::ReopenAfterShutdown();
}

// Serves events until the condition holds or a minute passed (a loaded
// machine is slow; a condition that holds returns at once).
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace uitest
