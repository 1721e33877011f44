/*
 * Tests qm::FinishUnfinishedCommits and qm::NextStagedName against real folders in fresh temporary
 * directories. Each scenario builds "Staging" and "Resources" folders, each folder holding a
 * Properties.xml with a marker text, and writes a "nodes.xml" tree that names resource IDs. It
 * then runs the sweep and compares what is left, read back through ReadFolders, with the expected
 * map. The second test checks how staged names are numbered and that the sweep brings the
 * highest-numbered staged folder into place.
 */
#include "store/unfinished_commits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each folder under "Staging" and "Resources" by its path, with the text of
// its "Properties.xml" telling which version of a resource it is.
using TFolders = std::map<std::string, std::string>;

// Keys join the parent and the entry name, as "Staging/RES3.new". A directory maps to its
// Properties.xml text and any other entry to "file"; "nodes.xml" is skipped so the tree file never
// shows up here.
TFolders ReadFolders(const std::string& root) {
  TFolders folders;
  for (const char* parent : {"Staging", "Resources"}) {
    std::error_code ec;
    // The error_code form makes a missing parent, such as a "Staging" the sweep removed, end the
    // loop instead of throwing, so its entries are simply absent. The root must end in "/".
    for (fs::directory_iterator it(root + parent, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() != "nodes.xml")
        folders[std::string(parent) + "/" + it->path().filename().string()] =
            it->is_directory() ? qmtest::ReadFileBytes(it->path().string() + "/Properties.xml") : "file";
  }
  return folders;
}

// One scenario. If damagedTree is set, the root Item of the tree is left unclosed.
struct TLeftover {
  const char* what;
  TFolders before;
  std::vector<std::string> listed;  // resources the tree file names
  TFolders after;
  bool damagedTree = false;
};

// What a wizard's commit killed at each step leaves, and what the next start
// must make of it: the tree names only resources that have their folder, and
// nothing of the commit stays in "Staging".
TEST(FinishUnfinishedCommits, FinishesOrUndoesEachLeftover) {
  // For "staging numbers compared as numbers", RES7.10.new must win over RES7.9.new, giving
  // "tenth7", where a text comparison would rank "9" above "10". With a damaged tree, the old
  // folder still comes back, but RES6.new stays in Staging.
  const std::vector<TLeftover> cases = {
      {"an addition before its rename",
       {{"Staging/RES3.new", "new3"}, {"Resources/RES1", "one"}},
       {"RES1"},
       {{"Resources/RES1", "one"}}},
      {"a relearn between its renames",
       {{"Staging/RES1.old", "old1"}, {"Staging/RES4.new", "new1"}},
       {"RES1"},
       {{"Resources/RES1", "old1"}}},
      {"a relearn before removing the old folder",
       {{"Staging/RES1.old", "old1"}, {"Resources/RES1", "new1"}},
       {"RES1"},
       {{"Resources/RES1", "new1"}}},
      {"a new folder the tree names without a folder",
       {{"Staging/RES2.new", "new2"}, {"Resources/RES1", "one"}},
       {"RES1", "RES2"},
       {{"Resources/RES1", "one"}, {"Resources/RES2", "new2"}}},
      {"a new folder of a resource in place",
       {{"Staging/RES1.new", "staged1"}, {"Resources/RES1", "one"}},
       {"RES1"},
       {{"Resources/RES1", "one"}}},
      {"numbered folders of a commit that found its name taken",
       {{"Staging/RES1.2.old", "old1"}, {"Staging/RES2.3.new", "new2"}},
       {"RES1", "RES2"},
       {{"Resources/RES1", "old1"}, {"Resources/RES2", "new2"}}},
      {"staged new folders of one resource: the newest commit comes into place",
       {{"Staging/RES5.new", "first5"}, {"Staging/RES5.2.new", "second5"}},
       {"RES5"},
       {{"Resources/RES5", "second5"}}},
      {"staging numbers compared as numbers",
       {{"Staging/RES7.new", "first7"}, {"Staging/RES7.9.new", "ninth7"}, {"Staging/RES7.10.new", "tenth7"}},
       {"RES7"},
       {{"Resources/RES7", "tenth7"}}},
      {"old folders of one resource: the newest comes back",
       {{"Staging/RES1.old", "first1"}, {"Staging/RES1.3.old", "third1"}, {"Staging/RES1.2.old", "second1"}},
       {"RES1"},
       {{"Resources/RES1", "third1"}}},
      {"staged new folders of a resource in place all go",
       {{"Staging/RES2.new", "first2"}, {"Staging/RES2.2.new", "second2"}, {"Resources/RES2", "two"}},
       {"RES2"},
       {{"Resources/RES2", "two"}}},
      {"entries that are not the commits'",
       {{"Staging/notes.tmp", "other"}, {"Staging/RES5.new", "new5"}, {"Staging/RES5.x.new", "x"}},
       {},
       {{"Staging/RES5.x.new", "x"}, {"Staging/notes.tmp", "other"}}},
      {"a damaged tree file",
       {{"Staging/RES6.new", "new6"}, {"Staging/RES1.old", "old1"}},
       {"RES1"},
       {{"Staging/RES6.new", "new6"}, {"Resources/RES1", "old1"}},
       true},
  };
  for (const TLeftover& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory so that leftovers of one case never reach the next.
    const std::string root = qmtest::MakeTempDir("commit") + "/";
    fs::create_directories(root + "Staging");
    fs::create_directories(root + "Resources");
    for (const auto& [path, text] : c.before) {
      // Every entry is made a directory, so "file" never appears in an expected map.
      fs::create_directories(root + path);
      qmtest::WriteFileBytes(root + path + "/Properties.xml", text);
    }
    std::string tree = "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">";
    for (const std::string& id : c.listed) tree += "<Item ID=\"" + id + "\" VirtualNodeDataKind=\"1\"/>";
    // Dropping the closing tag is what makes the tree damaged.
    tree += c.damagedTree ? "" : "</Item>";
    qmtest::WriteFileBytes(root + "Resources/nodes.xml", tree);

    qm::FinishUnfinishedCommits(root + "Staging", root + "Resources");

    EXPECT_EQ(ReadFolders(root), c.after);
    // Staging must exist exactly when some expected entry is still in it, so the sweep has to
    // remove a Staging it emptied.
    const bool staged = std::any_of(c.after.begin(), c.after.end(),
                                    [](const auto& f) { return f.first.rfind("Staging/", 0) == 0; });
    EXPECT_EQ(fs::exists(root + "Staging"), staged);
    for (const std::string& id : c.listed) EXPECT_TRUE(fs::is_directory(root + "Resources/" + id)) << id;
    // The sweep must leave the tree file byte for byte as written, even when it is damaged.
    EXPECT_EQ(qmtest::ReadFileBytes(root + "Resources/nodes.xml"), tree);
  }
}

// Each staged folder of an ID is named above every one still there, so the
// sweep's newest is the last commit even after older ones were removed.
TEST(FinishUnfinishedCommits, TheNextStagedNameIsAboveEveryNumberOfItsID) {
  struct Row {
    const char* what;
    std::vector<std::string> present;
    std::string next;
  };
  // "RES50.new" and "RES5.old" do not count for ID "RES5" with ".new". An unnumbered name counts
  // as 1, so the next is 2. The next number is the highest plus one, not a free gap. "RES5.x.new"
  // and "RES5.12.old" are ignored, so 10 is the highest and 11 is next. Twenty nines become a 1
  // with twenty zeros, so the numbers cannot be held in a fixed-width integer.
  const Row rows[] = {
      {"nothing staged", {"RES50.new", "RES5.old"}, "RES5.new"},
      {"the unnumbered one", {"RES5.new"}, "RES5.2.new"},
      {"a gap below the highest", {"RES5.3.new"}, "RES5.4.new"},
      {"numbers as numbers",
       {"RES5.new", "RES5.9.new", "RES5.10.new", "RES5.x.new", "RES5.12.old"},
       "RES5.11.new"},
      {"a number past every integer type",
       {"RES5.99999999999999999999.new"},
       "RES5.100000000000000000000.new"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string staging = qmtest::MakeTempDir("next");
    for (const std::string& name : row.present) fs::create_directories(staging + "/" + name);
    EXPECT_EQ(qm::NextStagedName(staging, "RES5", ".new"), row.next);
  }

  // Staging "first" gives RES5.new and "second" gives RES5.2.new. After the first is removed,
  // "third" still gets RES5.3.new because 2 remains, so the sweep picks "third". Reusing RES5.new
  // would have let "second" win.
  const std::string root = qmtest::MakeTempDir("order") + "/";
  fs::create_directories(root + "Resources");
  qmtest::WriteFileBytes(
      root + "Resources/nodes.xml",
      "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\"><Item ID=\"RES5\" VirtualNodeDataKind=\"1\"/></Item>");
  const auto stage = [&](const std::string& text) {
    const std::string folder = root + "Staging/" + qm::NextStagedName(root + "Staging", "RES5", ".new");
    fs::create_directories(folder);
    qmtest::WriteFileBytes(folder + "/Properties.xml", text);
    return folder;
  };
  const std::string first = stage("first");
  stage("second");
  fs::remove_all(first);
  stage("third");
  qm::FinishUnfinishedCommits(root + "Staging", root + "Resources");
  EXPECT_EQ(ReadFolders(root), (TFolders{{"Resources/RES5", "third"}}));
}

}  // namespace
