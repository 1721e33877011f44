// The whole recognition of a page, as a synchronisation runs it: the parsing
// object built from the page lines, the extraction with a structure taught
// as the wizard teaches it (title, author, learned tabled fields). Per saved
// forum page: microseconds and MB/s of the whole, split by phase, gumbo's
// parse of the same bytes and a memchr pass over them as references, and
// the peak heap of one page (times 15, the synchronisations that may run
// at once). Sweeps over
// generated pages grow the number of text strings, the depth of unclosed
// elements and the length of the tag paths. Further: the rows of a real page
// repeated x1 ... x256 (MB/s and peak heap per input byte), each page cold
// (the heap handed back to the system before each page) beside warm, and
// pages shaped to exhaust the recognition (time and peak heap, or refusal).
// A run's page on a new thread against the same thread's later pages, in
// time, in CPU time and in faults on memory fresh from the system; and what
// the process keeps once 15 runs at once of a 1.2 MB and of a 4.5 MB page
// are over and the pool of kept memory went idle, each in a process of its
// own. Every figure, gumbo's included, runs with the program's allocator
// settings ("--allocator=glibc": glibc's own).
//
//   bench/run.sh --benchmark_filter=Recognition   (builds in Release, prints the table at the end)
//   build-bench/bench/bench_recognition_bench     (when already built)
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recognition/extraction/document_items.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/extraction/tabled_coefficient_determination.h"
#include "recognition/extraction/tabled_fields.h"
#include "recognition/html/html_doc.h"
#include "recognition/html/thread_kept.h"
#if __has_include("recognition/html/flat_html_doc.h")
#include "recognition/html/flat_html_doc.h"
#define QM_HAS_FLAT_TREE 1
#endif
#if __has_include("recognition/html/recognition_limits.h")
#include "recognition/html/recognition_limits.h"
#define QM_HAS_REFUSAL 1
#endif
#include "program_allocator.h"
#include "recognition/paths/text_strings_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "store/page_lines.h"
#include "taught_pages.h"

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

using benchpages::LoadPages;
using benchpages::Page;
using benchpages::Teach;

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

// As Whole, with the heap handed back to the system before each page, as
// when pages come seconds apart.
void Cold(benchmark::State& state, const Page* page) {
  std::vector<TDocumentItem> items;
  for (auto _ : state) {
    state.PauseTiming();
    items = {};
    malloc_trim(0);
    state.ResumeTiming();
    TDocumentParsing doc(page->lines);
    doc.ExtractDocumentItems(page->structure, items, nullptr);
    benchmark::DoNotOptimize(items.data());
  }
  SetBytes(state, page->bytes.size());
}

// A synchronisation's page: its lines made from the downloaded bytes and
// recognised. Each run is a thread of its own, so its page is the thread's
// first; `threads` runs at once. Per page, averaged over the runs: seconds,
// and, as a loaded machine stretches the seconds, the thread's CPU time and
// its faults on memory fresh from the system.
struct RunCost {
  double seconds = 0;
  double cpuSeconds = 0;
  double faults = 0;
};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

RunCost PageOfRun(const Page& page) {
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  const double cpuBegin = ThreadCpuSeconds();
  const auto begin = std::chrono::steady_clock::now();
  {
    TDocumentParsing doc(PageLinesFromBytes(page.bytes));
    std::vector<TDocumentItem> items;
    doc.ExtractDocumentItems(page.structure, items, nullptr);
    benchmark::DoNotOptimize(items.data());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double cpuSeconds = ThreadCpuSeconds() - cpuBegin;
  getrusage(RUSAGE_THREAD, &after);
  return {seconds, cpuSeconds, static_cast<double>(after.ru_minflt - before.ru_minflt)};
}

RunCost FirstPagesOfRuns(const Page& page, int threads) {
  std::vector<RunCost> costs(static_cast<size_t>(threads));
  std::atomic<int> ready{0};
  std::vector<std::thread> runs;
  for (int t = 0; t < threads; ++t)
    runs.emplace_back([&, t] {
      // All start together, as runs the scheduler starts at once.
      ++ready;
      while (ready < threads) std::this_thread::yield();
      costs[static_cast<size_t>(t)] = PageOfRun(page);
    });
  for (std::thread& run : runs) run.join();
  RunCost total;
  for (const RunCost& c : costs) {
    total.seconds += c.seconds / threads;
    total.cpuSeconds += c.cpuSeconds / threads;
    total.faults += c.faults / threads;
  }
  return total;
}

// Times an iteration by its page's seconds and keeps the CPU time and faults
// as counters per page.
class RunCosts {
 public:
  explicit RunCosts(benchmark::State& state) : state_(state) {}
  ~RunCosts() {
    const double n = std::max<double>(1, static_cast<double>(state_.iterations()));
    state_.counters["cpu_us"] = cpu_ / n * 1e6;
    state_.counters["faults"] = faults_ / n;
  }
  RunCosts(const RunCosts&) = delete;
  RunCosts& operator=(const RunCosts&) = delete;
  void Add(const RunCost& cost) {
    state_.SetIterationTime(cost.seconds);
    cpu_ += cost.cpuSeconds;
    faults_ += cost.faults;
  }

 private:
  benchmark::State& state_;
  double cpu_ = 0;
  double faults_ = 0;
};

// The same, on one thread page after page.
void WarmRun(benchmark::State& state, const Page* page) {
  RunCosts costs(state);
  for (auto _ : state) costs.Add(PageOfRun(*page));
}

void FirstPage(benchmark::State& state, const Page* page) {
  RunCosts costs(state);
  for (auto _ : state) costs.Add(FirstPagesOfRuns(*page, 1));
}

void FirstPage15(benchmark::State& state, const Page* page) {
  RunCosts costs(state);
  for (auto _ : state) costs.Add(FirstPagesOfRuns(*page, 15));
}

// Leaves nothing in the pool of memory kept from ended threads, as when the
// program sat idle after runs that left more than the reserve: a page of
// one long text fills the pool beyond it, and the pool then goes whole.
void EmptyKeptPool() {
  static const std::vector<std::string>* const longText = new std::vector<std::string>{
      "<html><body><p>" + std::string(kKeptReserveBytes + (1 << 20), 'x') + "</p>"};
  if (qm::PooledKeptBytes() <= kKeptReserveBytes) std::thread([] { TDocumentParsing doc(*longText); }).join();
  const size_t passes = qm::KeptMemoryIdlePasses();
  qm::SetKeptMemoryIdleTime(std::chrono::milliseconds(1));
  while (qm::KeptMemoryIdlePasses() == passes) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  qm::SetKeptMemoryIdleTime(std::chrono::seconds(30));
}

// A new thread's first page with nothing in the pool: the first run after
// the program sat idle.
void FirstPageEmptyPool(benchmark::State& state, const Page* page) {
  RunCosts costs(state);
  for (auto _ : state) {
    EmptyKeptPool();
    costs.Add(FirstPagesOfRuns(*page, 1));
  }
}

// The tree the recognition builds: the flat one where there is one.
void Tree(benchmark::State& state, const Page* page) {
  const std::string text = JoinPageLines(page->lines);
  for (auto _ : state) {
#ifdef QM_HAS_FLAT_TREE
    shparser::FlatHtmlDoc doc(text);
    benchmark::DoNotOptimize(doc.Nodes().data());
#else
    shparser::HtmlDoc doc(text);
    benchmark::DoNotOptimize(doc.Root().children.data());
#endif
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

// The plainest pass over the page's bytes, a reference that any machine
// measures alike: memchr finding every '<'.
void Memchr(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    size_t opens = 0;
    const char* at = page->bytes.data();
    const char* const end = at + page->bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, '<', static_cast<size_t>(end - at))))) {
      ++opens;
      ++at;
    }
    benchmark::DoNotOptimize(opens);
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

// On a thread of its own, so that the buffers a thread keeps from page to
// page are counted as well.
size_t PeakBytesOnThisThread(const Page& page, bool* refused) {
  g_current = g_peak = 0;
  g_counting = true;
#ifdef QM_HAS_REFUSAL
  try {
#endif
    TDocumentParsing doc(page.lines);
    std::vector<TDocumentItem> items;
    doc.ExtractDocumentItems(page.structure, items, nullptr);
#ifdef QM_HAS_REFUSAL
  } catch (const TRecognitionRefused&) {
    if (refused) *refused = true;
  }
#endif
  g_counting = false;
  return g_peak;
}

size_t PeakBytes(const Page& page, bool* refused) {
  size_t peak = 0;
  std::thread([&] { peak = PeakBytesOnThisThread(page, refused); }).join();
  return peak;
}

// The rows of a page: from the first title's row up to the last title's row,
// a row being the title's branch under the nearest element that holds every
// title. Empty when the page has fewer than two titles.
std::pair<size_t, size_t> Rows(const Page& page, std::string* text) {
  TDocumentParsing doc(page.lines);
  std::vector<TDocumentItem> items;
  doc.ExtractDocumentItems(page.structure, items, nullptr);
  *text = doc.PageText;
  if (doc.Titles.size() < 2) return {0, 0};
  const TTagsCollection& first = doc.Titles.front().TagPath;
  const TTagsCollection& last = doc.Titles.back().TagPath;
  TTagsCollection shared;
  if (!GetCommonTagsCollection(first, last, shared) || first.size() <= shared.size() ||
      last.size() <= shared.size())
    return {0, 0};
  return {static_cast<size_t>(first[first.size() - shared.size() - 1].Position),
          static_cast<size_t>(last[last.size() - shared.size() - 1].Position)};
}

// The page with its rows repeated `times` times; the structure taught on
// the page still fits.
Page RepeatedRows(const Page& page, int times) {
  std::string text;
  const auto [begin, end] = Rows(page, &text);
  Page out;
  out.name = page.name + "_x" + std::to_string(times);
  out.structure = page.structure;
  std::string repeated = text.substr(0, begin);
  for (int i = 0; i < times; ++i) repeated.append(text, begin, end - begin);
  repeated.append(text, begin, std::string::npos);
  out.bytes = repeated;
  out.lines = PageLinesFromBytes(repeated);
  return out;
}

// The largest heap in use while one page is recognised whole, and whether
// the recognition refused it.
size_t PeakBytes(const Page& page, bool* refused = nullptr);

// Pages shaped to exhaust the recognition: one run each, timed by the clock,
// with the peak heap.
struct Hostile {
  const char* name;
  Page page;
};

std::vector<Hostile> HostilePages() {
  auto repeated = [](const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
  };
  std::vector<Hostile> pages;
  {
    Page p;
    p.bytes = repeated("<div>x", 10000) + repeated("</div>", 10000);
    pages.push_back({"10,000 nested <div>x", p});
  }
  {
    std::string div = "<div";
    for (int i = 0; i < 20000; ++i) div += " a" + std::to_string(i) + "=v";
    Page p;
    p.bytes = div + ">" + repeated("<p>x</p>", 5000) + "</div>";
    pages.push_back({"20,000 attributes, 5,000 strings", p});
  }
  {
    // div div span span ..., 1,000 deep, around each of 200 strings; the
    // example is the path of the first string.
    std::string open, close;
    for (int k = 0; k < 1000; ++k) {
      const char* name = (k / 2) % 2 ? "span" : "div";
      open += std::string("<") + name + ">";
      close = std::string("</") + name + ">" + close;
    }
    Page p;
    for (int row = 0; row < 200; ++row) p.bytes += open + "s" + std::to_string(row) + close;
    pages.push_back({"200 strings 1,000 deep", p});
  }
  {
    // As many tags, attributes and strings as a page may have, nearly.
    Page p;
    p.bytes = repeated("<b a=1>x</b>", 500000);
    pages.push_back({"500,000 <b a=1>x</b>", p});
  }
  {
    Page p;
    p.bytes = repeated("<li>x", 100000);
    pages.push_back({"100,000 unclosed <li>x", p});
  }
  {
    Page p;
    p.bytes.resize(10 << 20);
    uint64_t state = 88172645463325252ull;
    for (char& c : p.bytes) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      c = static_cast<char>(state);
    }
    pages.push_back({"10 MB of random bytes", p});
  }
  for (Hostile& h : pages) {
    h.page.lines = PageLinesFromBytes(h.page.bytes);
    TTagsCollection example;
    for (int k = 0; k < 1000; ++k) example.push_back({(k / 2) % 2 ? "span" : "div", 0, {}});
    h.page.structure.StandardFields.resize(1);
    h.page.structure.StandardFields[0].ExamplePaths = {example};
  }
  {
    // A structure (from an archive, say) of very many example paths.
    Page p;
    p.bytes = repeated("<b>x</b>", 300000);
    p.lines = PageLinesFromBytes(p.bytes);
    p.structure.StandardFields.resize(1);
    for (int k = 0; k < 3000; ++k)
      p.structure.StandardFields[0].ExamplePaths.push_back({{"b", 0, {{"k", std::to_string(k)}}}});
    pages.push_back({"3,000 example paths, 300,000 strings", p});
  }
  return pages;
}

void PrintHostile() {
  std::printf("\npages shaped to exhaust the recognition: one run each\n");
  std::printf("%-36s %8s %10s %10s %s\n", "page", "KB", "seconds", "peak MB", "result");
  for (const Hostile& h : HostilePages()) {
    bool refused = false;
    const auto start = std::chrono::steady_clock::now();
    const size_t peak = PeakBytes(h.page, &refused);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-36s %8.1f %10.3f %10.1f %s\n", h.name, h.page.bytes.size() / 1e3, seconds, peak / 1e6,
                refused ? "refused" : "recognised");
  }
}

// Keeps each run's time and rate by name while printing as usual.
// Benchmarks timed by hand, or run a fixed number of times, carry that
// after their name.
std::string WithoutSuffix(std::string name) {
  for (const char* suffix : {"/manual_time", "/iterations:"}) {
    const size_t at = name.find(suffix);
    if (at != std::string::npos && at > 0) name.resize(at);
  }
  return name;
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // per iteration
  std::map<std::string, std::map<std::string, double>> counters;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        seconds[WithoutSuffix(run.benchmark_name())] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
        for (const auto& [name, counter] : run.counters)
          counters[name][WithoutSuffix(run.benchmark_name())] = counter.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintTable(const std::vector<Page>& pages, const std::map<std::string, double>& seconds) {
  auto us = [&](const char* kind, const Page& page) {
    const auto it = seconds.find(std::string(kind) + "/" + page.name);
    return it == seconds.end() ? 0.0 : it->second * 1e6;
  };
  std::printf(
      "\nmicroseconds per page; strings = construction - tree; peak = heap of one page on a fresh thread, "
      "x15 = "
      "15 at once\n");
  std::printf("%-28s %6s %8s %7s %7s %7s %7s %7s %7s %8s %6s %8s %8s\n", "page", "KB", "whole", "MB/s",
              "tree", "strings", "ranking", "assembl", "tabled", "gumbo", "g/w", "peak KB", "x15 MB");
  double bytes = 0, whole = 0, gumbo = 0, scan = 0;
  for (const Page& page : pages) {
    const double w = us("Whole", page), g = us("Gumbo", page);
    if (w <= 0) continue;
    scan += us("Memchr", page);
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
  if (whole > 0 && gumbo > 0 && scan > 0)
    std::printf(
        "against references of this run, all pages: whole recognition %.2fx as fast as gumbo's parse, "
        "%.1fx the time of a memchr pass for '<'\n",
        gumbo / whole, whole / scan);

  std::printf(
      "\nwarm and cold (heap handed back before each page); peak heap per input byte on a fresh thread\n"
      "(buffers the thread keeps for its next page counted) and on a thread that recognised pages before\n");
  std::printf("%-28s %9s %9s %9s %9s\n", "page", "warm MB/s", "cold MB/s", "peak B/B", "warm B/B");
  double cold = 0;
  for (const Page& page : pages) {
    const double w = us("Whole", page), c = us("Cold", page);
    if (w <= 0 || c <= 0) continue;
    const double size = static_cast<double>(page.bytes.size());
    std::printf("%-28s %9.1f %9.1f %9.1f %9.1f\n", page.name.c_str(), size / w, size / c,
                static_cast<double>(PeakBytes(page)) / size,
                static_cast<double>(PeakBytesOnThisThread(page, nullptr)) / size);
    cold += c;
  }
  if (whole > 0 && cold > 0) std::printf("%-28s %9.1f %9.1f\n", "overall", bytes / whole, bytes / cold);
}

// What a run's page costs on a thread that recognised none before, alone
// and with 15 runs at once, against the same thread's later pages: `figures`
// by kind and page, in the unit `what` names.
void PrintRuns(const std::vector<Page>& pages, const std::map<std::string, double>& figures,
               const char* what) {
  auto figure = [&](const char* kind, const Page& page) {
    const auto it = figures.find(std::string(kind) + "/" + page.name);
    return it == figures.end() ? -1.0 : it->second;
  };
  std::printf(
      "\na run's page (lines + recognition), %s: warm = a thread's later pages, first = a\n"
      "new thread's first page, x15 = first pages of 15 new threads at once, empty = a new thread's\n"
      "first page with nothing in the pool\n",
      what);
  std::printf("%-28s %9s %9s %9s %9s %11s %11s %11s\n", "page", "warm", "first", "x15", "empty", "warm/first",
              "x15/first", "warm/empty");
  double warm = 0, first = 0, many = 0, empty = 0;
  int rows = 0;
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  for (const Page& page : pages) {
    const double w = figure("WarmRun", page), f = figure("FirstPage", page), m = figure("FirstPage15", page),
                 e = figure("FirstPageEmptyPool", page);
    if (w < 0 || f < 0 || m < 0 || e < 0) continue;
    std::printf("%-28s %9.1f %9.1f %9.1f %9.1f %11.2f %11.2f %11.2f\n", page.name.c_str(), w, f, m, e,
                ratio(w, f), ratio(m, f), ratio(w, e));
    warm += w;
    first += f;
    many += m;
    empty += e;
    ++rows;
  }
  if (rows > 0)
    std::printf("%-28s %9.1f %9.1f %9.1f %9.1f %11.2f %11.2f %11.2f\n", "overall", warm, first, many, empty,
                ratio(warm, first), ratio(many, first), ratio(warm, empty));
}

void PrintScaling(const std::vector<Page>& scaled, const std::map<std::string, double>& seconds) {
  std::printf("\nrows of a real page repeated\n%-36s %9s %9s %9s %9s %9s\n", "page", "KB", "ms", "MB/s",
              "vs x1", "peak B/B");
  double first = 0;
  for (const Page& page : scaled) {
    const auto it = seconds.find("Scaled/" + page.name);
    if (it == seconds.end() || page.bytes.empty()) continue;
    const double size = static_cast<double>(page.bytes.size());
    const double rate = size / it->second / 1e6;
    if (first == 0) first = rate;
    std::printf("%-36s %9.1f %9.2f %9.1f %9.2f %9.1f\n", page.name.c_str(), size / 1e3, it->second * 1e3,
                rate, rate / first, static_cast<double>(PeakBytes(page)) / size);
  }
}

// The process's resident size in bytes.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Memory beyond time: the peak of a 20,000-row page whose structure's title
// path holds a 64 KiB link against the same page with its usual link.
void PrintLongLinkPeak() {
  std::printf("\nmemory\n");
  Page normal = GeneratedTaught(20000, 0, false);
  Page longLink = normal;
  for (TTagsCollection& path : longLink.structure.StandardFields[0].ExamplePaths)
    for (TTagProperties& tag : path)
      for (TTagAttribute& attribute : tag.Attributes)
        if (attribute.Name == "href") attribute.Value += "&pad=" + std::string(64 * 1024, 'x');
  auto itemsOf = [](const Page& page) {
    TDocumentParsing doc(page.lines);
    std::vector<TDocumentItem> found;
    doc.ExtractDocumentItems(page.structure, found, nullptr);
    return found.size();
  };
  // Each on a thread that takes nothing from the pool.
  EmptyKeptPool();
  const double normalPeak = static_cast<double>(PeakBytes(normal, nullptr));
  EmptyKeptPool();
  const double longPeak = static_cast<double>(PeakBytes(longLink, nullptr));
  EmptyKeptPool();
  std::printf(
      "20,000 rows: peak %.1f MB (%zu items), with a 64 KiB link in the title path %.1f MB (%zu items, "
      "%.2fx)\n",
      normalPeak / 1e6, itemsOf(normal), longPeak / 1e6, itemsOf(longLink), longPeak / normalPeak);
}

// The process's size before 15 runs of a page at once, right after them and
// once the pool of kept memory went idle (and was freed, when above the
// reserve). Measured in a process of its own, which holds no more than its
// pages before.
void PrintKeptAfterRuns(const Page& page) {
  // What building the pages left free goes back first: each allocator
  // setting starts from the same process.
  malloc_trim(0);
  const double before = ResidentBytes();
  std::vector<std::thread> runs;
  for (int i = 0; i < 15; ++i)
    runs.emplace_back([&page] {
      TDocumentParsing doc(PageLinesFromBytes(page.bytes));
      std::vector<TDocumentItem> items;
      doc.ExtractDocumentItems(page.structure, items, nullptr);
    });
  for (std::thread& run : runs) run.join();
  const double after = ResidentBytes();
  // The pool's idle time shortened: what it frees then is what it frees
  // after the program's 30 s.
  const size_t passes = qm::KeptMemoryIdlePasses();
  const bool pooled = qm::PooledKeptEntries() > 0;
  qm::SetKeptMemoryIdleTime(std::chrono::milliseconds(1));
  while (pooled && qm::KeptMemoryIdlePasses() == passes)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double freed = ResidentBytes();
  std::printf(
      "15 runs at once of a %.1f MB page: process %.0f MB before, %.0f MB after them, %.0f MB once the "
      "pool went idle (%.2fx before, %.0f MB more)\n",
      static_cast<double>(page.bytes.size()) / 1e6, before / 1e6, after / 1e6, freed / 1e6, freed / before,
      (freed - before) / 1e6);
  std::fflush(stdout);
}

constexpr char kKeptOption[] = "--kept-after-runs-of-mb=";

// Runs this program again for the kept memory after runs of a page of about
// `megabytes`, with the same allocator.
void PrintKeptAfterRunsInAProcessOfItsOwn(double megabytes, bool programAllocator) {
  std::string option = kKeptOption + std::to_string(megabytes);
  std::string glibc = "--allocator=glibc";
  std::string self = "/proc/self/exe";
  std::vector<char*> args{self.data(), option.data()};
  if (!programAllocator) args.push_back(glibc.data());
  args.push_back(nullptr);
  std::fflush(stdout);
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) return;
  int status = 0;
  waitpid(child, &status, 0);
}

// The page's rows repeated as often as brings it nearest `megabytes`.
Page RepeatedRowsOfAbout(const Page& page, double megabytes) {
  const auto off = [&](const Page& p) {
    return std::abs(static_cast<double>(p.bytes.size()) - megabytes * 1e6);
  };
  Page nearest;
  for (int times = 1; times <= 256; times *= 2) {
    Page repeated = RepeatedRows(page, times);
    if (!repeated.bytes.empty() && (nearest.bytes.empty() || off(repeated) < off(nearest)))
      nearest = std::move(repeated);
  }
  return nearest;
}

// The page whose rows take the largest share of it.
const Page* MostRows(const std::vector<Page>& pages) {
  const Page* most = nullptr;
  double share = 0;
  for (const Page& page : pages) {
    std::string text;
    const auto [begin, end] = Rows(page, &text);
    if (!text.empty() && static_cast<double>(end - begin) / static_cast<double>(text.size()) > share) {
      share = static_cast<double>(end - begin) / static_cast<double>(text.size());
      most = &page;
    }
  }
  return most;
}

}  // namespace

int main(int argc, char** argv) {
  const bool programAllocator = benchallocator::SetAllocatorAsTheProgram(argc, argv);
  double keptAfterRunsOf = 0;
  if (argc > 1 && std::strncmp(argv[1], kKeptOption, std::strlen(kKeptOption)) == 0)
    keptAfterRunsOf = std::atof(argv[1] + std::strlen(kKeptOption));
  const std::vector<Page> pages = LoadPages();
  if (pages.empty()) {
    std::fprintf(stderr, "no taught pages in %s\n", QM_SHARED_PAGES_DIR);
    return 1;
  }
  const Page* most = MostRows(pages);
  if (keptAfterRunsOf > 0) {
    if (most) PrintKeptAfterRuns(RepeatedRowsOfAbout(*most, keptAfterRunsOf));
    return 0;
  }
  for (const Page& page : pages) {
    for (auto [kind, function] : {std::pair{"Whole", &Whole},
                                  {"Cold", &Cold},
                                  {"Tree", &Tree},
                                  {"Construction", &Construction},
                                  {"Ranking", &Ranking},
                                  {"Assembly", &Assembly},
                                  {"Tabled", &Tabled},
                                  {"Gumbo", &Gumbo},
                                  {"Memchr", &Memchr}})
      benchmark::RegisterBenchmark((std::string("Recognition") + kind + "/" + page.name).c_str(), function,
                                   &page);
    for (auto [kind, function] :
         {std::pair{"WarmRun", &WarmRun}, {"FirstPage", &FirstPage}, {"FirstPage15", &FirstPage15}})
      benchmark::RegisterBenchmark((std::string("Recognition") + kind + "/" + page.name).c_str(), function,
                                   &page)
          ->UseManualTime();
    // Each page of it first fills the pool and lets it go.
    benchmark::RegisterBenchmark(("RecognitionFirstPageEmptyPool/" + page.name).c_str(), FirstPageEmptyPool,
                                 &page)
        ->UseManualTime()
        ->Iterations(30);
  }
  std::vector<Page> scaled;
  for (int times = 1; most && times <= 256; times *= 2) scaled.push_back(RepeatedRows(*most, times));
  for (const Page& page : scaled)
    if (!page.bytes.empty())
      benchmark::RegisterBenchmark(("RecognitionScaled/" + page.name).c_str(), &Whole, &page)
          ->Unit(benchmark::kMillisecond);
  PrintLongLinkPeak();
  for (const double megabytes : {1.2, 4.5}) PrintKeptAfterRunsInAProcessOfItsOwn(megabytes, programAllocator);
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
  // Names were registered with the "Recognition" prefix; the tables read them without it.
  auto byKindOf = [](const std::map<std::string, double>& named, double scale) {
    std::map<std::string, double> byKind;
    for (const auto& [name, figure] : named)
      if (name.rfind("Recognition", 0) == 0) byKind[name.substr(11)] = figure * scale;
    return byKind;
  };
  const std::map<std::string, double> byKind = byKindOf(reporter.seconds, 1);
  PrintTable(pages, byKind);
  PrintRuns(pages, byKindOf(reporter.seconds, 1e6), "microseconds");
  PrintRuns(pages, byKindOf(reporter.counters["cpu_us"], 1), "CPU microseconds of its thread");
  PrintRuns(pages, byKindOf(reporter.counters["faults"], 1), "faults on memory fresh from the system");
  PrintScaling(scaled, byKind);
  PrintHostile();
  return 0;
}
