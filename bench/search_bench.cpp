// The search over stored topics: the whole search of 50 resources of 2,000
// topics each (counting pass, reading, converting, matching) for a word in
// one topic of a hundred, ignoring case; and the matching alone over texts
// already converted. Figures are topics per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "program_allocator.h"
#include "recognition/charset/proper_charset.h"
#include "store/resource_properties.h"
#include "store/topics_input_output.h"
#include "ui/search/search_matching.h"

namespace {

namespace fs = std::filesystem;

// With 2,000 topics in each of 50 resources, the stores hold 100,000 topics, and the search should
// find 1,000 of them.
constexpr int kResources = 50;
constexpr int kTopicsPerResource = 2000;

// A 60-character title; one topic of a hundred holds the word.
std::string Title(int i) {
  // Only indices divisible by 100 (0, 100, 200, …) get " with Needle", so exactly one topic in a
  // hundred matches; resize then pads the title with dots, or cuts it, to 60 characters.
  std::string title = "Topic title number " + std::to_string(i) + (i % 100 == 0 ? " with Needle" : " plain");
  title.resize(60, '.');
  return title;
}

TResourceTopic BenchTopic(int i) {
  TResourceTopic t;
  t.Key = "http://forum.example/viewtopic.php?t=" + std::to_string(i);
  t.TopicFlags = i % 7 == 0 ? TopicFlagNew : TopicFlagRead;
  t.DocumentItem.URL = "viewtopic.php?t=" + std::to_string(i);
  t.DocumentItem.InfoFieldStrings = {{Title(i), "0A1B2C3D"},
                                     {"author" + std::to_string(i % 50), "11223344"},
                                     {"12.03.2024 18:4" + std::to_string(i % 10), "99AABBCC"}};
  t.FullTopicURL = "http://forum.example/viewtopic.php?t=" + std::to_string(i);
  return t;
}

// The data folder, made once per process.
const std::vector<std::string>& ResourceFolders() {
  // The static local runs the lambda only on the first call, so every benchmark shares one set of
  // folders written once.
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> made;
    for (int r = 0; r < kResources; ++r) {
      const std::string folder = qm::PrivateTempFolderPath() + "search/RES" + std::to_string(r) + "/";
      fs::create_directories(folder);
      {
        qm::TResourceProperties properties(folder + "Properties.xml");
        // Charset "1" is the same charset that BM_MatchingAlone builds with TProperCharset(1).
        qm::SetGeneralValue(properties, "Charset", "1");
      }
      TTopicsInputOutput store(folder);
      // The global index r * 2000 + i keeps keys unique across resources; for example, r = 3 and i
      // = 5 give topic 6005.
      for (int i = 0; i < kTopicsPerResource; ++i) store.AddTopic(-1, BenchTopic(r * kTopicsPerResource + i));
      made.push_back(folder);
    }
    return made;
  }();
  return folders;
}

void BM_WholeSearch(benchmark::State& state) {
  const std::vector<std::string>& folders = ResourceFolders();
  TSearchOptions options;
  options.Pattern = "NEEDLE";
  options.URL = true;
  int64_t topics = 0;
  for (auto _ : state) {
    int total = 0;
    // Each pass counts all 100,000 topics, and that total feeds SetItemsProcessed.
    for (const std::string& folder : folders) total += CountResourceTopics(folder);
    int hits = 0;
    for (const std::string& folder : folders)
      SearchResourceTopics(folder, options, [&](const TResourceTopic&, const TSearchHit* hit) {
        hits += hit != nullptr;
        return true;
      });
    benchmark::DoNotOptimize(hits);
    topics += total;
    // 50 * 2000 / 100 = 1000 expected hits; any other count marks the run as failed.
    if (hits != kResources * kTopicsPerResource / 100) state.SkipWithError("wrong number of matches");
  }
  state.SetItemsProcessed(topics);
}
BENCHMARK(BM_WholeSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MatchingAlone(benchmark::State& state) {
  const TProperCharset charset(1);
  std::vector<std::string> texts;
  for (int i = 0; i < kResources * kTopicsPerResource; ++i) {
    const TResourceTopic t = BenchTopic(i);
    // Conversion happens here, outside the timed loop, giving four texts per topic: three info
    // fields plus the full URL.
    for (const auto& field : t.DocumentItem.InfoFieldStrings) texts.push_back(charset.Convert(field.Text));
    texts.push_back(charset.Convert(t.FullTopicURL));
  }
  TMatchList matches;
  for (auto _ : state) {
    int hits = 0;
    for (const std::string& text : texts) hits += FindTextMatches(text, "NEEDLE", matches, false, false);
    benchmark::DoNotOptimize(hits);
  }
  // Items are counted per topic, not per text, so the figure matches BM_WholeSearch even though
  // four texts are matched per topic.
  state.SetItemsProcessed(state.iterations() * kResources * kTopicsPerResource);
}
BENCHMARK(BM_MatchingAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchallocator::Main(argc, argv); }
