// Tag-path similarity on real pages: it runs once for every text string
// against every example path of every field, at every synchronisation.
// Example paths are learned from each page's own topic titles as the wizard
// learns them: two neighbouring title strings generalised into one path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "program_allocator.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/paths/tag_path_similarity.h"
#include "store/page_lines.h"

namespace {

struct TPage {
  std::unique_ptr<TDocumentParsing> document;
  TTagsCollection example;
};

// The titles of a topic list are taken to be the link strings with the most
// text under one shape of path (titles outweigh authors and page numbers).
bool LearnTitlePath(TDocumentParsing& document, TTagsCollection& example) {
  std::map<std::string, std::vector<const TTextStringFromDocument*>> groups;
  std::string link;
  for (const TTextStringFromDocument& s : document.TextStrings) {
    if (!GetTagsCollectionLink(s.TagPath, link)) continue;
    std::string shape;
    for (const TTagProperties& tag : s.TagPath) shape += qm::AsciiLower(tag.TagName) + "/";
    groups[shape].push_back(&s);
  }
  const std::vector<const TTextStringFromDocument*>* best = nullptr;
  size_t bestWeight = 0;
  for (const auto& [shape, members] : groups) {
    size_t weight = 0;
    for (const TTextStringFromDocument* s : members) weight += s->Text.size();
    if (members.size() >= 2 && weight > bestWeight) best = &members, bestWeight = weight;
  }
  if (!best) return false;
  // Neighbours from the middle of the series, away from navigation links.
  const size_t middle = (best->size() - 1) / 2;
  document.GeneralizeTagPaths((*best)[middle]->TagPath, (*best)[middle + 1]->TagPath, example);
  return true;
}

void BM_CompareTagsCollections(benchmark::State& state, TPage* page) {
  const std::vector<TTextStringFromDocument>& strings = page->document->TextStrings;
  for (auto _ : state)
    for (const TTextStringFromDocument& s : strings)
      benchmark::DoNotOptimize(CompareTagsCollections(page->example, s.TagPath));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * strings.size()));
}

// The ranking inside the document, with the page's tag names interned once.
void BM_RetrieveByExamplePath(benchmark::State& state, TPage* page) {
  TDocumentParsing& document = *page->document;
  RetrievedStringsVector series;
  for (auto _ : state) {
    document.ProcessedPaths = 0;
    document.TotalPaths = 1;
    document.RetrieveByExamplePath(page->example, series, TDocumentParsing::kTitleMode, 0,
                                   document.TextStrings.size());
    benchmark::DoNotOptimize(series.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * document.TextStrings.size()));
  state.counters["series"] = static_cast<double>(series.size());
}

std::vector<std::unique_ptr<TPage>>& Pages() {
  static std::vector<std::unique_ptr<TPage>> pages;
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  benchallocator::SetAllocatorAsTheProgram(argc, argv);
  const std::filesystem::path folder(QM_SHARED_PAGES_DIR);
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) std::fprintf(stderr, "no shared pages in %s\n", folder.c_str());

  for (const std::filesystem::path& file : files) {
    const auto lines = LoadPageLines(file.string());
    if (!lines) continue;
    auto page = std::make_unique<TPage>();
    page->document = std::make_unique<TDocumentParsing>(*lines);
    if (!LearnTitlePath(*page->document, page->example)) continue;
    const std::string name = file.stem().string();
    benchmark::RegisterBenchmark(("CompareTagsCollections/" + name).c_str(), BM_CompareTagsCollections,
                                 page.get());
    benchmark::RegisterBenchmark(("RetrieveByExamplePath/" + name).c_str(), BM_RetrieveByExamplePath,
                                 page.get());
    Pages().push_back(std::move(page));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
