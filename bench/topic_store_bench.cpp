// The cost of keeping one file per topic: adding topics as a synchronisation
// does, walking a store reading every topic, and loading a large store for
// display. Figures are topics per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "program_allocator.h"
#include "store/resource_offline.h"
#include "store/topics_input_output.h"

namespace {

namespace fs = std::filesystem;

// Builds the i-th topic from i alone: every seventh (i = 0, 7, 14...) is new and the rest read,
// and its four fields cycle (author over 50, replies over 300, minute digit over 10), so repeated
// runs write identical stores.
TResourceTopic BenchTopic(int i) {
  TResourceTopic t;
  t.Key = "http://forum.example/viewtopic.php?t=" + std::to_string(i) + "|Topic title number " +
          std::to_string(i);
  t.TopicFlags = i % 7 == 0 ? TopicFlagNew : TopicFlagRead;
  t.DocumentItem.URL = "viewtopic.php?t=" + std::to_string(i);
  t.DocumentItem.InfoFieldStrings = {{"Topic title number " + std::to_string(i), "0A1B2C3D"},
                                     {"author" + std::to_string(i % 50), "11223344"},
                                     {std::to_string(i % 300), "55667788"},
                                     {"12.03.2024 18:4" + std::to_string(i % 10), "99AABBCC"}};
  t.FullTopicURL = "http://forum.example/viewtopic.php?t=" + std::to_string(i);
  t.LatestActualization = 45000.5 + i / 1000.0;
  return t;
}

// Removes any earlier contents first, so each timed add starts on an empty folder rather than one
// a previous process left.
std::string FreshResourceFolder(const std::string& name) {
  const std::string folder = qm::PrivateTempFolderPath() + name + "/";
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A store of n topics, made once per process.
std::string FilledStore(int n) {
  const std::string folder = qm::PrivateTempFolderPath() + "filled" + std::to_string(n) + "/";
  // A folder already present is reused without checking its contents; otherwise the n topics are
  // written in order 0 to n-1.
  if (fs::exists(folder)) return folder;
  fs::create_directories(folder);
  TTopicsInputOutput store(folder);
  for (int i = 0; i < n; ++i) store.AddTopic(-1, BenchTopic(i));
  return folder;
}

void BM_AddThousandTopics(benchmark::State& state) {
  constexpr int kTopics = 1000;
  int run = 0;
  for (auto _ : state) {
    // Making the fresh folder is kept out of the timing; each iteration gets its own numbered
    // folder (add0, add1...), so no run adds onto another's topics.
    state.PauseTiming();
    const std::string folder = FreshResourceFolder("add" + std::to_string(run++));
    state.ResumeTiming();
    TTopicsInputOutput store(folder);
    for (int i = 0; i < kTopics; ++i) {
      store.AddTopic(-1, BenchTopic(i));
      if (i % 50 == 49) store.SaveIndex();  // once per page, as a synchronisation does
    }
  }
  // The rate counter divides the topics added over all iterations by the total real time: 3
  // iterations of 1000 topics in 1.5 s read as 2000 topics/s.
  state.counters["topics/s"] =
      benchmark::Counter(double(state.iterations()) * kTopics, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddThousandTopics)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkReadingEveryTopic(benchmark::State& state) {
  constexpr int kTopics = 1000;
  const std::string folder = FilledStore(kTopics);
  for (auto _ : state) {
    // Opening the store is inside the timed loop, so its cost counts toward each walk.
    TTopicsInputOutput store(folder);
    for (std::string k = store.FirstKey(); k != TTopicsInputOutput::EndKey; k = store.NextKey(k)) {
      TResourceTopic t;
      // DoNotOptimize keeps the read's result live, so the compiler cannot drop the call.
      benchmark::DoNotOptimize(store.ReadTopic(k, t));
    }
  }
  state.counters["topics/s"] =
      benchmark::Counter(double(state.iterations()) * kTopics, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkReadingEveryTopic)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResourceOfflineLoad(benchmark::State& state) {
  constexpr int kTopics = 5000;
  const std::string folder = FilledStore(kTopics);
  // The argument is a TResourceOffline mode from the two Arg registrations below, so each mode
  // runs as its own benchmark on the same 5000-topic store.
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TResourceOffline offline(folder);
    offline.Load(mode);
  }
  state.counters["topics/s"] =
      benchmark::Counter(double(state.iterations()) * kTopics, benchmark::Counter::kIsRate);
}
// All downloaded topics, and new-and-changed only: both read every file.
BENCHMARK(BM_ResourceOfflineLoad)
    ->Arg(TResourceOffline::AllDownloaded)
    ->Arg(TResourceOffline::NewAndChangedOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchallocator::Main(argc, argv); }
