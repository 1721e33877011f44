// Throughput of the tokenizer and of the element tree over the saved forum
// pages, next to gumbo's parse of the same pages, with the ratios per page
// and over all pages; all of them with the program's allocator settings.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/html/html_doc.h"
#if __has_include("recognition/html/flat_html_doc.h")
#include "recognition/html/flat_html_doc.h"
// Defined only when the flat tree's header exists; it adds the FlatTreeBuild benchmarks and the
// flat tree's overall row.
#define QM_HAS_FLAT_TREE 1
#endif
#include "program_allocator.h"
#include "recognition/html/simple_html_parser.h"

namespace {

using shparser::SimpleHtmlParser;
using shparser::Str;
using shparser::TAttribute;

struct Page {
  std::string name;
  std::string text;
};

// Reads every .html file of the shared pages folder; if the folder can't be opened, ec is set and
// the list stays empty, which main reports.
std::vector<Page> LoadPages() {
  std::vector<Page> pages;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(QM_SHARED_PAGES_DIR, ec)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    pages.push_back({entry.path().stem().string(), bytes.str()});
  }
  // Sorting by name keeps the registration order and the rows of the ratio table the same from run
  // to run.
  std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.name < b.name; });
  return pages;
}

// Handlers that touch every event, so that none of them is optimised away.
struct EventCounter {
  size_t events = 0;
  // A start tag counts once plus once per attribute, so the attribute list is read too.
  void StartTag(Str, size_t, const std::vector<TAttribute>& attributes) { events += 1 + attributes.size(); }
  void EndTag(Str, Str) { ++events; }
  void Text(Str, Str) { ++events; }
  void Comment(Str) { ++events; }
};

// The parser and its four handlers are set up inside the loop, so that setup is timed along with
// the parse; each Bind ties a handler to this iteration's counter.
void Tokenizer(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    EventCounter counter;
    SimpleHtmlParser parser(page->text);
    parser.OnStartTag = SimpleHtmlParser::StartTagHandler::Bind<&EventCounter::StartTag>(&counter);
    parser.OnEndTag = SimpleHtmlParser::EndTagHandler::Bind<&EventCounter::EndTag>(&counter);
    parser.OnText = SimpleHtmlParser::TextHandler::Bind<&EventCounter::Text>(&counter);
    parser.OnComment = SimpleHtmlParser::CommentHandler::Bind<&EventCounter::Comment>(&counter);
    parser.Parse();
    benchmark::DoNotOptimize(counter.events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}

// Construction tokenizes and builds; destruction is timed too, as it is for gumbo.
void TreeBuild(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    shparser::HtmlDoc doc(page->text);
    // Reading the root's children pointer keeps the build from being optimised away.
    benchmark::DoNotOptimize(doc.Root().children.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}

#ifdef QM_HAS_FLAT_TREE
// The flat tree that the recognition walks and HtmlDoc is made from.
void FlatTreeBuild(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    shparser::FlatHtmlDoc doc(page->text);
    benchmark::DoNotOptimize(doc.Nodes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}
#endif

void Gumbo(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, page->text.data(), page->text.size());
    benchmark::DoNotOptimize(output->root);
    // The output is freed inside the loop, so gumbo's teardown is timed as HtmlDoc's destructor
    // is.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}

// Keeps each run's bytes per second by "kind/page" while printing as usual.
class RateCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;

  // Keeps only iteration runs without an error that carry a bytes_per_second counter, so aggregate
  // rows don't overwrite a page's rate; every run is still printed to the console.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && it != run.counters.end())
        rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatios(const std::vector<Page>& pages, const std::map<std::string, double>& rates) {
  auto rate = [&](const std::string& kind, const Page& page) {
    const auto it = rates.find(kind + "/" + page.name);
    // A missing rate comes back as 0, which the table treats as absent.
    return it == rates.end() ? 0.0 : it->second;
  };
  constexpr double kMB = 1e6;
  std::printf("\n%-30s %9s %11s %10s %10s %10s %10s\n", "page", "KB", "tokens MB/s", "tree MB/s",
              "gumbo MB/s", "tok/gumbo", "tree/gumbo");
  // Over all pages: total bytes over total time, as if the pages came one after another.
  double bytes = 0, token_seconds = 0, tree_seconds = 0, gumbo_seconds = 0;
  for (const Page& page : pages) {
    const double tok = rate("Tokenizer", page), tree = rate("TreeBuild", page), gumbo = rate("Gumbo", page);
    // A page missing any of the three rates (it failed or was filtered out) is left out of both
    // its own row and the totals.
    if (tok <= 0 || tree <= 0 || gumbo <= 0) continue;
    std::printf("%-30s %9.1f %11.1f %10.1f %10.1f %10.1f %10.1f\n", page.name.c_str(), page.text.size() / 1e3,
                tok / kMB, tree / kMB, gumbo / kMB, tok / gumbo, tree / gumbo);
    const double size = static_cast<double>(page.text.size());
    bytes += size;
    // Adding size over rate gives each page's seconds; for example, 100 KB at 50 MB/s (2 ms) and
    // 300 KB at 300 MB/s (1 ms) give 400 KB over 3 ms, about 133 MB/s, not the 175 MB/s mean of
    // the two rates.
    token_seconds += size / tok;
    tree_seconds += size / tree;
    gumbo_seconds += size / gumbo;
  }
  // The overall ratios are gumbo's total time over ours, so a value above 1 means ours is faster.
  if (bytes > 0)
    std::printf("%-30s %9.1f %11.1f %10.1f %10.1f %10.1f %10.1f\n", "overall", bytes / 1e3,
                bytes / token_seconds / kMB, bytes / tree_seconds / kMB, bytes / gumbo_seconds / kMB,
                gumbo_seconds / token_seconds, gumbo_seconds / tree_seconds);
  // The flat tree's seconds are summed over every page that has a flat rate, and its overall rate
  // divides the byte total kept from the table above by them.
  double flat_seconds = 0;
  for (const Page& page : pages)
    if (const double flat = rate("FlatTreeBuild", page); flat > 0) flat_seconds += page.text.size() / flat;
  if (flat_seconds > 0)
    std::printf("%-30s %9s %11s %10.1f %10s %10s %10.1f   (the flat tree)\n", "overall, flat tree", "", "",
                bytes / flat_seconds / kMB, "", "", gumbo_seconds / flat_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the pages are loaded, so every allocation of the loading and the runs uses the
  // program's allocator settings.
  benchallocator::SetAllocatorAsTheProgram(argc, argv);
  const std::vector<Page> pages = LoadPages();
  if (pages.empty()) {
    std::fprintf(stderr, "no pages in %s\n", QM_SHARED_PAGES_DIR);
    return 1;
  }
  for (const Page& page : pages) {
    // Each benchmark keeps a pointer into pages, which stays valid because the const vector
    // outlives RunSpecifiedBenchmarks.
    benchmark::RegisterBenchmark(("Tokenizer/" + page.name).c_str(), Tokenizer, &page);
    benchmark::RegisterBenchmark(("TreeBuild/" + page.name).c_str(), TreeBuild, &page);
#ifdef QM_HAS_FLAT_TREE
    benchmark::RegisterBenchmark(("FlatTreeBuild/" + page.name).c_str(), FlatTreeBuild, &page);
#endif
    benchmark::RegisterBenchmark(("Gumbo/" + page.name).c_str(), Gumbo, &page);
  }
  // Initialize comes after registration, so filter flags such as --benchmark_filter apply to the
  // per-page names; any argument it doesn't know ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The ratio table is printed after Shutdown from the rates the reporter collected during the
  // runs.
  PrintRatios(pages, reporter.rates);
  return 0;
}
