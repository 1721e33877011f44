/*
 * Tests ImportResourcesFromFile against a Resources folder holding the user's RES1 and a tree file
 * that lists ROOT, RES1 and FOLDER1. Each test packs a source folder with TArchivePack and imports
 * it through the fixture's Import, which passes those three IDs as in use and draws new numbers
 * from 42 upward. The test then checks the result fields, the files on disk and the saved tree.
 * Failure tests compare a Snapshot of the Resources folder taken before and after the import, and
 * check that no QLM folder is left in the private temporary folder. The last tests exercise the ID
 * assignment and case-insensitive lookup helpers on their own.
 */
#include "import/resource_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "common/test_support.h"
#include "platform/atomic_file.h"
#include "platform/folder_ops.h"
#include "platform/paths.h"
#include "platform/system_error_text.h"
#include "store/archive_pack.h"
#include "store/resources_tree.h"

namespace fs = std::filesystem;

namespace {

// Every file and folder below root with its bytes ("" for folders).
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Keys are paths relative to root, with a trailing slash marking folders, so two snapshots
  // differ whenever a file or folder is added or removed, or a file's bytes change.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel + (e.is_directory() ? "/" : "")] =
        e.is_directory() ? "" : qmtest::ReadFileBytes(e.path().string());
  }
  return out;
}

std::string Properties(const std::string& name) {
  return "<ResourceProperties><General><ResourceURLs/><DisplayName>" + name +
         "</DisplayName></General></ResourceProperties>";
}

// The ID, kind and name of each Item below an element, as "ID:kind:name" in tree order.
std::vector<std::string> Items(const qm::XmlElement& top) {
  std::vector<std::string> out;
  // The walk starts at the first node after top, so top itself is left out; the expectations show
  // that a missing attribute adds nothing, as in "RES1:1:".
  for (qm::XmlElement e = top.NextInSubtree(top); e; e = e.NextInSubtree(top))
    out.push_back(e.Attribute("ID") + ":" + e.Attribute("VirtualNodeDataKind") + ":" +
                  e.Attribute("DisplayName"));
  return out;
}

std::vector<std::string> ImportFoldersLeft() {
  std::vector<std::string> out;
  // This keeps the entries of the private temporary folder whose names begin with QLM; every
  // import, whether it succeeds or fails, is expected to leave none.
  for (const auto& e : fs::directory_iterator(qm::PrivateTempFolderPath()))
    if (e.path().filename().string().rfind("QLM", 0) == 0) out.push_back(e.path().string());
  return out;
}

class ResourceImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder. FOLDER1 is listed in the tree but has no folder on disk,
    // while RES1 has both its folder and its properties.
    base_ = qmtest::MakeTempDir("import") + "/";
    resources_ = base_ + "Resources/";
    fs::create_directories(resources_ + "RES1");
    qmtest::WriteFileBytes(resources_ + "RES1/Properties.xml", Properties("Mine"));
    qmtest::WriteFileBytes(resources_ + "nodes.xml",
                           "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                           "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/>"
                           "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER1\" DisplayName=\"Mine\"/></Item>");
  }

  // An archive as the export writes it: nodes.xml and the given resource folders.
  std::string MakeArchive(const std::string& name, const std::string& nodes,
                          const std::vector<std::pair<std::string, std::string>>& resources) {
    const std::string src = base_ + "src_" + name + "/";
    fs::create_directories(src);
    qmtest::WriteFileBytes(src + "nodes.xml", nodes);
    TArchivePack pack;
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only return from a
    // function that returns void.
    EXPECT_TRUE(pack.AddFile(src + "nodes.xml"));
    for (const auto& [id, displayName] : resources) {
      fs::create_directories(src + id + "/LocalTopics3");
      qmtest::WriteFileBytes(src + id + "/Properties.xml", Properties(displayName));
      qmtest::WriteFileBytes(src + id + "/LocalTopics3/index.xml", "<Topics/>");
      EXPECT_TRUE(pack.AddFolder(src + id));
    }
    const std::string path = base_ + name + ".qlm";
    EXPECT_TRUE(pack.SaveToFile(path));
    return path;
  }

  TImportResult Import(const std::string& archive, unsigned firstNumber = 42) {
    TImportOptions options;
    options.ResourcesFolder = resources_;
    // The lambda's own copy of n counts up across calls, so within one import the first ID that
    // needs replacing becomes ITEM42 and the next ITEM43; each new Import call starts again at
    // firstNumber.
    options.NewIDSource = [n = firstNumber]() mutable { return n++; };
    return ImportResourcesFromFile(archive, {"ROOT", "RES1", "FOLDER1"}, options);
  }

  qm::XmlElement TreeRoot(qm::XmlDocument& doc) {
    EXPECT_TRUE(doc.LoadFile(resources_ + "nodes.xml"));
    return doc.DocumentElement();
  }

  std::string base_, resources_;
};

// A single resource item directly under Root, with no ROOT item above it.
const char* kOneResource = "<Root><Item ID=\"RES3\" VirtualNodeDataKind=\"1\"/></Root>";
// The whole tree of an installation with two resources.
const char* kWholeTreeOfTwo =
    "<Root><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\" IsCollapsed=\"0\">"
    "<Item ID=\"RES5\" VirtualNodeDataKind=\"1\"/><Item ID=\"RES6\" "
    "VirtualNodeDataKind=\"1\"/></Item></Root>";

TEST_F(ResourceImport, NewResourceLandsWithItsFilesLastUnderTheRoot) {
  const std::string archive = MakeArchive("one", kOneResource, {{"RES3", "Forum Three"}});
  // RES3 is not in use, so it keeps its ID. The result's name comes from the archive's
  // Properties.xml, while the new tree item, appended after the existing children of ROOT, carries
  // no DisplayName.
  const TImportResult r = Import(archive);
  ASSERT_TRUE(r.Ok()) << r.ErrorText;
  EXPECT_EQ(r.NodeID, "RES3");
  EXPECT_EQ(r.NodeKind, 1);
  EXPECT_EQ(r.NodeName, "Forum Three");
  EXPECT_EQ(r.ImportedIDs, std::vector<std::string>{"RES3"});
  EXPECT_EQ(r.ImportedNames, std::vector<std::string>{"Forum Three"});
  EXPECT_EQ(qmtest::ReadFileBytes(resources_ + "RES3/Properties.xml"), Properties("Forum Three"));
  EXPECT_EQ(qmtest::ReadFileBytes(resources_ + "RES3/LocalTopics3/index.xml"), "<Topics/>");
  qm::XmlDocument doc;
  EXPECT_EQ(Items(TreeRoot(doc)), (std::vector<std::string>{"RES1:1:", "FOLDER1:2:Mine", "RES3:1:"}));
  EXPECT_TRUE(ImportFoldersLeft().empty());
}

unsigned ModeOf(const std::string& path) {
  struct stat st = {};
  // lstat reports on a link itself rather than its target; the mask keeps the permission, setuid,
  // setgid and sticky bits and drops the file type.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(ResourceImport, ARecordedLoginArrivesReadableByItsOwnerOnly) {
  // The export reads the owner's 0600 file; unpacking writes default modes.
  const mode_t oldMask = ::umask(022);
  const std::string src = base_ + "src_login/";
  fs::create_directories(src + "RES3");
  qmtest::WriteFileBytes(src + "nodes.xml", kOneResource);
  qmtest::WriteFileBytes(src + "RES3/Properties.xml", Properties("Login Forum"));
  qmtest::WriteFileBytes(src + "RES3/authorization.data", "user=me&password=secret");
  fs::permissions(src + "RES3/authorization.data", fs::perms(0600));
  TArchivePack pack;
  ASSERT_TRUE(pack.AddFile(src + "nodes.xml"));
  ASSERT_TRUE(pack.AddFolder(src + "RES3"));
  ASSERT_TRUE(pack.SaveToFile(base_ + "login.qlm"));
  // The old mask is put back right after the import, before any ASSERT can end the test early with
  // the mask still changed.
  const TImportResult r = Import(base_ + "login.qlm");
  ::umask(oldMask);
  ASSERT_TRUE(r.Ok()) << r.ErrorText;
  EXPECT_EQ(qmtest::ReadFileBytes(resources_ + "RES3/authorization.data"), "user=me&password=secret");
  EXPECT_EQ(ModeOf(resources_ + "RES3/authorization.data"), 0600u);
  EXPECT_EQ(ModeOf(resources_ + "RES3"), 0700u);
}

TEST_F(ResourceImport, OldStructureFilesOfTheArchiveAreConverted) {
  // One field "Topic" without example paths: count, UTF-16 name with its
  // length and zero unit, path count.
  const std::string cprs =
      std::string("\x01\0\0\0\x05\0\0\0", 8) + std::string("T\0o\0p\0i\0c\0\0\0", 12) + std::string(4, '\0');
  const std::string src = base_ + "src_old/";
  fs::create_directories(src + "RES3");
  qmtest::WriteFileBytes(src + "nodes.xml", kOneResource);
  qmtest::WriteFileBytes(src + "RES3/Properties.xml", Properties("Old"));
  qmtest::WriteFileBytes(src + "RES3/old.cprs", cprs);
  TArchivePack pack;
  ASSERT_TRUE(pack.AddFile(src + "nodes.xml"));
  ASSERT_TRUE(pack.AddFolder(src + "RES3"));
  ASSERT_TRUE(pack.SaveToFile(base_ + "old.qlm"));

  // The archive's old.cprs is converted during the import into RES3/Resource.sstr2, which is
  // compared here byte for byte.
  const TImportResult r = Import(base_ + "old.qlm");
  ASSERT_TRUE(r.Ok()) << r.ErrorText;
  EXPECT_EQ(qmtest::ReadFileBytes(resources_ + "RES3/Resource.sstr2"),
            std::string("\x01\0\0\0\0\0\0\0\x05\0\0\0Topic\0\0\0\0\0", 22));
}

TEST_F(ResourceImport, SameArchiveAgainGetsANewID) {
  const std::string archive = MakeArchive("one", kOneResource, {{"RES3", "Forum Three"}});
  // After the first import RES3 is in use, so the second copy takes the first drawn number, 42,
  // and the first copy stays in place.
  ASSERT_TRUE(Import(archive).Ok());
  const TImportResult again = Import(archive);
  ASSERT_TRUE(again.Ok()) << again.ErrorText;
  EXPECT_EQ(again.NodeID, "ITEM42");
  EXPECT_EQ(again.ImportedIDs, std::vector<std::string>{"ITEM42"});
  EXPECT_EQ(again.ImportedNames, std::vector<std::string>{"Forum Three"});
  EXPECT_EQ(qmtest::ReadFileBytes(resources_ + "ITEM42/LocalTopics3/index.xml"), "<Topics/>");
  EXPECT_TRUE(fs::exists(resources_ + "RES3/Properties.xml"));
  qm::XmlDocument doc;
  EXPECT_EQ(Items(TreeRoot(doc)),
            (std::vector<std::string>{"RES1:1:", "FOLDER1:2:Mine", "RES3:1:", "ITEM42:1:"}));
}

TEST_F(ResourceImport, IDsInUseIncludeFoldersOnDiskAndIgnoreCase) {
  fs::create_directories(resources_ + "RES3");  // a folder the tree does not list
  const std::string archive =
      MakeArchive("case", "<Root><Item ID=\"res1\" VirtualNodeDataKind=\"1\"/></Root>", {{"res1", "Lower"}});
  // The archive's res1 matches the user's RES1 ignoring case, so it is renamed to ITEM42 and the
  // user's Properties.xml is left untouched.
  const TImportResult r = Import(archive);
  ASSERT_TRUE(r.Ok()) << r.ErrorText;
  EXPECT_EQ(r.NodeID, "ITEM42");
  EXPECT_EQ(qmtest::ReadFileBytes(resources_ + "RES1/Properties.xml"), Properties("Mine"));
}

TEST_F(ResourceImport, FolderArchiveKeepsFreeResourceIDs) {
  const std::string archive =
      MakeArchive("folder",
                  "<Root><Item ID=\"FOLDER1\" VirtualNodeDataKind=\"2\" DisplayName=\"Forums\">"
                  "<Item ID=\"RES3\" VirtualNodeDataKind=\"1\"/>"
                  "<Item ID=\"FOLDER2\" VirtualNodeDataKind=\"2\" DisplayName=\"Inner\"><Item ID=\"RES1\" "
                  "VirtualNodeDataKind=\"1\"/></Item>"
                  "</Item></Root>",
                  {{"RES3", "Three"}, {"RES1", "Other One"}});
  // FOLDER1 and RES1 are in use, so in tree order FOLDER1 takes ITEM42 and RES1 takes ITEM43. RES3
  // and FOLDER2 are free and keep their IDs, and no folder is made on disk for a folder item.
  const TImportResult r = Import(archive);
  ASSERT_TRUE(r.Ok()) << r.ErrorText;
  EXPECT_EQ(r.NodeKind, 2);
  EXPECT_EQ(r.NodeName, "Forums");
  EXPECT_EQ(r.NodeID, "ITEM42");  // FOLDER1 is in use
  EXPECT_EQ(r.ImportedIDs, (std::vector<std::string>{"RES3", "ITEM43"}));
  EXPECT_EQ(r.ImportedNames, (std::vector<std::string>{"Three", "Other One"}));
  EXPECT_EQ(qmtest::ReadFileBytes(resources_ + "RES1/Properties.xml"), Properties("Mine"));
  EXPECT_EQ(qmtest::ReadFileBytes(resources_ + "ITEM43/Properties.xml"), Properties("Other One"));
  EXPECT_FALSE(fs::exists(resources_ + "FOLDER1"));
  qm::XmlDocument doc;
  EXPECT_EQ(Items(TreeRoot(doc)), (std::vector<std::string>{"RES1:1:", "FOLDER1:2:Mine", "ITEM42:2:Forums",
                                                            "RES3:1:", "FOLDER2:2:Inner", "ITEM43:1:"}));
}

TEST_F(ResourceImport, WholeTreeBecomesTheImportedFolder) {
  const std::string archive = MakeArchive("whole", kWholeTreeOfTwo, {{"RES5", "Five"}, {"RES6", "Six"}});
  // The archive's ROOT is not added as a second root. Instead a folder named Imported, with the
  // new ID ITEM42, takes its place under the existing ROOT and keeps its IsCollapsed value of 0.
  const TImportResult r = Import(archive);
  ASSERT_TRUE(r.Ok()) << r.ErrorText;
  EXPECT_EQ(r.NodeKind, 2);
  EXPECT_EQ(r.NodeName, "Imported");
  EXPECT_EQ(r.NodeID, "ITEM42");
  EXPECT_EQ(r.ImportedNames, (std::vector<std::string>{"Five", "Six"}));
  qm::XmlDocument doc;
  const qm::XmlElement root = TreeRoot(doc);
  EXPECT_EQ(Items(root), (std::vector<std::string>{"RES1:1:", "FOLDER1:2:Mine", "ITEM42:2:Imported",
                                                   "RES5:1:", "RES6:1:"}));
  // The new folder is the last child of the existing ROOT.
  EXPECT_EQ(root.Children().back().Attribute("IsCollapsed"), "0");
}

TEST_F(ResourceImport, EmptyFolderArchiveImportsNoResource) {
  const std::string archive = MakeArchive(
      "empty", "<Root><Item ID=\"FOLDER7\" VirtualNodeDataKind=\"2\" DisplayName=\"E\"/></Root>", {});
  // FOLDER7 is free, so the folder keeps its ID; with no resource inside it, ImportedIDs stays
  // empty while the import still succeeds.
  const TImportResult r = Import(archive);
  ASSERT_TRUE(r.Ok()) << r.ErrorText;
  EXPECT_EQ(r.NodeID, "FOLDER7");
  EXPECT_TRUE(r.ImportedIDs.empty());
}

TEST_F(ResourceImport, BadArchivesChangeNothing) {
  std::string notAnArchive = base_ + "plain.qlm";
  qmtest::WriteFileBytes(notAnArchive, "<html>not an archive</html>");
  // A folder named like the user's resource, smuggled in beside a good one.
  const std::string extraFolder = MakeArchive("extra", kOneResource, {{"RES3", "Three"}, {"RES1", "Evil"}});
  struct Case {
    const char* what;
    std::string archive;
    TImportError error;
  } cases[] = {
      {"not an archive", notAnArchive, TImportError::UnpackFailed},
      {"extra top-level folder", extraFolder, TImportError::BadArchive},
      {"ID with separators",
       MakeArchive("sep", "<Root><Item ID=\"..\\RES1\" VirtualNodeDataKind=\"1\"/></Root>", {}),
       TImportError::BadArchive},
      {"ID with a slash",
       MakeArchive("slash", "<Root><Item ID=\"a/b\" VirtualNodeDataKind=\"2\"/></Root>", {}),
       TImportError::BadArchive},
      {"no Item", MakeArchive("noitem", "<Root/>", {}), TImportError::BadArchive},
      {"nodes.xml broken", MakeArchive("broken", "<Root><Item", {}), TImportError::BadArchive},
      {"kind not a number",
       MakeArchive("kind", "<Root><Item ID=\"RES3\" VirtualNodeDataKind=\"x\"/></Root>", {{"RES3", "Three"}}),
       TImportError::BadArchive},
      {"Items inside a resource",
       MakeArchive("inside",
                   "<Root><Item ID=\"RES3\" VirtualNodeDataKind=\"1\">"
                   "<Item ID=\"RES4\" VirtualNodeDataKind=\"1\"/></Item></Root>",
                   {{"RES3", "Three"}, {"RES4", "Hidden"}}),
       TImportError::BadArchive},
      {"same ID twice",
       MakeArchive("twice",
                   "<Root><Item ID=\"FOLDER5\" VirtualNodeDataKind=\"2\"><Item ID=\"RES3\" "
                   "VirtualNodeDataKind=\"1\"/>"
                   "<Item ID=\"res3\" VirtualNodeDataKind=\"1\"/></Item></Root>",
                   {{"RES3", "Three"}}),
       TImportError::BadArchive},
  };
  // Every case must fail with its own error, leave the Resources folder exactly as it was, and
  // leave no temporary QLM folder.
  const auto before = Snapshot(resources_);
  for (const Case& c : cases) {
    const TImportResult r = Import(c.archive);
    EXPECT_EQ(r.Error, c.error) << c.what << ": " << r.ErrorText;
    EXPECT_EQ(Snapshot(resources_), before) << c.what;
    EXPECT_TRUE(ImportFoldersLeft().empty()) << c.what;
  }
}

TEST_F(ResourceImport, EveryCutOfAnArchiveChangesNothing) {
  const std::string whole = qmtest::ReadFileBytes(MakeArchive("one", kOneResource, {{"RES3", "Three"}}));
  const std::string cut = base_ + "cut.qlm";
  const auto before = Snapshot(resources_);
  // Each prefix, from zero bytes up to one byte short of the whole archive, must fail to unpack;
  // the loop stops at the first failing length so that one fault does not report every length.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
    qmtest::WriteFileBytes(cut, whole.substr(0, length));
    EXPECT_EQ(Import(cut).Error, TImportError::UnpackFailed);
    EXPECT_EQ(Snapshot(resources_), before);
    if (HasFailure()) return;
  }
}

TEST_F(ResourceImport, AnArchiveThatDoesNotUnpackSaysWhy) {
  const std::string plain = base_ + "plain.qlm";
  qmtest::WriteFileBytes(plain, "<html>not an archive</html>");
  const std::string good = MakeArchive("one", kOneResource, {{"RES3", "Three"}});
  const std::string whole = qmtest::ReadFileBytes(good);
  const std::string cut = base_ + "cut.qlm";
  qmtest::WriteFileBytes(cut, whole.substr(0, whole.size() - 1));
  const std::string pipe = base_ + "pipe.qlm";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string archive;
    bool noRoom;
    TUnpackFault fault;
  } cases[] = {
      {"not an archive", plain, false, TUnpackFault::NotAnArchive},
      {"cut short", cut, false, TUnpackFault::Damaged},
      {"a named pipe", pipe, false, TUnpackFault::Unreadable},
      {"a missing file", base_ + "none.qlm", false, TUnpackFault::Unreadable},
      {"a full disk", good, true, TUnpackFault::WriteFailed},
  };
  const auto before = Snapshot(resources_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TImportResult r;
    {
      // The guard lives only in this block, so it is gone before the result is checked and the
      // snapshot is read; Full must confirm that it took hold in the full-disk case.
      std::optional<qmtest::TNoRoomForFiles> full;
      if (c.noRoom) {
        ASSERT_TRUE(full.emplace().Full());
      }
      r = Import(c.archive);
    }
    // Every way of failing to unpack gives the same error with its own fault: text that is not an
    // archive, a file one byte short, a named pipe, a missing file, and a disk with no room.
    EXPECT_EQ(r.Error, TImportError::UnpackFailed) << r.ErrorText;
    EXPECT_EQ(r.UnpackFault, c.fault);
    EXPECT_EQ(Snapshot(resources_), before);
  }
}

// A folder that cannot be copied into place says why, in the system's
// words; nothing of the import stays.
TEST_F(ResourceImport, AFolderThatCannotBeCopiedSaysWhy) {
  const std::string archive = MakeArchive("two", kWholeTreeOfTwo, {{"RES5", "Five"}, {"RES6", "Six"}});
  const auto before = Snapshot(resources_);
  // Copied, not renamed, so the second folder's copy meets the fault the
  // first one's end brings.
  qm::SetCrossDeviceRenameForTesting(true);
  std::optional<qmtest::TNoRoomForFiles> full;
  // The hook fills the disk at the first Staged step only, because full is set from then on.
  SetImportStepHookForTesting([&](TImportStep step) {
    if (step == TImportStep::Staged && !full) full.emplace();
  });
  const TImportResult r = Import(archive);
  // The disk guard, the hook and the cross-device switch are all undone before the checks, so
  // later tests in the process run without them.
  full.reset();
  SetImportStepHookForTesting(nullptr);
  qm::SetCrossDeviceRenameForTesting(false);
  EXPECT_FALSE(r.Ok());
  // The error text names the folder that failed and ends with the system's own text for EFBIG.
  EXPECT_NE(r.ErrorText.find("cannot copy the folder of RES6 into "), std::string::npos) << r.ErrorText;
  EXPECT_NE(r.ErrorText.find(": " + SystemErrorText(EFBIG)), std::string::npos) << r.ErrorText;
  EXPECT_EQ(Snapshot(resources_), before);
}

TEST_F(ResourceImport, FailedTreeSaveTakesTheFoldersBack) {
  const std::string archive = MakeArchive("one", kOneResource, {{"RES3", "Three"}});
  const auto before = Snapshot(resources_);
  // With the atomic rename failing, saving the tree fails after the folders are placed; the import
  // must report SaveFailed, take the folders back and remove its temporary folders.
  qm::SetAtomicRenameFailureForTesting(true);
  const TImportResult r = Import(archive);
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_EQ(r.Error, TImportError::SaveFailed);
  EXPECT_EQ(Snapshot(resources_), before);
  EXPECT_TRUE(ImportFoldersLeft().empty());
}

TEST(AssignNewItemIDs, RenamesOnlyIDsInUseAvoidingEveryKnownID) {
  std::vector<std::string> inUse = {"ROOT", "RES3", "ITEM7"};
  const std::vector<std::string> archive = {"res3", "ITEM5", "FOLDER1", "root"};
  std::vector<TOldIDAndNewID> renamings;
  const unsigned draws[] = {5, 7, 100005, 9, 11};  // archive ID, in use, ITEM5 again, free, free
  size_t next = 0;
  // res3 and root match RES3 and ROOT ignoring case and are renamed, while ITEM5 and FOLDER1 are
  // free and keep their IDs. Draw 5 is refused as an archive ID, 7 as in use and 100005 as ITEM5,
  // so res3 gets ITEM9 and root gets ITEM11.
  ASSERT_TRUE(AssignNewItemIDs(inUse, archive, renamings, [&] { return draws[next++]; }));
  ASSERT_EQ(renamings.size(), 2u);
  EXPECT_EQ(renamings[0].OldID, "res3");
  EXPECT_EQ(renamings[0].NewID, "ITEM9");
  EXPECT_EQ(renamings[1].OldID, "root");
  EXPECT_EQ(renamings[1].NewID, "ITEM11");
  // Each new ID is added to inUse, so later draws and calls avoid it as well.
  EXPECT_EQ(inUse.back(), "ITEM11");

  std::vector<TOldIDAndNewID> none;
  // A source that only ever yields ITEM7, which is already in use, makes the call return false
  // rather than loop.
  EXPECT_FALSE(AssignNewItemIDs(inUse, {"RES3"}, none, [] { return 7u; }));  // never a free one
}

TEST(AssignNewItemIDs, DefaultSourceGivesItemNumbers) {
  std::vector<std::string> inUse = {"RES3"};
  std::vector<TOldIDAndNewID> renamings;
  ASSERT_TRUE(AssignNewItemIDs(inUse, {"RES3"}, renamings));
  ASSERT_EQ(renamings.size(), 1u);
  // Without a source, the number is one of 0 to 99999, written with no leading zero.
  EXPECT_TRUE(std::regex_match(renamings[0].NewID, std::regex("ITEM(0|[1-9][0-9]{0,4})")));
}

TEST(FindStringNoCase, FindsIgnoringCase) {
  const std::vector<std::string> ids = {"0A1B2C3D", "TOC:1-2", "ffee0011"};
  // FindStringNoCase returns the first match ignoring case, or end when nothing matches; the
  // comparison is true for strings that differ only in case and false when one string is longer.
  EXPECT_EQ(FindStringNoCase(ids.begin(), ids.end(), BindStringNoCase("FFEE0011")), ids.begin() + 2);
  EXPECT_EQ(FindStringNoCase(ids.begin(), ids.end(), BindStringNoCase("toc:1-2")), ids.begin() + 1);
  EXPECT_EQ(FindStringNoCase(ids.begin(), ids.end(), BindStringNoCase("TOC:1-3")), ids.end());
  EXPECT_TRUE(CompareStringsNoCaseSensitivity("Res3", "rES3"));
  EXPECT_FALSE(CompareStringsNoCaseSensitivity("RES3", "RES30"));
}

}  // namespace
