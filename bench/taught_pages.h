#pragma once
// The saved forum pages of the benchmarks, each with a structure taught as
// the recognition test teaches it, so that every topic of the page comes out.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"
#include "tests/recognition/real_page_teaching.h"

namespace benchpages {

// A page and the structure taught on it.
struct Page {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
  TInformationExtraction structure;
};

// Teaches a page whose topics are only the two titles given, with these
// authors after them.
inline bool Teach(Page& page, const std::string& title0, const std::string& title1,
                  const std::string& author0, const std::string& author1) {
  TDocumentParsing doc(page.lines);
  const realpages::PageCase c{page.name.c_str(), author0.c_str(), author1.c_str()};
  realpages::TaughtPage taught;
  if (!realpages::TeachPage(doc, c, {{"", title0}, {"", title1}}, taught).empty()) return false;
  page.structure = std::move(taught.structure);
  return true;
}

inline std::vector<Page> LoadPages() {
  std::vector<Page> pages;
  for (const realpages::PageCase& c : realpages::kPages) {
    Page page;
    page.name = c.page;
    const std::string path = std::string(QM_SHARED_PAGES_DIR) + "/" + c.page + ".html";
    const auto lines = LoadPageLines(path);
    if (!lines) continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    page.bytes = bytes.str();
    page.lines = *lines;
    TDocumentParsing doc(page.lines);
    realpages::TaughtPage taught;
    const std::string failure = realpages::TeachPage(
        doc, c,
        realpages::LoadExpected(std::string(QM_SOURCE_DIR) + "/tests/recognition/fixtures/topics", c.page),
        taught);
    if (!failure.empty()) {
      std::fprintf(stderr, "%s not taught: %s\n", c.page, failure.c_str());
      continue;
    }
    page.structure = std::move(taught.structure);
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace benchpages
