/*
 * Tests TIniFile by writing small files into a fresh temporary folder and reading them back. One
 * file covers how sections, keys and values are matched and cleaned. A table of integer texts
 * covers which of them parse and which fall back to the caller's default. The last test shows that
 * only a regular file is loaded, with both a directory and a named pipe refused.
 */
#include "import/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_support.h"

namespace {

// Lookups ignore case and the spaces around names, keys and values. Quotes around a value are
// dropped, a value runs from the first '=' to the end of its line, and a line with no '=' holds no
// key. A key that comes before any section cannot be read, even with an empty section name.
TEST(IniFile, SectionsKeysAndValues) {
  const std::string dir = qmtest::MakeTempDir("ini");
  qmtest::WriteFileBytes(dir + "/Resource.info",
                         "\xEF\xBB\xBF"
                         "Orphan=before any section\r\n"
                         "; a comment\r\n"
                         "[charset]\r\n"
                         "DATA = 2\r\n"
                         "Data=7\r\n"
                         "  [ ResourceURLs ]  \n"
                         "BaseURL=http://forum.example/index.php?a=1&b=2\n"
                         "Page2URL=\"http://forum.example/p2\"\n"
                         "Page3URL=\n"
                         "NoEquals\n"
                         "Title=caf\xE9 = bar\n"
                         "[Charset]\n"
                         "Data=9\n");
  const TIniFile ini(dir + "/Resource.info");
  ASSERT_TRUE(ini.Loaded());
  EXPECT_EQ(ini.ReadInteger("Charset", "Data", 0), 2);  // first section and first key win
  EXPECT_EQ(ini.ReadString("resourceurls", "baseurl", "-"), "http://forum.example/index.php?a=1&b=2");
  EXPECT_EQ(ini.ReadString("ResourceURLs", "Page2URL", "-"), "http://forum.example/p2");
  EXPECT_EQ(ini.ReadString("ResourceURLs", "Page3URL", "-"), "");
  EXPECT_EQ(ini.ReadString("ResourceURLs", "Title", "-"), "caf\xE9 = bar");
  EXPECT_EQ(ini.ReadString("ResourceURLs", "NoEquals", "-"), "-");
  EXPECT_EQ(ini.ReadString("", "Orphan", "-"), "-");
  EXPECT_EQ(ini.ReadString("Missing", "Data", "-"), "-");
}

TEST(IniFile, IntegersFallBackToTheDefault) {
  const std::string dir = qmtest::MakeTempDir("ini");
  // Only an optional sign and decimal digits, with spaces around them, count as a number: trailing
  // letters, a lone sign, a hexadecimal prefix or a value too big for an int all give the default
  // 99.
  const std::pair<std::string, int> cases[] = {
      {"1", 1}, {"-3", -3}, {"+4", 4},           {"12abc", 99}, {"abc", 99},
      {"", 99}, {"-", 99},  {"99999999999", 99}, {"0x10", 99},  {" 7 ", 7},
  };
  for (const auto& [text, expected] : cases) {
    qmtest::WriteFileBytes(dir + "/a.ini", "[S]\nK=" + text + "\n");
    EXPECT_EQ(TIniFile(dir + "/a.ini").ReadInteger("S", "K", 99), expected) << text;
  }
  // This reads the last file the loop wrote, "K= 7 ", where no key Missing exists.
  EXPECT_EQ(TIniFile(dir + "/a.ini").ReadInteger("S", "Missing", 99), 99);
  EXPECT_FALSE(TIniFile(dir + "/missing.ini").Loaded());
  EXPECT_EQ(TIniFile(dir + "/missing.ini").ReadInteger("S", "K", 5), 5);
}

TEST(IniFile, OnlyARegularFileIsRead) {
  const std::string dir = qmtest::MakeTempDir("ini");
  EXPECT_FALSE(TIniFile(dir).Loaded());
  const std::string pipe = dir + "/Resource.info";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  bool loaded = true;
  // Reading a pipe must return rather than wait for a writer, and must still report that nothing
  // was loaded.
  EXPECT_TRUE(qmtest::ReturnsWithoutBlocking([&] { loaded = TIniFile(pipe).Loaded(); }, pipe));
  EXPECT_FALSE(loaded);
}

}  // namespace
