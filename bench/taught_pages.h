#pragma once
// The saved forum pages of the benchmarks, each with a structure taught as
// the wizard teaches it (title, author, learned tabled fields).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"

namespace benchpages {

// A page and the structure taught on it.
struct Page {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
  TInformationExtraction structure;
};

inline const TTextStringFromDocument* StringAfter(const TDocumentParsing& doc, const std::string& text,
                                                  int32_t after) {
  for (const auto& s : doc.TextStrings)
    if (s.Start > after && s.Text == text) return &s;
  return nullptr;
}

// As the wizard: two consecutive titles and their authors generalised into
// example paths, an extraction, then the tabled fields learned from it.
inline bool Teach(Page& page, const std::string& title0, const std::string& title1,
                  const std::string& author0, const std::string& author1) {
  TDocumentParsing doc(page.lines);
  const auto* t0 = StringAfter(doc, title0, -1);
  const auto* t1 = t0 ? StringAfter(doc, title1, t0->Start) : nullptr;
  const auto* a0 = t0 ? StringAfter(doc, author0, t0->End) : nullptr;
  const auto* a1 = t1 ? StringAfter(doc, author1, t1->End) : nullptr;
  if (!t0 || !t1 || !a0 || !a1) return false;
  TInformationExtraction& structure = page.structure;
  structure.StandardFields.resize(2);
  TTagsCollection path;
  doc.GeneralizeTagPaths(t0->TagPath, t1->TagPath, path);
  structure.StandardFields[0].ExamplePaths = {path};
  doc.GeneralizeTagPaths(a0->TagPath, a1->TagPath, path);
  structure.StandardFields[1].ExamplePaths = {path};
  std::vector<TDocumentItem> items;
  doc.ExtractDocumentItems(structure, items, nullptr);
  std::vector<TTabledCoefficient> learned;
  doc.DetermineTabledCoefficients(learned);
  for (const TTabledCoefficient& c : learned) {
    TTabledInfoField field;
    field.Coefficient = c;
    structure.TabledFields.push_back(field);
  }
  return true;
}

// The first two topics of each page, as listed beside the recognition tests.
inline std::vector<std::string> FirstTitles(const std::string& page) {
  const auto fixture = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "recognition" /
                       "fixtures" / "topics" / (page + ".tsv");
  std::vector<std::string> titles;
  if (const auto lines = LoadPageLines(fixture.string()))
    for (const std::string& line : *lines)
      if (line.find('\t') != std::string::npos) titles.push_back(line.substr(line.find('\t') + 1));
  return titles;
}

inline std::vector<Page> LoadPages() {
  struct Taught {
    const char* page;
    const char* author0;
    const char* author1;
  };
  const Taught taught[] = {
      {"phpbb2_subsilver_ftowa", "RichardH", "RichardH"},
      {"phpbb30_prosilver_phpbbcom", "Noxwizard", "Noxwizard"},
      {"phpbb30_custom_eaglecraft", "Auldeor", "Sailoriae"},
      {"vb385_blizzardgg_cp1251", "Mark", "FMJ"},
      {"vb380_voz", "lebao", "Snow_Fox"},
      {"somethingawful_forumdisplay", "MEAT!", "baldurk"},
      {"smf20_geekhack_latin1", "Photoelectric", "HoffmanMyster"},
      {"hfr_topics", "CharlesT", "Wolfman"},
      {"discuz72_hipda", "zhuyi", "frog_prince"},
  };
  std::vector<Page> pages;
  for (const Taught& t : taught) {
    Page page;
    page.name = t.page;
    const std::string path = std::string(QM_SHARED_PAGES_DIR) + "/" + t.page + ".html";
    const auto lines = LoadPageLines(path);
    const auto titles = FirstTitles(t.page);
    if (!lines || titles.size() < 2) continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    page.bytes = bytes.str();
    page.lines = *lines;
    if (Teach(page, titles[0], titles[1], t.author0, t.author1)) pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace benchpages
