/*
 * Tests qm::FindLanguageFile, which looks up a language name in the folder set by
 * SetLanguagesFolderPath, and qm::ParseLanguageFile. The fixture points that folder at a fresh
 * QTemporaryDir and clears the setting afterwards. Make creates empty files, or folders for names
 * ending in a slash, and Found reduces a result to its file name so that cases compare short
 * names.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/language.h"

namespace {

class LanguageFileLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    qm::SetLanguagesFolderPath(folder_.path().toStdString());
  }
  void TearDown() override { qm::SetLanguagesFolderPath(""); }

  void Make(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      if (n.back() == '/') {
        ASSERT_TRUE(QDir(folder_.path()).mkdir(QString::fromStdString(n.substr(0, n.size() - 1))));
      } else {
        QFile f(folder_.filePath(QString::fromStdString(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      }
    }
  }
  std::string Found(const std::string& name) {
    const std::string path = qm::FindLanguageFile(name);
    // An empty path means nothing was found and is returned as it is.
    return path.empty() ? "" : path.substr(path.rfind('/') + 1);
  }

  QTemporaryDir folder_;
};

TEST_F(LanguageFileLookupTest, ExactSpellingFirstThenIgnoringLetterCase) {
  struct Case {
    std::vector<std::string> files;
    const char* name;
    const char* found;
  };
  // The .sib file spelled exactly like the name wins; otherwise a case-insensitive match is taken,
  // and of GERMAN.SIB and german.sib the first is expected. A folder, a name that already has the
  // extension, an empty name and a path with .. find nothing.
  const std::vector<Case> cases = {
      {{"German.sib"}, "German", "German.sib"},
      {{"german.sib"}, "German", "german.sib"},
      {{"GERMAN.SIB"}, "German", "GERMAN.SIB"},
      {{"GERMAN.SIB", "german.sib", "German.sib"}, "German", "German.sib"},
      {{"GERMAN.SIB", "german.sib"}, "German", "GERMAN.SIB"},
      {{"German.sib/"}, "German", ""},
      {{"German.sib"}, "French", ""},
      {{"German.sib"}, "German.sib", ""},
      {{"German.sib"}, "", ""},
      {{"German.sib"}, "../German", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied and remade so that each case sees only its own files.
    QDir(folder_.path()).removeRecursively();
    QDir().mkpath(folder_.path());
    Make(c.files);
    EXPECT_EQ(Found(c.name), c.found);
  }
}

TEST_F(LanguageFileLookupTest, AMissingFolderFindsNothing) {
  qm::SetLanguagesFolderPath(folder_.path().toStdString() + "/none");
  EXPECT_EQ(qm::FindLanguageFile("German"), "");
}

TEST(LanguageFileParse, SplitsTheKeyIntoFormControlAndProperty) {
  // Spaces around the key's parts are dropped while the text keeps its own, the rest after the
  // control becomes the property, and a key with an empty control part is skipped.
  const auto texts = qm::ParseLanguageFile(
      "Form1.ComboBox1.Items.2=Tag\n"
      " Form1 . Label1 . Caption = x \n"
      "Form1..Caption=skipped\n");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].form, "Form1");
  EXPECT_EQ(texts[0].control, "ComboBox1");
  EXPECT_EQ(texts[0].property, "Items.2");
  EXPECT_EQ(texts[0].text, "Tag");
  EXPECT_EQ(texts[1].control, "Label1");
  EXPECT_EQ(texts[1].property, "Caption");
  EXPECT_EQ(texts[1].text, " x ");
}

}  // namespace
