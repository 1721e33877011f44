/*
 * Tests the text codec that maps any byte string to writable XML text and back, and XmlDocument,
 * which loads files or bytes in UTF-8 or UTF-16, saves UTF-8 and keeps a Modified flag. Saved
 * files are checked with xmllint through XmllintComplaint and then loaded again to compare values.
 * The kHardTexts table feeds the codec, file round-trip and copy tests. Other tests cover damaged
 * input, moves and copies of elements, a depth limit on loading and saving, and walking deep trees
 * without recursion.
 */
#include "store/xml_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/test_support.h"
#include "platform/atomic_file.h"
#include "store/xml_text_codec.h"
#include "xml_check.h"

namespace {

using qm::XmlDocument;
using qm::XmlElement;

// Texts that must come back byte for byte from an XML file.
const std::string kHardTexts[] = {
    "",
    " ",
    "  blanks around  ",
    "\t\n\r\n\r",
    "a & b < c > d \" e ' f ]]> g",
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80",  // UTF-8, 2 and 4 bytes
    "\xCF\xF0\xE8\xE2\xE5\xF2",                                           // Windows-1251
    std::string("nul\0in the middle", 17),
    "\x01\x08\x0B\x0C\x1F\x7F",
    "\xEF\x9C\x80\xEF\x9F\xBF",              // U+F700 and U+F7FF themselves
    "\xEF\xBF\xBE\xEF\xBF\xBF",              // U+FFFE, U+FFFF: not XML characters
    "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80",  // overlong, surrogate, beyond U+10FFFF
    "cut \xE2\x82",                          // truncated sequence at the end
    "&amp; &#1; <![CDATA[x]]>",
};

// The cases show the mapping: a byte that cannot stand in XML becomes code point U+F700 plus its
// value, so 0x00 gives U+F700 and 0xFF gives U+F7FF. A character already in that range, or one XML
// forbids, is escaped byte by byte, so U+F700 (EF 9C 80) becomes U+F7EF, U+F79C, U+F780.
TEST(XmlTextCodec, KeepsValidUtf8AndEscapesTheRest) {
  struct Case {
    std::string bytes, encoded;
  } cases[] = {
      {"plain \t\n\r", "plain \t\n\r"},
      {"\xD0\x96\xF0\x9F\x98\x80", "\xD0\x96\xF0\x9F\x98\x80"},
      {std::string("\0", 1), "\xEF\x9C\x80"},
      {"\x1F", "\xEF\x9C\x9F"},
      {"\xFF", "\xEF\x9F\xBF"},
      {"\xEF\x9C\x80", "\xEF\x9F\xAF\xEF\x9E\x9C\xEF\x9E\x80"},  // U+F700 -> its three bytes
      {"\xEF\xBF\xBE", "\xEF\x9F\xAF\xEF\x9E\xBF\xEF\x9E\xBE"},  // U+FFFE
      {"\xC3", "\xEF\x9F\x83"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qm::EncodeXmlText(c.bytes), c.encoded);
    EXPECT_EQ(qm::DecodeXmlText(c.encoded), c.bytes);
  }
  // Bytes of other tools' files that are not UTF-8 are taken as they are.
  EXPECT_EQ(qm::DecodeXmlText("\xFF\xC3"), "\xFF\xC3");
}

// A fixed seed keeps the 5000 random strings of 0 to 40 bytes the same on every run, so a failing
// input can be reproduced.
TEST(XmlTextCodec, RoundTripsEveryByteString) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255), len(0, 40);
  std::vector<std::string> inputs(std::begin(kHardTexts), std::end(kHardTexts));
  for (int i = 0; i < 5000; ++i) {
    std::string s(static_cast<size_t>(len(rng)), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    inputs.push_back(s);
  }
  for (const std::string& s : inputs) {
    const std::string enc = qm::EncodeXmlText(s);
    // ASSERT stops at the first failing input instead of reporting thousands of them.
    ASSERT_TRUE(qm::IsWritableXmlText(enc));
    ASSERT_EQ(qm::DecodeXmlText(enc), s);
  }
}

TEST(XmlDocument, TextsAndAttributesRoundTripThroughFile) {
  const std::string path = qmtest::MakeTempDir() + "/doc.xml";
  {
    // The writing document lives in its own block, so it is destroyed before the file is checked
    // and read back.
    XmlDocument doc;
    doc.Create("Root");
    // Each text goes into both element content and an attribute, since XML escapes the two under
    // different rules.
    for (const std::string& t : kHardTexts) {
      XmlElement e = doc.DocumentElement().AppendChild("Value");
      e.SetText(t);
      e.SetAttribute("Attr", t);
    }
    ASSERT_TRUE(doc.SaveFile(path)) << doc.ErrorText();
  }
  EXPECT_EQ(qmtest::XmllintComplaint(path), "");
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path)) << doc.ErrorText();
  const std::vector<XmlElement> values = doc.DocumentElement().Children();
  // Children come back in document order, so index i pairs each element with the text it was
  // written from.
  ASSERT_EQ(values.size(), std::size(kHardTexts));
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].Text(), kHardTexts[i]) << i;
    EXPECT_EQ(values[i].Attribute("Attr"), kHardTexts[i]) << i;
  }
}

TEST(XmlDocument, ReadsFilesOfOtherTools) {
  // "Ж" in the text, "é" in the attribute.
  const std::string utf8Body = "<R a=\"\xC3\xA9\"><T>\xD0\x96</T></R>";
  static const char le[] =
      "\xFF\xFE<\0R\0 \0a\0=\0\"\0\xE9\0\"\0>\0<\0T\0>\0\x16\x04<\0/\0T\0>\0<\0/\0R\0>\0";
  static const char be[] =
      "\xFE\xFF\0<\0R\0 \0a\0=\0\"\0\xE9\0\"\0>\0<\0T\0>\x04\x16\0<\0/\0T\0>\0<\0/\0R\0>";
  // The arrays hold NUL bytes, so the strings are built with an explicit length; the minus one
  // drops the literal's own terminating NUL.
  const std::string utf16le(le, sizeof le - 1), utf16be(be, sizeof be - 1);
  // The first three are UTF-8 bytes, plain, after a byte order mark and under a declaration naming
  // UTF-16; the last two are UTF-16 with little- and big-endian byte order marks.
  const std::string files[] = {
      utf8Body,
      "\xEF\xBB\xBF" + utf8Body,
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + utf8Body,  // declaration ignored for UTF-8 bytes
      utf16le,
      utf16be,
  };
  const std::string dir = qmtest::MakeTempDir();
  int n = 0;
  for (const std::string& bytes : files) {
    const std::string path = dir + "/f" + std::to_string(++n) + ".xml";
    qmtest::WriteFileBytes(path, bytes);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(path)) << n << ": " << doc.ErrorText();
    EXPECT_EQ(doc.DocumentElement().Child("T").Text(), "\xD0\x96") << n;
    EXPECT_EQ(doc.DocumentElement().Attribute("a"), "\xC3\xA9") << n;
    // Saved again it is UTF-8 and says so.
    doc.DocumentElement().SetAttribute("b", "1");
    ASSERT_TRUE(doc.SaveFile(path));
    EXPECT_EQ(qmtest::XmllintComplaint(path), "") << n;
    // rfind with position 0 matches only at the start, so this checks that the file begins with
    // the UTF-8 declaration.
    EXPECT_EQ(qmtest::ReadFileBytes(path).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << n;
  }
}

TEST(XmlDocument, ForeignBytesAreKeptAndWrittenWellFormed) {
  // Raw Windows-1251 bytes in a file declared UTF-8, a forbidden character
  // reference and a CDATA section.
  const std::string path = qmtest::MakeTempDir() + "/f.xml";
  qmtest::WriteFileBytes(path, "<R x=\"\xCF&#1;\"><T>\xCF\xF0<![CDATA[&]]></T><U>&#2;</U></R>");
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path));
  XmlElement r = doc.DocumentElement();
  // Raw bytes that are not UTF-8 are kept as they are, and a character reference to 1 becomes the
  // byte 1.
  EXPECT_EQ(r.Attribute("x"), "\xCF\x01");
  // CDATA content joins the surrounding text unescaped.
  EXPECT_EQ(r.Child("T").Text(), "\xCF\xF0&");
  EXPECT_EQ(r.Child("U").Text(), "\x02");
  // Loading alone does not count as a change.
  EXPECT_FALSE(doc.Modified());
  ASSERT_TRUE(doc.SaveFile(path));
  EXPECT_EQ(qmtest::XmllintComplaint(path), "");
  XmlDocument again;
  ASSERT_TRUE(again.LoadFile(path));
  EXPECT_EQ(again.DocumentElement().Attribute("x"), "\xCF\x01");
  EXPECT_EQ(again.DocumentElement().Child("T").Text(), "\xCF\xF0&");
}

// What a save writes must load to a document that saves the same bytes.
TEST(XmlDocument, SavedBytesLoadAndSaveUnchanged) {
  // The inputs mix text with elements, CDATA, comments and character references; the second save
  // is compared with the first, not with the input, as the first save may rewrite them.
  const std::string inputs[] = {
      "<a>x<b/>y<c/></a>",   "<a><b/><![CDATA[]]></a>", "<a><b> </b></a>",
      "<a><b/>&#0;tail</a>",  // a reference to character 0 ends the text where it stands
      "<a>&#9;<b/></a>",      // blanks written as references, beside an element
      "<a>&#9;</a>",         "<a>x<!--c-->&#9;</a>",
  };
  for (const std::string& input : inputs) {
    XmlDocument first;
    ASSERT_TRUE(first.LoadBytes(input)) << input;
    const std::string saved = first.ToBytes();
    XmlDocument second;
    ASSERT_TRUE(second.LoadBytes(saved)) << input;
    EXPECT_EQ(second.ToBytes(), saved) << input;
  }
}

TEST(XmlDocument, DamagedInputFailsCleanly) {
  const std::string dir = qmtest::MakeTempDir();
  // Empty, blank-only, mismatched, unclosed, an unterminated attribute, plain text, and a UTF-16
  // byte order mark followed by a single byte.
  const std::string damaged[] = {"", "   ", "<R><T>x</R>", "<R>", "<R a=\"1></R>", "not xml", "\xFF\xFE<"};
  int n = 0;
  for (const std::string& bytes : damaged) {
    const std::string path = dir + "/d" + std::to_string(++n) + ".xml";
    qmtest::WriteFileBytes(path, bytes);
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadFile(path)) << n;
    EXPECT_NE(doc.ErrorText(), "") << n;
    // A failed load leaves a null root, and Child on a null handle gives another null handle, so
    // callers can chain calls without checks.
    EXPECT_FALSE(doc.DocumentElement()) << n;
    EXPECT_FALSE(doc.DocumentElement().Child("T")) << n;
    // The failed load leaves the file's bytes as they were.
    EXPECT_EQ(qmtest::ReadFileBytes(path), bytes) << n;
  }
  XmlDocument doc;
  EXPECT_FALSE(doc.LoadFile(dir + "/missing.xml"));
  EXPECT_NE(doc.ErrorText(), "");
}

TEST(XmlDocument, ModifiedOnlyByRealChanges) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes("<R a=\"1\"><T>x</T><U/></R>"));
  EXPECT_FALSE(doc.Modified());
  XmlElement r = doc.DocumentElement();
  // Each of these writes a value already present or removes nothing, so none of them counts as a
  // change.
  r.SetAttribute("a", "1");
  r.Child("T").SetText("x");
  r.Child("U").SetText("");
  r.Child("U").RemoveChildren();
  r.Child("T").MoveBefore(r.Child("U"));  // already there
  EXPECT_FALSE(doc.Modified());
  r.Child("T").SetText("y");
  EXPECT_TRUE(doc.Modified());

  const std::string path = qmtest::MakeTempDir() + "/m.xml";
  ASSERT_TRUE(doc.SaveFile(path));
  // A successful save clears the flag.
  EXPECT_FALSE(doc.Modified());
  r.SetAttribute("b", "2");
  EXPECT_TRUE(doc.Modified());
}

TEST(XmlDocument, FailedSaveKeepsOldFileAndModifiedFlag) {
  const std::string path = qmtest::MakeTempDir() + "/s.xml";
  qmtest::WriteFileBytes(path, "<R/>");
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path));
  doc.DocumentElement().SetText("new");
  // The switch makes the atomic replacement of the file fail; it is turned off right after the
  // call so later saves work normally.
  qm::SetAtomicRenameFailureForTesting(true);
  EXPECT_FALSE(doc.SaveFile(path));
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_NE(doc.ErrorText(), "");
  // The change is still unsaved, so the flag stays set and the old file is untouched.
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(qmtest::ReadFileBytes(path), "<R/>");
}

TEST(XmlDocument, MovesRefuseTheirOwnSubtreeAndTheDocumentElement) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes("<R><A><B><C/></B></A><D/></R>"));
  XmlElement r = doc.DocumentElement();
  XmlElement a = r.Child("A"), b = a.Child("B"), c = b.Child("C"), d = r.Child("D");
  // x.MoveToEnd(p) makes x the last child of p and x.MoveAfter(s) places x right after s; each
  // refused call would put a inside its own subtree, move the root below d, or give the root a
  // sibling.
  EXPECT_FALSE(a.MoveToEnd(a));
  EXPECT_FALSE(a.MoveToEnd(c));
  EXPECT_FALSE(a.MoveAfter(c));
  EXPECT_FALSE(r.MoveToEnd(d));
  EXPECT_FALSE(d.MoveAfter(r));
  // Refused moves change nothing, so the flag stays clear.
  EXPECT_FALSE(doc.Modified());
  EXPECT_TRUE(a.MoveAfter(d));
  EXPECT_EQ(r.FirstChild(), d);
  EXPECT_EQ(d.NextSibling(), a);
  EXPECT_EQ(a.Child("B").Child("C"), c);  // handles stay valid across moves
  EXPECT_TRUE(b.MoveToEnd(r));
  EXPECT_EQ(b.Parent(), r);
  // The root cannot be removed, while b can, leaving d and a under r.
  EXPECT_FALSE(r.Remove());
  EXPECT_TRUE(b.Remove());
  EXPECT_EQ(r.Children().size(), 2u);
}

TEST(XmlDocument, AppendCopyTakesEveryAttributeAndDescendantFromAnotherDocument) {
  XmlDocument from;
  from.Create("Item");
  XmlElement item = from.DocumentElement();
  item.SetAttribute("ID", "FOLDER1");
  item.SetAttribute("Unknown", kHardTexts[6]);
  XmlElement child = item.AppendChild("Item");
  child.SetAttribute("ID", "RES1");
  child.SetText(kHardTexts[7]);

  XmlDocument to;
  to.Create("Root");
  // AppendCopy copies from another document and returns a handle to the new element, null on
  // failure.
  const XmlElement copy = to.DocumentElement().AppendCopy(item);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(to.Modified());
  XmlDocument reread;
  // The copy is checked after serialising and reading it back, so the values reached the saved
  // bytes, not just the handles.
  ASSERT_TRUE(reread.LoadBytes(to.ToBytes()));
  const XmlElement read = reread.DocumentElement().FirstChild();
  EXPECT_EQ(read.Attribute("ID"), "FOLDER1");
  EXPECT_EQ(read.Attribute("Unknown"), kHardTexts[6]);
  EXPECT_EQ(read.FirstChild().Attribute("ID"), "RES1");
  EXPECT_EQ(read.FirstChild().Text(), kHardTexts[7]);
  // The source is untouched.
  EXPECT_EQ(item.Children().size(), 1u);
  // Copying a null handle appends nothing and gives a null handle.
  EXPECT_FALSE(to.DocumentElement().AppendCopy(XmlElement()));
}

TEST(XmlDocument, WalksDeepTreesWithoutRecursion) {
  // Deep enough to overflow the stack of a recursive walk; built in memory,
  // as no file that deep is read.
  const int depth = 200000;
  XmlDocument doc;
  doc.Create("E");
  XmlElement e = doc.DocumentElement();
  // Each pass makes the new child the current element, leaving a chain 200000 levels deep.
  for (int i = 1; i < depth; ++i) e = e.AppendChild("E");
  e.AppendChild("Last").SetAttribute("id", "x");
  const XmlElement top = doc.DocumentElement();
  XmlElement found;
  // NextInSubtree(top) steps in document order and gives a null handle after the last element
  // below top, so the loop ends without using the call stack.
  for (XmlElement e = top; e; e = e.NextInSubtree(top))
    if (e.HasAttribute("id")) found = e;
  ASSERT_TRUE(found);
  EXPECT_EQ(found.Name(), "Last");
  EXPECT_FALSE(doc.ToBytes().empty());
}

// Builds depth nested E elements with no text; each level adds 7 bytes, so Nested(2) is
// <E><E></E></E>, 14 bytes.
std::string Nested(int depth) {
  std::string bytes;
  for (int i = 0; i < depth; ++i) bytes += "<E>";
  for (int i = 0; i < depth; ++i) bytes += "</E>";
  return bytes;
}

// The longest run of tabs that starts a line.
size_t DeepestIndent(const std::string& bytes) {
  size_t deepest = 0, at = 0;
  while (at < bytes.size()) {
    // find_first_not_of gives npos when the rest is all tabs, and min turns that into the string's
    // end so the subtraction stays in range.
    const size_t text = std::min(bytes.find_first_not_of('\t', at), bytes.size());
    deepest = std::max(deepest, text - at);
    const size_t end = bytes.find('\n', at);
    // A last line without a newline has already been counted, so the loop ends.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return deepest;
}

// A saved file grows with its content, not with the square of its depth, and
// a document nested deeper than any file of the program is damaged.
TEST(XmlDocument, DeepDocuments) {
  // kMaxDepth is the deepest nesting that still loads; one more level fails on both load paths.
  const int limit = static_cast<int>(XmlDocument::kMaxDepth);
  struct Case {
    int depth;
    bool loads;
  } cases[] = {{4, true}, {limit, true}, {limit + 1, false}, {100000, false}};
  const std::string dir = qmtest::MakeTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string bytes = Nested(c.depth);
    const std::string path = dir + "/deep.xml";
    qmtest::WriteFileBytes(path, bytes);
    XmlDocument fromBytes, fromFile;
    EXPECT_EQ(fromBytes.LoadBytes(bytes), c.loads);
    EXPECT_EQ(fromFile.LoadFile(path), c.loads);
    // A refused document names the depth in its error text and keeps no root.
    if (!c.loads) {
      EXPECT_NE(fromFile.ErrorText().find("nested deeper"), std::string::npos) << fromFile.ErrorText();
      EXPECT_FALSE(fromFile.DocumentElement());
      continue;
    }
    fromFile.DocumentElement().SetAttribute("changed", "1");
    ASSERT_TRUE(fromFile.SaveFile(path)) << fromFile.ErrorText();
    const std::string saved = qmtest::ReadFileBytes(path);
    // Indentation is capped at 8 tabs, so deep levels do not add a tab each; for depth 4 the input
    // is 28 bytes and the saved file must stay under 64 + 16 * 28 = 512 bytes.
    EXPECT_LE(DeepestIndent(saved), 8u);
    EXPECT_LT(saved.size(), 64 + 16 * bytes.size());
    XmlDocument again;
    EXPECT_TRUE(again.LoadFile(path)) << again.ErrorText();
  }

  // What could not be read back is not written.
  XmlDocument doc;
  doc.Create("E");
  XmlElement e = doc.DocumentElement();
  // Create gives one level and the loop adds limit more, so this tree is one deeper than any load
  // accepts; its save must fail and leave the old file.
  for (int i = 0; i < limit; ++i) e = e.AppendChild("E");
  qmtest::WriteFileBytes(dir + "/kept.xml", "<old/>");
  EXPECT_FALSE(doc.SaveFile(dir + "/kept.xml"));
  EXPECT_EQ(qmtest::ReadFileBytes(dir + "/kept.xml"), "<old/>");
}

}  // namespace
