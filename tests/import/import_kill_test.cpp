// An import ended by SIGKILL at each instant of putting the resources in
// place, then a start's sweep: nothing half-done or unlisted is left, nothing
// that was there before is lost, and importing again duplicates nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/test_support.h"
#include "import/resource_import.h"
#include "platform/folder_ops.h"
#include "store/archive_pack.h"
#include "store/xml_document.h"

namespace fs = std::filesystem;

namespace {

constexpr int kResources = 2;
constexpr int kTopics = 30;
const char* kChildTest = "ImportKilledMidway.LeavesNothingHalfDone";

std::string TopicBytes(int resource, int topic) {
  return "<Topic n=\"" + std::to_string(resource) + "." + std::to_string(topic) + "\">" +
         std::string(2000, 'x') + "</Topic>";
}

std::string Properties(int resource) {
  return "<ResourceProperties><General><DisplayName>Forum " + std::to_string(resource) +
         "</DisplayName></General></ResourceProperties>";
}

std::set<std::string> ListedIDs(const std::string& resources) {
  qm::XmlDocument tree;
  EXPECT_TRUE(tree.LoadFile(resources + "nodes.xml"));
  std::set<std::string> ids;
  const qm::XmlElement root = tree.DocumentElement();
  for (qm::XmlElement e = root; e; e = e.NextInSubtree(root)) ids.insert(e.Attribute("ID"));
  return ids;
}

// The folders in the resources folder, hidden ones too.
std::set<std::string> Folders(const std::string& resources) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(resources))
    if (e.is_directory()) out.insert(e.path().filename().string());
  return out;
}

// Which imported resource a folder holds (its number), checking every file is whole; -1 otherwise.
int WholeImportedResource(const std::string& folder) {
  for (int r = 1; r <= kResources; ++r) {
    if (qmtest::ReadFileBytes(folder + "/Properties.xml") != Properties(r)) continue;
    for (int t = 0; t < kTopics; ++t)
      if (qmtest::ReadFileBytes(folder + "/LocalTopics3/T" + std::to_string(t) + ".xml") != TopicBytes(r, t))
        return -1;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(folder)) ++entries;
    return entries == 2 + kTopics ? r : -1;  // Properties.xml, LocalTopics3 and the topics
  }
  return -1;
}

// In the child: imports, ending the process at the given instant.
void ImportAndDie(const char* step) {
  const int wanted = std::atoi(step);
  const int occurrence = std::atoi(std::getenv("QM_KILL_OCCURRENCE"));
  qm::SetCrossDeviceRenameForTesting(std::getenv("QM_KILL_CROSS_DEVICE")[0] == '1');
  int seen = 0;
  SetImportStepHookForTesting([&](TImportStep s) {
    if (static_cast<int>(s) == wanted && ++seen == occurrence) raise(SIGKILL);
  });
  TImportOptions options;
  options.ResourcesFolder = std::getenv("QM_KILL_RESOURCES");
  ImportResourcesFromFile(std::getenv("QM_KILL_ARCHIVE"), {}, options);
  ADD_FAILURE() << "the import was not ended at the instant asked for";
}

TEST(ImportKilledMidway, LeavesNothingHalfDone) {
  if (const char* step = std::getenv("QM_KILL_STEP")) return ImportAndDie(step);

  const std::string base = qmtest::MakeTempDir("import_kill") + "/";
  const std::string source = base + "source/";
  fs::create_directories(source);
  std::string nodes = "<Root><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">";
  TArchivePack pack;
  for (int r = 1; r <= kResources; ++r)
    nodes += "<Item ID=\"RES" + std::to_string(r) + "\" VirtualNodeDataKind=\"1\"/>";
  nodes += "</Item></Root>";
  qmtest::WriteFileBytes(source + "nodes.xml", nodes);
  ASSERT_TRUE(pack.AddFile(source + "nodes.xml"));
  for (int r = 1; r <= kResources; ++r) {
    const std::string folder = source + "RES" + std::to_string(r) + "/";
    fs::create_directories(folder + "LocalTopics3");
    qmtest::WriteFileBytes(folder + "Properties.xml", Properties(r));
    for (int t = 0; t < kTopics; ++t)
      qmtest::WriteFileBytes(folder + "LocalTopics3/T" + std::to_string(t) + ".xml", TopicBytes(r, t));
    ASSERT_TRUE(pack.AddFolder(folder));
  }
  const std::string archive = base + "two.qlm";
  ASSERT_TRUE(pack.SaveToFile(archive));

  struct Instant {
    TImportStep step;
    int occurrence;
    const char* what;
  };
  const Instant instants[] = {
      {TImportStep::Staged, 1, "one folder staged"},
      {TImportStep::Staged, 2, "every folder staged"},
      {TImportStep::Placed, 1, "one folder in place"},
      {TImportStep::Placed, 2, "every folder in place, tree not saved"},
      {TImportStep::TreeSaved, 1, "tree saved, marks not removed"},
  };
  int run = 0;
  for (const bool crossDevice : {false, true}) {
    for (const Instant& instant : instants) {
      SCOPED_TRACE(std::string(instant.what) + (crossDevice ? ", across file systems" : ""));
      // The user's data: a listed resource (RES1, as the archive's), and a
      // folder nobody lists.
      const std::string resources = base + "Resources" + std::to_string(++run) + "/";
      fs::create_directories(resources + "RES1");
      fs::create_directories(resources + "HandMade");
      qmtest::WriteFileBytes(resources + "RES1/Properties.xml", "mine");
      qmtest::WriteFileBytes(resources + "HandMade/note.txt", "hand");
      qmtest::WriteFileBytes(
          resources + "nodes.xml",
          "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\"><Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/></Item>");

      qmtest::TTestChild child(kChildTest, {"QM_KILL_STEP=" + std::to_string(static_cast<int>(instant.step)),
                                            "QM_KILL_OCCURRENCE=" + std::to_string(instant.occurrence),
                                            std::string("QM_KILL_CROSS_DEVICE=") + (crossDevice ? "1" : "0"),
                                            "QM_KILL_RESOURCES=" + resources, "QM_KILL_ARCHIVE=" + archive});
      const int status = child.Wait();
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

      RemoveUnfinishedImports(resources);  // the next start

      // Opening the tree lists the hand-made folder; the import adds its node.
      const std::set<std::string> listed = ListedIDs(resources);
      const bool landed = listed.size() > 3;
      EXPECT_EQ(landed, instant.step == TImportStep::TreeSaved);
      EXPECT_TRUE(listed.count("RES1"));
      EXPECT_EQ(qmtest::ReadFileBytes(resources + "RES1/Properties.xml"), "mine");
      EXPECT_EQ(qmtest::ReadFileBytes(resources + "HandMade/note.txt"), "hand");
      int imported = 0;
      for (const std::string& folder : Folders(resources)) {
        if (folder == "HandMade" || folder == "RES1") continue;
        EXPECT_TRUE(listed.count(folder)) << folder << " is not listed";
        EXPECT_NE(WholeImportedResource(resources + folder), -1) << folder << " is not whole";
        ++imported;
      }
      EXPECT_EQ(imported, landed ? kResources : 0);

      // Importing again adds exactly one copy of each resource.
      TImportOptions options;
      options.ResourcesFolder = resources;
      ASSERT_TRUE(ImportResourcesFromFile(archive, {}, options).Ok());
      std::multiset<int> copies;
      for (const std::string& folder : Folders(resources))
        if (folder != "HandMade" && folder != "RES1")
          copies.insert(WholeImportedResource(resources + folder));
      EXPECT_EQ(copies.size(), static_cast<size_t>((landed ? 2 : 1) * kResources));
      EXPECT_EQ(copies.count(-1), 0u);
      if (HasFailure()) return;
    }
  }
}

// A start's sweep on what an import can leave, and on what it must keep.
TEST(RemoveUnfinishedImports, RemovesOnlyWhatTheImportMarked) {
  const std::string resources = qmtest::MakeTempDir("sweep") + "/";
  auto make = [&](const std::string& path) { fs::create_directories(resources + path); };
  make(".import-staging/RES7/LocalTopics3");  // a half copy
  qmtest::WriteFileBytes(resources + ".import-staging/RES7/LocalTopics3/T1.xml", "half");
  make("RES8/.import-unfinished");  // in place, not listed
  make("RES9/.import-unfinished");  // in place and listed
  qmtest::WriteFileBytes(resources + "RES9/Properties.xml", "listed");
  make("RES10");                      // a user's or an older version's folder, not listed
  make("res.11/.import-unfinished");  // no resource ID: not the import's
  qmtest::WriteFileBytes(
      resources + "nodes.xml",
      "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\"><Item ID=\"RES9\" VirtualNodeDataKind=\"1\"/></Item>");

  EXPECT_EQ(RemoveUnfinishedImports(resources), 1);
  EXPECT_EQ(Folders(resources), (std::set<std::string>{"RES10", "RES9", "res.11"}));
  EXPECT_FALSE(fs::exists(resources + "RES9/.import-unfinished"));
  EXPECT_EQ(qmtest::ReadFileBytes(resources + "RES9/Properties.xml"), "listed");

  // A tree file that cannot be read decides nothing.
  make("RES12/.import-unfinished");
  qmtest::WriteFileBytes(resources + "nodes.xml", "<Item ID=\"ROOT\"");
  EXPECT_EQ(RemoveUnfinishedImports(resources), 0);
  EXPECT_TRUE(fs::exists(resources + "RES12/.import-unfinished"));
}

}  // namespace
