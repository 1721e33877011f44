// The whole recognition of a page, as a synchronisation runs it: the parsing
// object built from the page lines, the extraction with a structure taught
// as the wizard teaches it (title, author, learned tabled fields). Per saved
// forum page: microseconds and MB/s of the whole, split by phase, gumbo's
// parse of the same bytes as the reference, and the peak heap of one page
// (times 15, the synchronisations that may run at once). Sweeps over
// generated pages grow the number of text strings, the depth of unclosed
// elements and the length of the tag paths.
//
//   bench/run.sh --benchmark_filter=Recognition   (builds in Release, prints the table at the end)
//   build-bench/bench/bench_recognition_bench     (when already built)
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/extraction/document_items.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/extraction/tabled_coefficient_determination.h"
#include "recognition/extraction/tabled_fields.h"
#include "recognition/html/html_doc.h"
#include "recognition/paths/text_strings_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"

// Heap in use, counted only while a measurement asks for it.
namespace {
bool g_counting = false;
size_t g_current = 0;
size_t g_peak = 0;
}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (g_counting) {
    g_current += malloc_usable_size(p);
    g_peak = std::max(g_peak, g_current);
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (g_counting && p) g_current -= std::min(g_current, malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// A page and the structure taught on it.
struct Page {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
  TInformationExtraction structure;
};

const TTextStringFromDocument* StringAfter(const TDocumentParsing& doc, const std::string& text,
                                           int32_t after) {
  for (const auto& s : doc.TextStrings)
    if (s.Start > after && s.Text == text) return &s;
  return nullptr;
}

// As the wizard: two consecutive titles and their authors generalised into
// example paths, an extraction, then the tabled fields learned from it.
bool Teach(Page& page, const std::string& title0, const std::string& title1, const std::string& author0,
           const std::string& author1) {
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
std::vector<std::string> FirstTitles(const std::string& page) {
  const auto fixture = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "recognition" /
                       "fixtures" / "topics" / (page + ".tsv");
  std::vector<std::string> titles;
  if (const auto lines = LoadPageLines(fixture.string()))
    for (const std::string& line : *lines)
      if (line.find('\t') != std::string::npos) titles.push_back(line.substr(line.find('\t') + 1));
  return titles;
}

std::vector<Page> LoadPages() {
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

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Everything a synchronisation does with a downloaded page's lines.
void Whole(benchmark::State& state, const Page* page) {
  std::vector<TDocumentItem> items;
  for (auto _ : state) {
    TDocumentParsing doc(page->lines);
    doc.ExtractDocumentItems(page->structure, items, nullptr);
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["items"] = static_cast<double>(items.size());
  SetBytes(state, page->bytes.size());
}

void Tree(benchmark::State& state, const Page* page) {
  const std::string text = JoinPageLines(page->lines);
  for (auto _ : state) {
    shparser::HtmlDoc doc(text);
    benchmark::DoNotOptimize(doc.Root().children.data());
  }
  SetBytes(state, page->bytes.size());
}

// Tree and text strings: the parsing object's construction.
void Construction(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    TDocumentParsing doc(page->lines);
    benchmark::DoNotOptimize(doc.TextStrings.data());
  }
  SetBytes(state, page->bytes.size());
}

void Ranking(benchmark::State& state, const Page* page) {
  TDocumentParsing doc(page->lines);
  std::vector<RetrievedStringsVector> lists(page->structure.StandardFields.size());
  for (auto _ : state) {
    for (size_t j = 0; j < lists.size(); ++j)
      doc.RetrieveFieldStrings(page->structure.StandardFields[j].ExamplePaths, lists[j],
                               j == 0 ? TDocumentParsing::kTitleMode : TDocumentParsing::kFieldMode);
    benchmark::DoNotOptimize(lists.data());
  }
  SetBytes(state, page->bytes.size());
}

void Assembly(benchmark::State& state, const Page* page) {
  TDocumentParsing doc(page->lines);
  const auto& fields = page->structure.StandardFields;
  std::vector<RetrievedStringsVector> lists(fields.size());
  for (size_t j = 0; j < lists.size(); ++j)
    doc.RetrieveFieldStrings(fields[j].ExamplePaths, lists[j],
                             j == 0 ? TDocumentParsing::kTitleMode : TDocumentParsing::kFieldMode);
  std::vector<TDocumentItem> items;
  for (auto _ : state) {
    std::vector<std::string> ids;
    for (const auto& field : fields) ids.push_back(field.GetID());
    AssembleDocumentItems(lists, ids, items, nullptr);
    benchmark::DoNotOptimize(items.data());
  }
  SetBytes(state, page->bytes.size());
}

// The coefficients of every block string (the tree is indexed once per page).
void Tabled(benchmark::State& state, const Page* page) {
  TDocumentParsing doc(page->lines);
  TInformationExtraction standardOnly = page->structure;
  standardOnly.TabledFields.clear();
  std::vector<TDocumentItem> extracted;
  doc.ExtractDocumentItems(standardOnly, extracted, nullptr);
  std::vector<TTabledCoefficient> learned;
  for (const auto& field : page->structure.TabledFields) learned.push_back(field.Coefficient);
  for (auto _ : state) {
    std::vector<TDocumentItem> items = extracted;
    doc.AttachTabledFields(learned, items);
    benchmark::DoNotOptimize(items.data());
  }
  SetBytes(state, page->bytes.size());
}

void Gumbo(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, page->bytes.data(), page->bytes.size());
    benchmark::DoNotOptimize(output->root);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  SetBytes(state, page->bytes.size());
}

// Generated topic lists. rows rows of five cells; each title and author
// nested in `depth` closed spans; `unclosed` rows open a <p> never closed,
// so the tree deepens by one per such row.
std::vector<std::string> GeneratedPage(int rows, int depth, bool unclosed) {
  std::vector<std::string> lines{"<html><body><table class=\"list\">"};
  std::string spansOpen, spansClose;
  for (int i = 0; i < depth; ++i) {
    spansOpen += "<span>";
    spansClose += "</span>";
  }
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    lines.push_back(std::string(unclosed ? "<p>" : "") + "<tr><td class=\"t\">" + spansOpen +
                    "<a href=\"topic.php?t=" + n + "\">Topic " + n + "</a>" + spansClose +
                    "</td><td class=\"a\">" + spansOpen + "<a href=\"user.php?u=" + std::to_string(i % 97) +
                    "\">user" + std::to_string(i % 97) + "</a>" + spansClose + "</td><td>" +
                    std::to_string(i % 13) + "</td><td>" + std::to_string(i * 7) + "</td><td>last " + n +
                    "</td></tr>");
  }
  lines.push_back("</table></body></html>");
  return lines;
}

Page GeneratedTaught(int rows, int depth, bool unclosed) {
  Page page;
  page.lines = GeneratedPage(rows, depth, unclosed);
  page.bytes = JoinPageLines(page.lines);
  Teach(page, "Topic 0", "Topic 1", "user0", "user1");
  return page;
}

// Five text strings per row.
void SweepStrings(benchmark::State& state) {
  const Page page = GeneratedTaught(static_cast<int>(state.range(0)) / 5, 0, false);
  Whole(state, &page);
  state.SetComplexityN(state.range(0));
}

void SweepUnclosedDepth(benchmark::State& state) {
  const Page page = GeneratedTaught(static_cast<int>(state.range(0)), 0, true);
  Whole(state, &page);
  state.SetComplexityN(state.range(0));
}

// 200 rows, the path length of titles and authors grown by nested spans.
void SweepPathLength(benchmark::State& state) {
  const Page page = GeneratedTaught(200, static_cast<int>(state.range(0)), false);
  Whole(state, &page);
  state.SetComplexityN(state.range(0));
}

// The largest heap in use while one page is recognised whole.
size_t PeakBytes(const Page& page) {
  g_current = g_peak = 0;
  g_counting = true;
  {
    TDocumentParsing doc(page.lines);
    std::vector<TDocumentItem> items;
    doc.ExtractDocumentItems(page.structure, items, nullptr);
  }
  g_counting = false;
  return g_peak;
}

// Keeps each run's time and rate by name while printing as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // per iteration

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
        seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintTable(const std::vector<Page>& pages, const std::map<std::string, double>& seconds) {
  auto us = [&](const char* kind, const Page& page) {
    const auto it = seconds.find(std::string(kind) + "/" + page.name);
    return it == seconds.end() ? 0.0 : it->second * 1e6;
  };
  std::printf(
      "\nmicroseconds per page; strings = construction - tree; peak = heap of one page, x15 = 15 at once\n");
  std::printf("%-28s %6s %8s %7s %7s %7s %7s %7s %7s %8s %6s %8s %8s\n", "page", "KB", "whole", "MB/s",
              "tree", "strings", "ranking", "assembl", "tabled", "gumbo", "g/w", "peak KB", "x15 MB");
  double bytes = 0, whole = 0, gumbo = 0;
  for (const Page& page : pages) {
    const double w = us("Whole", page), g = us("Gumbo", page);
    if (w <= 0) continue;
    const double size = static_cast<double>(page.bytes.size());
    const double peak = static_cast<double>(PeakBytes(page));
    std::printf("%-28s %6.1f %8.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %8.1f %6.2f %8.1f %8.1f\n",
                page.name.c_str(), size / 1e3, w, size / w, us("Tree", page),
                us("Construction", page) - us("Tree", page), us("Ranking", page), us("Assembly", page),
                us("Tabled", page), g, g > 0 ? g / w : 0.0, peak / 1e3, peak * 15 / 1e6);
    bytes += size;
    whole += w;
    gumbo += g;
  }
  if (whole > 0)
    std::printf("%-28s %6.1f %8.1f %7.1f %55s %6.2f   (gumbo time / whole recognition time)\n", "overall",
                bytes / 1e3, whole, bytes / whole, "", gumbo > 0 ? gumbo / whole : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Page> pages = LoadPages();
  if (pages.empty()) {
    std::fprintf(stderr, "no taught pages in %s\n", QM_SHARED_PAGES_DIR);
    return 1;
  }
  for (const Page& page : pages) {
    for (auto [kind, function] : {std::pair{"Whole", &Whole},
                                  {"Tree", &Tree},
                                  {"Construction", &Construction},
                                  {"Ranking", &Ranking},
                                  {"Assembly", &Assembly},
                                  {"Tabled", &Tabled},
                                  {"Gumbo", &Gumbo}})
      benchmark::RegisterBenchmark((std::string("Recognition") + kind + "/" + page.name).c_str(), function,
                                   &page);
  }
  benchmark::RegisterBenchmark("RecognitionSweepStrings", SweepStrings)
      ->RangeMultiplier(5)
      ->Range(1000, 50000)
      ->Complexity(benchmark::oN)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RecognitionSweepUnclosedDepth", SweepUnclosedDepth)
      ->RangeMultiplier(4)
      ->Range(250, 16000)
      ->Complexity(benchmark::oN)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RecognitionSweepPathLength", SweepPathLength)
      ->RangeMultiplier(4)
      ->Range(4, 256)
      ->Complexity(benchmark::oN)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Names were registered with the "Recognition" prefix; the table reads them without it.
  std::map<std::string, double> byKind;
  for (const auto& [name, s] : reporter.seconds)
    if (name.rfind("Recognition", 0) == 0) byKind[name.substr(11)] = s;
  PrintTable(pages, byKind);
  return 0;
}
