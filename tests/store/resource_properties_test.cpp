/*
 * Tests TResourceProperties, an in-memory XML view of a resource's Properties.xml, and the qm
 * helpers that read and write values under General, General/ResourceURLs and ChangeableInfoFields.
 * Each setter writes the file at once and returns false when the write fails; the tests show this
 * by reopening the file in a new scope. Reading never creates the file. Written files are checked
 * with xmllint. A damaged file makes every write fail and stays untouched.
 */
#include "store/resource_properties.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
#include "platform/atomic_file.h"
#include "xml_check.h"

namespace {

using qm::TResourceProperties;

// Each call makes a new temp folder, so the file always starts out absent.
std::string PropertiesPath() { return qmtest::MakeTempDir("res") + "/Properties.xml"; }

// Names of the element's children, in order.
std::vector<std::string> ChildNames(const qm::XmlElement& e) {
  std::vector<std::string> names;
  for (const qm::XmlElement& c : e.Children()) names.push_back(c.Name());
  return names;
}

// A missing file counts as valid, and every read gives the default passed in. The file is still
// absent after the object is destroyed.
TEST(ResourceProperties, MissingFileReadsDefaultsAndCreatesNothing) {
  const std::string path = PropertiesPath();
  {
    TResourceProperties p(path);
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(qm::GetGeneralValue(p, "DisplayName", ""), "");
    EXPECT_EQ(qm::GetGeneralValue(p, "Charset", "0"), "0");
    EXPECT_EQ(qm::GetResourcePropertyValue(p, p.ResourceURLs(), "BaseURL", "none"), "none");
    EXPECT_TRUE(qm::ReadChangeableInfoFields(p).empty());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The first write builds ResourceProperties/General and puts an empty ResourceURLs before the new
// value.
TEST(ResourceProperties, FirstSetWritesGeneralWithResourceURLsFirst) {
  const std::string path = PropertiesPath();
  {
    TResourceProperties p(path);
    ASSERT_TRUE(qm::SetGeneralValue(p, "Charset", "1"));
  }
  EXPECT_EQ(qmtest::XmllintComplaint(path), "");
  qm::XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path));
  const qm::XmlElement root = doc.DocumentElement();
  EXPECT_EQ(root.Name(), "ResourceProperties");
  EXPECT_EQ(ChildNames(root), std::vector<std::string>{"General"});
  const qm::XmlElement general = root.Child("General");
  EXPECT_EQ(ChildNames(general), (std::vector<std::string>{"ResourceURLs", "Charset"}));
  EXPECT_TRUE(general.Child("ResourceURLs").Children().empty());
  EXPECT_EQ(general.Child("ResourceURLs").Text(), "");
  EXPECT_EQ(general.Child("Charset").Text(), "1");
}

// Setting DisplayName again replaces it in place, so it stays second after ResourceURLs. The & in
// the URL comes back unchanged.
TEST(ResourceProperties, ValuesAreSetInPlaceAndReadBack) {
  const std::string path = PropertiesPath();
  {
    TResourceProperties p(path);
    ASSERT_TRUE(qm::SetGeneralValue(p, "DisplayName", "first"));
    ASSERT_TRUE(qm::SetResourceURLsValue(p, "BaseURL", "http://a.example/f?x=1&y=2"));
    ASSERT_TRUE(qm::SetGeneralValue(p, "IsAuthorizationRequired", "1"));
    ASSERT_TRUE(qm::SetGeneralValue(p, "DisplayName", "second"));
  }
  TResourceProperties p(path);
  EXPECT_EQ(qm::GetGeneralValue(p, "DisplayName", ""), "second");
  EXPECT_EQ(qm::GetGeneralValue(p, "IsAuthorizationRequired", "0"), "1");
  EXPECT_EQ(qm::GetResourceURLsValue(p, "BaseURL", ""), "http://a.example/f?x=1&y=2");
  EXPECT_EQ(qm::GetResourceURLsValue(p, "Page2URL", "-"), "-");
  // A value is looked up only in its own section: BaseURL is not found under General, and
  // DisplayName is not found under ResourceURLs.
  EXPECT_EQ(qm::GetGeneralValue(p, "BaseURL", "-"), "-");
  EXPECT_EQ(qm::GetResourceURLsValue(p, "DisplayName", "-"), "-");
  EXPECT_EQ(ChildNames(p.General()),
            (std::vector<std::string>{"ResourceURLs", "DisplayName", "IsAuthorizationRequired"}));
}

// Each write replaces the whole list. An empty list leaves an empty ChangeableInfoFields element
// after General.
TEST(ResourceProperties, ChangeableInfoFieldsAreReplacedWhole) {
  const std::string path = PropertiesPath();
  {
    TResourceProperties p(path);
    ASSERT_TRUE(qm::WriteChangeableInfoFields(p, {"C", "D", "E"}));
    ASSERT_TRUE(qm::WriteChangeableInfoFields(p, {"1A2B3C4D 5E6F7A8B", "TOC:1-2"}));
  }
  {
    TResourceProperties p(path);
    EXPECT_EQ(qm::ReadChangeableInfoFields(p), (std::vector<std::string>{"1A2B3C4D 5E6F7A8B", "TOC:1-2"}));
    ASSERT_TRUE(qm::WriteChangeableInfoFields(p, {}));
  }
  TResourceProperties p(path);
  EXPECT_TRUE(qm::ReadChangeableInfoFields(p).empty());
  EXPECT_TRUE(p.Root().Child("ChangeableInfoFields"));
  EXPECT_EQ(ChildNames(p.Root()), (std::vector<std::string>{"General", "ChangeableInfoFields"}));
}

// The ResourceURLs at root level is ignored. ResourceURLs() gives an element inside General, where
// BaseURL is absent.
TEST(ResourceProperties, ResourceURLsOutsideGeneralIsNotUsed) {
  const std::string path = PropertiesPath();
  qmtest::WriteFileBytes(path,
                         "<?xml version=\"1.0\"?><ResourceProperties><ResourceURLs><BaseURL>http://x/"
                         "</BaseURL></ResourceURLs><General><DisplayName>N</DisplayName></General>"
                         "</ResourceProperties>");
  TResourceProperties p(path);
  ASSERT_TRUE(p.IsValid());
  EXPECT_EQ(p.ResourceURLs().Parent(), p.General());
  EXPECT_EQ(qm::GetResourceURLsValue(p, "BaseURL", "d"), "d");
  EXPECT_EQ(qm::GetGeneralValue(p, "DisplayName", ""), "N");
}

// Markup characters, non-UTF-8 bytes, control bytes including NUL, surrounding blanks, blank-only
// text and bare line breaks must all come back byte for byte. The file must also stay well-formed
// XML.
TEST(ResourceProperties, TextsRoundTripByteForByte) {
  const std::string texts[] = {
      "Tom & Jerry <forum> \"quoted\" 'single'",
      "\xD0\xA4\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC",  // UTF-8
      "\xD4\xEE\xF0\xF3\xEC",                      // Windows-1251, not UTF-8
      std::string("ctl\0\x01\x1B\x7F", 7),
      "  blanks around \t",
      "   ",
      "line\r\nbreaks\r",
      "\xEF\x9C\x80 private use",
  };
  const std::string path = PropertiesPath();
  for (const std::string& t : texts) {
    {
      TResourceProperties p(path);
      ASSERT_TRUE(qm::SetGeneralValue(p, "DisplayName", t));
      ASSERT_TRUE(qm::SetResourceURLsValue(p, "BaseURL", t));
      ASSERT_TRUE(qm::WriteChangeableInfoFields(p, {t, t}));
    }
    ASSERT_EQ(qmtest::XmllintComplaint(path), "");
    TResourceProperties p(path);
    EXPECT_EQ(qm::GetGeneralValue(p, "DisplayName", "?"), t);
    EXPECT_EQ(qm::GetResourcePropertyValue(p, p.ResourceURLs(), "BaseURL", "?"), t);
    EXPECT_EQ(qm::ReadChangeableInfoFields(p), (std::vector<std::string>{t, t}));
  }
}

TEST(ResourceProperties, FileOfAnotherToolInUtf16Reads) {
  const std::string path = PropertiesPath();
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<ResourceProperties>\r\n <General>\r\n"
      u"  <DisplayName>\u0424\u043E\u0440\u0443\u043C</DisplayName>\r\n </General>\r\n"
      u"</ResourceProperties>\r\n";
  // The bytes FF FE mark UTF-16 little-endian. Each code unit is then written low byte first.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  qmtest::WriteFileBytes(path, bytes);
  TResourceProperties p(path);
  ASSERT_TRUE(p.IsValid()) << p.ErrorText();
  EXPECT_EQ(qm::GetGeneralValue(p, "DisplayName", ""), "\xD0\xA4\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC");
  ASSERT_TRUE(qm::SetGeneralValue(p, "Charset", "1"));
  EXPECT_EQ(qmtest::XmllintComplaint(path), "");
}

// A parse failure makes the object invalid with an error text. Reads then give defaults, and every
// write and Save refuse, so the damaged bytes stay on disk.
TEST(ResourceProperties, DamagedFileReportsFailureAndIsKept) {
  const std::string path = PropertiesPath();
  const std::string damaged = "<ResourceProperties><General><DisplayName>cut off";
  qmtest::WriteFileBytes(path, damaged);
  TResourceProperties p(path);
  EXPECT_FALSE(p.IsValid());
  EXPECT_NE(p.ErrorText(), "");
  EXPECT_EQ(qm::GetGeneralValue(p, "DisplayName", ""), "");
  EXPECT_TRUE(qm::ReadChangeableInfoFields(p).empty());
  EXPECT_FALSE(qm::SetGeneralValue(p, "DisplayName", "x"));
  EXPECT_FALSE(qm::SetResourceURLsValue(p, "BaseURL", "x"));
  EXPECT_FALSE(qm::WriteChangeableInfoFields(p, {"A"}));
  EXPECT_FALSE(p.Save());
  EXPECT_EQ(qmtest::ReadFileBytes(path), damaged);
}

// The value is saved first, so the old file exists and has known bytes.
TEST(ResourceProperties, FailedSaveReportsAndKeepsOldFile) {
  const std::string path = PropertiesPath();
  {
    TResourceProperties p(path);
    ASSERT_TRUE(qm::SetGeneralValue(p, "DisplayName", "old"));
  }
  const std::string before = qmtest::ReadFileBytes(path);
  TResourceProperties p(path);
  // The atomic rename is made to fail. The setter returns false and the old bytes stay, while the
  // new value remains in memory.
  qm::SetAtomicRenameFailureForTesting(true);
  EXPECT_FALSE(qm::SetGeneralValue(p, "DisplayName", "new"));
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_NE(p.ErrorText(), "");
  EXPECT_EQ(qmtest::ReadFileBytes(path), before);
  EXPECT_EQ(qm::GetGeneralValue(p, "DisplayName", ""), "new");  // still set in memory

  // The parent folders do not exist, so saving fails, yet the value set is kept in memory.
  TResourceProperties nowhere(qmtest::MakeTempDir() + "/no/such/folder/Properties.xml");
  EXPECT_FALSE(qm::SetGeneralValue(nowhere, "Charset", "2"));
  EXPECT_EQ(qm::GetGeneralValue(nowhere, "Charset", "0"), "2");
}

}  // namespace
