/*
 * Tests the conversion that turns each resource folder's Resource.info, its Resource.sstr2
 * structure and the display names in nodes.xml into a Properties.xml beside them. A fixture gives
 * every test its own temporary folder, and helpers write Resource.info files and build structures
 * with chosen counts of fields. The tests cover how values and fields are mapped, which folders
 * are skipped or left alone, and how a damaged nodes.xml or a failed write holds folders back for
 * a later run. They also check the order in which the name lookup walks the tree.
 */
#include "import/resource_info_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/test_support.h"
#include "platform/atomic_file.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/resource_properties.h"

namespace fs = std::filesystem;

namespace {

// Builds a standard field whose single example path holds one tag named tag; the changeable-field
// expectations below depend on which tag each field gets.
TStandardInfoField StandardField(const std::string& tag) {
  TStandardInfoField f;
  TTagProperties t;
  t.TagName = tag;
  f.ExamplePaths.push_back({t});
  return f;
}

// Standard fields take their tags from the four-entry list in order, so standardFields must be at
// most 4. For example, Structure(3, 1) gives fields tagged a, td and span, plus one tabled field
// with Coefficient {1, 2}.
TInformationExtraction Structure(int standardFields, int tabledFields) {
  TInformationExtraction s;
  const char* tags[] = {"a", "td", "span", "b"};
  for (int i = 0; i < standardFields; ++i) s.StandardFields.push_back(StandardField(tags[i]));
  for (int i = 0; i < tabledFields; ++i) {
    TTabledInfoField t;
    t.Coefficient = {i + 1, 2};
    s.TabledFields.push_back(t);
  }
  return s;
}

// Lists every file and folder below root as a path relative to it, so a test can compare the whole
// tree, temporary files included, against an exact set.
std::set<std::string> Snapshot(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(e.path(), root).string());
  return out;
}

class ResourceInfoConversion : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qmtest::MakeTempDir("conv") + "/"; }
  // Makes the folder dir_/id and writes info into it as its Resource.info, the old file the
  // conversion reads.
  void Resource(const std::string& id, const std::string& info) {
    fs::create_directories(dir_ + id);
    qmtest::WriteFileBytes(dir_ + id + "/Resource.info", info);
  }
  std::string dir_;
};

TEST_F(ResourceInfoConversion, MapsTheOldFileAndTheLearnedFields) {
  // The two old files differ in line endings (CRLF here, LF in ITEM7) and in section order, and
  // both must parse.
  Resource("RES1", "[Charset]\r\nData=2\r\n[ResourceURLs]\r\nBaseURL=http://f.example/list\r\n");
  const TInformationExtraction s = Structure(3, 1);
  ASSERT_TRUE(WriteResourceStructure(dir_ + "RES1/Resource.sstr2", s));
  Resource("ITEM7", "[ResourceURLs]\nPage2URL=http://g.example/2\n[Charset]\nData=x\n");
  ASSERT_TRUE(WriteResourceStructure(dir_ + "ITEM7/Resource.sstr2", Structure(1, 0)));
  qmtest::WriteFileBytes(dir_ + "nodes.xml",
                         "<Item ID=\"ROOT\"><Item ID=\"FOLDER1\" DisplayName=\"F\">"
                         "<Item ID=\"res1\" DisplayName=\"Forum One\"/></Item>"
                         "<Item ID=\"ITEM7\" DisplayName=\"Seven\"/></Item>");

  ASSERT_TRUE(ConvertResourceInfoFiles(dir_));

  const qm::TResourceProperties one(dir_ + "RES1/Properties.xml");
  ASSERT_TRUE(one.IsValid());
  EXPECT_EQ(qm::GetGeneralValue(one, "DisplayName", "-"), "Forum One");  // ID matched ignoring case
  EXPECT_EQ(qm::GetGeneralValue(one, "Charset", "-"), "2");
  EXPECT_EQ(qm::GetResourcePropertyValue(one, one.ResourceURLs(), "BaseURL", "-"), "http://f.example/list");
  // BaseURL comes over as written. Page2URL and Page3URL are absent from the old file, yet they
  // read back as empty strings rather than the default, so the conversion writes them empty.
  EXPECT_EQ(qm::GetResourcePropertyValue(one, one.ResourceURLs(), "Page2URL", "-"), "");
  EXPECT_EQ(qm::GetResourcePropertyValue(one, one.ResourceURLs(), "Page3URL", "-"), "");
  // Of the three standard fields only the second and third come back, followed by the tabled one.
  // The first, tagged a, is left out, just as ITEM7's lone a-tagged field below yields an empty
  // list.
  EXPECT_EQ(qm::ReadChangeableInfoFields(one),
            (std::vector<std::string>{s.StandardFields[1].GetID(), s.StandardFields[2].GetID(),
                                      s.TabledFields[0].GetID()}));

  const qm::TResourceProperties seven(dir_ + "ITEM7/Properties.xml");
  EXPECT_EQ(qm::GetGeneralValue(seven, "DisplayName", "-"), "Seven");
  EXPECT_EQ(qm::GetGeneralValue(seven, "Charset", "-"), "0");  // not a number
  EXPECT_EQ(qm::GetResourcePropertyValue(seven, seven.ResourceURLs(), "Page2URL", "-"), "http://g.example/2");
  EXPECT_TRUE(qm::ReadChangeableInfoFields(seven).empty());
  EXPECT_TRUE(fs::exists(dir_ + "RES1/Resource.info"));  // the old file stays
}

TEST_F(ResourceInfoConversion, ConvertsOnlyWhatNeedsIt) {
  Resource("RES1", "[Charset]\nData=1\n");
  // An existing Properties.xml marks the folder as done, so its bytes must stay exactly as written
  // here.
  qmtest::WriteFileBytes(dir_ + "RES1/Properties.xml", "<ResourceProperties>mine</ResourceProperties>");
  Resource("RES2", "[Charset]\nData=1\n");  // no structure file: an empty list
  // The folder's name starts with a dot, and it must be skipped even though it holds a
  // Resource.info.
  Resource(".hidden", "[Charset]\nData=1\n");
  fs::create_directories(dir_ + "RES3");                                  // no old file
  // This Resource.info sits straight under the root as a file rather than in a resource folder,
  // and it is ignored.
  qmtest::WriteFileBytes(dir_ + "Resource.info", "[Charset]\nData=1\n");  // not a folder

  ASSERT_TRUE(ConvertResourceInfoFiles(dir_));
  EXPECT_EQ(qmtest::ReadFileBytes(dir_ + "RES1/Properties.xml"),
            "<ResourceProperties>mine</ResourceProperties>");
  EXPECT_FALSE(fs::exists(dir_ + ".hidden/Properties.xml"));
  EXPECT_FALSE(fs::exists(dir_ + "RES3/Properties.xml"));
  const qm::TResourceProperties two(dir_ + "RES2/Properties.xml");
  EXPECT_EQ(qm::GetGeneralValue(two, "DisplayName", "none"), "none");  // no nodes.xml: no name written
  EXPECT_EQ(qm::GetGeneralValue(two, "Charset", "-"), "1");
  EXPECT_TRUE(qm::ReadChangeableInfoFields(two).empty());

  const std::string converted = qmtest::ReadFileBytes(dir_ + "RES2/Properties.xml");
  // The modification time is kept to show that the second run does not rewrite the file, not even
  // with identical bytes.
  const auto stamp = fs::last_write_time(dir_ + "RES2/Properties.xml");
  ASSERT_TRUE(ConvertResourceInfoFiles(dir_));  // a second run converts nothing
  EXPECT_EQ(qmtest::ReadFileBytes(dir_ + "RES2/Properties.xml"), converted);
  EXPECT_EQ(fs::last_write_time(dir_ + "RES2/Properties.xml"), stamp);
}

// A damaged tree file would cost the names for good: the folders wait for a
// run that can read it.
TEST_F(ResourceInfoConversion, DamagedTreeFileLeavesTheFoldersForALaterRun) {
  Resource("RES1", "[Charset]\nData=1\n");
  std::string tooDeep;
  // Each insert goes into the middle of the growing string, 300 times over. The other damaged
  // input stops inside an unclosed tag.
  for (int i = 0; i < 300; ++i) tooDeep.insert(tooDeep.size() / 2, "<Item></Item>");
  const std::string damaged[] = {"<Item ID=\"ROOT\"><Item ID=\"RES1\" DisplayName=\"x\"", tooDeep};
  for (const std::string& bytes : damaged) {
    qmtest::WriteFileBytes(dir_ + "nodes.xml", bytes);
    std::string why;
    // Both inputs must fail the whole run with a reason naming nodes.xml and write no
    // Properties.xml, so no folder is converted without its name.
    EXPECT_FALSE(ConvertResourceInfoFiles(dir_, &why));
    EXPECT_NE(why.find("nodes.xml"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(dir_ + "RES1/Properties.xml"));
  }

  qmtest::WriteFileBytes(dir_ + "nodes.xml",
                         "<Item ID=\"ROOT\"><Item ID=\"RES1\" DisplayName=\"One\"/></Item>");
  // Once nodes.xml can be read, the same folder converts and takes its display name.
  ASSERT_TRUE(ConvertResourceInfoFiles(dir_));
  const qm::TResourceProperties one(dir_ + "RES1/Properties.xml");
  EXPECT_EQ(qm::GetGeneralValue(one, "DisplayName", "none"), "One");
  EXPECT_EQ(qm::GetGeneralValue(one, "Charset", "-"), "1");
}

TEST_F(ResourceInfoConversion, FailedWriteLeavesTheFolderForTheNextRun) {
  Resource("RES1", "[Charset]\nData=1\n");
  Resource("RES2", "[Charset]\nData=2\n");
  // Every atomic rename fails until the switch is reset, so both folders' writes fail within the
  // same run.
  qm::SetAtomicRenameFailureForTesting(true);
  std::string why;
  const bool converted = ConvertResourceInfoFiles(dir_, &why);
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_FALSE(converted);
  EXPECT_NE(why.find("RES1"), std::string::npos);
  EXPECT_NE(why.find("RES2"), std::string::npos);  // one failure does not stop the others
  // Only the old folders and files remain: the failed writes leave neither a Properties.xml nor a
  // temporary file behind.
  EXPECT_EQ(Snapshot(dir_),
            (std::set<std::string>{"RES1", "RES1/Resource.info", "RES2", "RES2/Resource.info"}));

  // With renames working again both folders convert, which shows that the failure marked nothing
  // as done.
  ASSERT_TRUE(ConvertResourceInfoFiles(dir_));
  EXPECT_EQ(qm::GetGeneralValue(qm::TResourceProperties(dir_ + "RES2/Properties.xml"), "Charset", "-"), "2");
}

// The search goes depth first in document order. RES1 inside FOLDER1 is reached before its later
// cousin res1, and IDs compare without case.
TEST(FindDisplayNameByID, FirstMatchInTreeOrderIgnoringCase) {
  qm::XmlDocument doc;
  ASSERT_TRUE(
      doc.LoadBytes("<Item ID=\"ROOT\" DisplayName=\"root\"><Item ID=\"FOLDER1\" DisplayName=\"F\">"
                    "<Item ID=\"RES2\"/><Item ID=\"RES1\" DisplayName=\"deep\"/></Item>"
                    "<Item ID=\"res1\" DisplayName=\"later\"/></Item>"));
  std::string name = "unchanged";
  EXPECT_TRUE(FindDisplayNameByID(doc.DocumentElement(), "Res1", name));
  EXPECT_EQ(name, "deep");
  EXPECT_TRUE(FindDisplayNameByID(doc.DocumentElement(), "RES2", name));
  EXPECT_EQ(name, "");  // matched, without a name
  name = "unchanged";
  EXPECT_FALSE(FindDisplayNameByID(doc.DocumentElement(), "ROOT", name));  // the start itself is not searched
  EXPECT_FALSE(FindDisplayNameByID(doc.DocumentElement(), "RES9", name));
  // A failed search leaves the output string untouched.
  EXPECT_EQ(name, "unchanged");
}

}  // namespace
