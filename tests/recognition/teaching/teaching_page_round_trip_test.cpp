// On real forum pages: every link of the teaching page names a text string of
// the page as it was downloaded, and every text a user may click on is a link;
// what the teaching page names and shows stays what it was when recorded
// (fixtures/teaching/<page>.txt; QM_RECORD_TEACHING=1 records it anew), so
// that making the page safer cannot move a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "platform/ascii.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/teaching/html_transform_parser.h"
#include "recognition/teaching/page_disarm.h"
#include "store/page_lines.h"

namespace {

using htmltransform::SimpleHtmlParser;
using htmltransform::Str;
using Pair = std::pair<long, long>;

// Reads a teaching page as a browser would show it: the position pairs its
// links name, and the visible text runs that lie outside any such link.
class TeachingPageReader {
 public:
  explicit TeachingPageReader(const std::string& page) : page_(page), parser_(page) {
    parser_.OnStartTag = SimpleHtmlParser::StartTagHandler::Bind<&TeachingPageReader::StartTag>(this);
    parser_.OnEndTag = SimpleHtmlParser::EndTagHandler::Bind<&TeachingPageReader::EndTag>(this);
    parser_.OnText = SimpleHtmlParser::TextHandler::Bind<&TeachingPageReader::Text>(this);
    parser_.Parse();
  }

  std::vector<Pair> pairs;
  std::vector<std::string> unclickable;
  std::vector<std::string> shown;  // every visible text run, in links or not

 private:
  void StartTag(Str name, size_t after, const SimpleHtmlParser::TAttributes& attributes) {
    const std::string_view n = name.View(page_);
    if (qm::AsciiEqualI(n, "script")) {
      const size_t end = qm::AsciiFindI(page_, "</script", after);
      hiddenUntil_ = end == std::string_view::npos ? page_.size() : end;
    } else if (qm::AsciiEqualI(n, "style")) {
      const size_t end = qm::AsciiFindI(page_, "</style", after);
      hiddenUntil_ = end == std::string_view::npos ? page_.size() : end;
    } else if (qm::AsciiEqualI(n, "a")) {
      inLink_ = false;
      for (const auto& attribute : attributes) {
        long first = 0, last = 0;
        char rest = 0;
        const std::string value = attribute.value.ToString(page_);
        if (qm::AsciiEqualI(attribute.name.View(page_), "href") &&
            std::sscanf(value.c_str(), "%ld,%ld%c", &first, &last, &rest) == 2) {
          pairs.emplace_back(first, last);
          inLink_ = true;
          break;
        }
      }
    }
  }
  void EndTag(Str name, Str) {
    if (qm::AsciiEqualI(name.View(page_), "a")) inLink_ = false;
  }
  void Text(Str tagName, Str run) {
    if (run.begin < hiddenUntil_) return;
    const std::string_view text = run.View(page_);
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; }))
      return;
    if (qm::AsciiEqualI(tagName.View(page_), "title")) return;
    shown.emplace_back(text);
    if (!inLink_) unclickable.emplace_back(text);
  }

  std::string_view page_;
  SimpleHtmlParser parser_;
  size_t hiddenUntil_ = 0;
  bool inLink_ = false;
};

TEST(TeachingPageRoundTrip, EveryLinkNamesATextStringAndEveryTextIsALink) {
  QM_REQUIRE_SHARED_PAGES();
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qmtest::SharedPagesDir())) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    const std::string name = entry.path().filename().string();
    const auto lines = LoadPageLines(entry.path().string());
    ASSERT_TRUE(lines) << name;
    const std::string text = JoinPageLines(*lines);
    const TDocumentParsing parsing(*lines);
    std::set<Pair> stringPlaces;
    for (const auto& s : parsing.TextStrings) stringPlaces.emplace(s.Start, s.End);

    const TeachingPageReader teaching(MakeTeachingPage(text, "http://forum.example/f/list.php"));

    size_t named = 0;
    for (const Pair& pair : teaching.pairs) {
      if (stringPlaces.count(pair)) {
        ++named;
        continue;
      }
      // An anchor without text (an image link) names the first byte of its
      // content, a '<' or a blank, where no text string starts.
      const bool textless = pair.first == pair.second && pair.first > 0 &&
                            static_cast<size_t>(pair.first) < text.size() && text[pair.first - 1] == '>' &&
                            (text[pair.first] == '<' || static_cast<unsigned char>(text[pair.first]) <= 32);
      EXPECT_TRUE(textless) << name << ": the link " << pair.first << "," << pair.second
                            << " names no text string";
    }
    EXPECT_GT(named, 20u) << name;
    for (const std::string& run : teaching.unclickable)
      ADD_FAILURE() << name << ": not clickable: «" << run << "»";
  }
  EXPECT_GT(pages, 0);
}

std::string Fingerprint(const std::vector<std::string>& parts) {
  uint64_t hash = 1469598103934665603ull;
  for (const std::string& part : parts)
    for (const char c : part + '\n') hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(parts.size()) + ' ' + hex;
}

TEST(TeachingPageRoundTrip, LinksAndTextStayAsRecorded) {
  QM_REQUIRE_SHARED_PAGES();
  const bool record =
      std::getenv("QM_RECORD_TEACHING") && std::string(std::getenv("QM_RECORD_TEACHING")) == "1";
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qmtest::SharedPagesDir())) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    const std::string name = entry.path().stem().string();
    const auto lines = LoadPageLines(entry.path().string());
    ASSERT_TRUE(lines) << name;
    const TeachingPageReader teaching(
        MakeTeachingPage(JoinPageLines(*lines), "http://forum.example/f/list.php"));
    std::vector<std::string> pairs;
    for (const Pair& pair : teaching.pairs)
      pairs.push_back(std::to_string(pair.first) + "," + std::to_string(pair.second));
    const std::string got = "links " + Fingerprint(pairs) + "\ntext " + Fingerprint(teaching.shown) + "\n";
    const std::string path = qmtest::TestSourceDir() + "/recognition/fixtures/teaching/" + name + ".txt";
    if (record) qmtest::WriteFileBytes(path, got);
    EXPECT_EQ(got, qmtest::ReadFileBytes(path)) << name;
  }
  EXPECT_EQ(pages, 13);
}

}  // namespace
