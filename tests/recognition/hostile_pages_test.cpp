// Pages built to exhaust the recognition: each is either recognised or
// refused with TRecognitionRefused, never ends the process, and text that
// leaves the recognition holds no NUL and no edited script.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recognition/charset/proper_charset.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/html/recognition_limits.h"
#include "recognition/structure/information_extraction.h"
#include "recognition/teaching/convert_links.h"

namespace {

namespace limits = recognition_limits;

std::string Repeated(const std::string& piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// A structure whose title is taught with the given path.
TInformationExtraction TitleStructure(const TTagsCollection& path) {
  TInformationExtraction structure;
  structure.StandardFields.resize(1);
  structure.StandardFields[0].ExamplePaths = {path};
  return structure;
}

// Recognises the page with a title taught on the path of its first string;
// returns the number of topics, or -1 when the page was refused.
long Recognise(const std::string& page) {
  try {
    TDocumentParsing document({page});
    std::vector<TDocumentItem> items;
    TTagsCollection path;
    if (!document.TextStrings.empty()) path = document.TextStrings.front().TagPath;
    document.ExtractDocumentItems(TitleStructure(path), items, nullptr);
    return static_cast<long>(items.size());
  } catch (const TRecognitionRefused& refused) {
    EXPECT_NE(std::string(refused.what()), "");
    return -1;
  }
}

std::string RandomBytes(size_t count) {
  std::mt19937 random(19);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(HostilePages, AreRecognisedWithinTheLimitsOrRefused) {
  const size_t deep = limits::kMaxPathTags + 1;
  std::string manyAttributes = "<div";
  for (int i = 0; i < 20000; ++i) manyAttributes += " a" + std::to_string(i) + "=v";
  manyAttributes += ">" + Repeated("<p>x</p>", 5000) + "</div>";
  // Two hundred strings a thousand tags deep, in spans and divs taken in
  // turn, each run of names a little longer than the one before.
  std::string deepRows;
  for (int row = 0; row < 200; ++row) {
    std::string open, close;
    for (int k = 0; k < 1000; ++k) {
      const char* name = (k / (1 + k % 7)) % 2 ? "span" : "div";
      open += std::string("<") + name + ">";
      close = std::string("</") + name + ">" + close;
    }
    deepRows += open + "t" + std::to_string(row) + close;
  }

  const struct {
    const char* what;
    std::string page;
    long topics;  // -1: refused
  } cases[] = {
      {"strings nested deeper than a path may be", Repeated("<div>x", deep) + Repeated("</div>", deep), -1},
      {"a path just as deep as it may be",
       Repeated("<div>", limits::kMaxPathTags) + "x" + Repeated("</div>", limits::kMaxPathTags), 1},
      {"a tag of 20,000 attributes around 5,000 strings", manyAttributes, 5000},
      {"more text strings than a page may have", Repeated("<b>x</b>", limits::kMaxTextStrings + 1), -1},
      {"more tags than a page may have", std::string(limits::kMaxPageTags + 1, '<'), -1},
      {"a tag of more attributes than a tag may have",
       "<p" + Repeated(" a", limits::kMaxTagTokens + 1) + ">x</p>", -1},
      {"more attributes than a page may have",
       Repeated("<b" + Repeated(" a", 64) + ">", limits::kMaxPageAttributes / 64 + 1) + "x", -1},
      {"unclosed elements nested 100,000 deep", Repeated("<li>x", 100000) + "<li>", 100000},
      {"two hundred strings a thousand tags deep", deepRows, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Recognise(c.page), c.topics);
  }
}

TEST(HostilePages, RandomBytesAreRecognisedOrRefused) {
  const long topics = Recognise(RandomBytes(10 << 20));
  EXPECT_GE(topics, -1);
}

TEST(HostilePages, WhatLeavesTheRecognitionHoldsNoNulAndNoEditedScript) {
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string got;
    std::string expected;
  } cases[] = {
      {"decimal reference to 0", TProperCharset(0).Convert("a&#0;b"), "a" + replacement + "b"},
      {"hexadecimal reference to 0", TProperCharset(2).Convert("a&#x0;b&#x00"),
       "a" + replacement + "b" + replacement},
      {"anchor in a script's text",
       ConvertLinks("<script>document.write('<a href=\"u\">x</a>')</script><p>y</p>", "http://h/")
           .Transform(),
       "<script>document.write('<a href=\"u\">x</a>')</script><p><a href='55,55'>y</a></p>"},
      {"image in a script's text",
       ConvertLinks("<script>s='<img src=i.png>'</script>", "http://h/").Transform(),
       "<script>s='<img src=i.png>'</script>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
