// The whole synchronisation of resources, as the program runs it: pages
// served on 127.0.0.1, downloaded, recognised with a structure taught as the
// wizard teaches it, compared and stored in the real topic store. Runs one
// resource at a time and 15 at once, each pass all new (an empty store) and
// all known (the same page again). Per pass: topics per second and the share
// of each stage (download, recognition, storing, time-stamping) of the runs'
// wall time. Further: one page of N topics (--rows=N, ready items, no
// download) stored all new and all known.
//
// Every pass runs on a quiet disk and again beside a busy one, in the same
// run: beside a writer rewriting 1 GB without flushing (a download, a build,
// a copy) and beside a writer that flushes in a loop. Each load also times a
// run of a known page that brings 2 new topics (median) and, as the
// machine's reference, one flush of a single small file and one flush of the
// whole file system. The summary gives each figure busy against quiet.
//
//   build-bench/bench/bench_sync_bench [--rows=50000] [--quiet-only]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "program_allocator.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/page_lines.h"
#include "store/resource_properties.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "sync/resource_synchronization.h"
#include "taught_pages.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A plain HTTP/1.0 server: one thread per connection and a listen backlog
// wide enough for every synchronisation connecting at once.
class PageServer {
 public:
  explicit PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 128) != 0) {
      std::perror("server");
      std::exit(1);
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accepting_ = std::thread([this] { Accept(); });
  }
  ~PageServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    accepting_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Accept() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::thread([this, c] { Serve(c); }).detach();
    }
  }
  void Serve(int c) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::string path = request.substr(request.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    path = path.substr(0, path.find('?'));
    const auto page = pages_.find(path);
    std::string answer;
    if (page == pages_.end()) {
      answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(page->second.size()) + "\r\nConnection: close\r\n\r\n" + page->second;
    }
    for (size_t sent = 0; sent < answer.size();) {
      const ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(c);
  }

  std::map<std::string, std::string> pages_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
};

std::string g_resources;
std::vector<benchpages::Page> g_pages;
std::unique_ptr<PageServer> g_server;
constexpr int kResources = 15;

std::string ResourceId(int r) { return "BENCH" + std::to_string(r); }

void MakeResources() {
  for (int r = 0; r < kResources; ++r) {
    const benchpages::Page& page = g_pages[static_cast<size_t>(r) % g_pages.size()];
    const std::string folder = g_resources + ResourceId(r) + "/";
    fs::create_directories(folder);
    qm::TResourceProperties properties(folder + "Properties.xml");
    qm::SetGeneralValue(properties, "DisplayName", page.name);
    qm::SetResourceURLsValue(properties, "BaseURL",
                             g_server->Url("/" + page.name + ".html?r=" + std::to_string(r)));
    WriteResourceStructure(folder + "Resource.sstr2", page.structure);
  }
}

// Serves the runs' main-thread calls as the program's event loop does, with
// no added latency: a polling loop that sleeps between rounds would make each
// of a run's calls into the main thread wait for the next round. Returns once
// every run started has delivered its finished event, as the program's
// scheduler starts the next run then; with allEnded, once their threads have
// ended too.
int g_unfinished = 0;
QEventLoop* g_loop = nullptr;

void RunFinished() {
  if (--g_unfinished == 0 && g_loop) g_loop->quit();
}

void WaitForRuns(bool allEnded = false) {
  QEventLoop loop;
  g_loop = &loop;
  if (g_unfinished > 0) loop.exec();
  g_loop = nullptr;
  g_unfinished = 0;
  while (allEnded && qm::RunningThreadCount() > 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  QCoreApplication::processEvents();
}

// Where each run's wall time went, from the progress reports' arrival.
struct StageTimes {
  double Download = 0, Recognition = 0, Storing = 0, Stamping = 0;
  double Topics = 0, Seconds = 0;  // of the whole pass
};

struct RunClock {
  Clock::time_point Start, Parse, LastExtract, Stamp, End;
  int Topics = 0;
  bool Ended = false;
};

// Runs the resources (all at once or one after the other) and serves their
// events; the seconds of the whole.
double RunResources(const std::vector<int>& resources, bool atOnce, StageTimes& stages, int& topics) {
  std::vector<RunClock> clocks(resources.size());
  const auto begin = Clock::now();
  auto startRun = [&](size_t i) {
    RunClock& c = clocks[i];
    c.Start = c.Parse = c.LastExtract = c.Stamp = Clock::now();
    auto* run = new TResourceSynchronization(
        ResourceId(resources[i]), g_resources,
        [&c](TSynchronizationInfo) {
          c.End = Clock::now();
          c.Ended = true;
          RunFinished();
        },
        nullptr,
        [&c](TAdvSynchronizationProgress p) {
          const auto now = Clock::now();
          if (p.Stage == SyncStageParse && p.Value == 0) c.Parse = now;
          if (p.Stage == SyncStageParse || p.Stage == SyncStageExtract) c.LastExtract = now;
          if (p.Stage == SyncStageTimeStamp && p.Value == 0) c.Stamp = now;
        },
        TProxyServerInfo{});
    ++g_unfinished;
    run->Resume();
  };
  auto wait = [&] { WaitForRuns(); };
  if (atOnce) {
    for (size_t i = 0; i < resources.size(); ++i) startRun(i);
    wait();
  } else {
    for (size_t i = 0; i < resources.size(); ++i) {
      startRun(i);
      wait();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  WaitForRuns(true);
  auto s = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  topics = 0;
  for (size_t i = 0; i < resources.size(); ++i) {
    const RunClock& c = clocks[i];
    stages.Download += s(c.Start, c.Parse);
    stages.Recognition += s(c.Parse, c.LastExtract);
    stages.Storing += s(c.LastExtract, c.Stamp);
    stages.Stamping += s(c.Stamp, c.End);
    TTopicsInputOutput store(g_resources + ResourceId(resources[i]) + "/");
    topics += store.Count();
  }
  return seconds;
}

void EmptyStores() {
  for (int r = 0; r < kResources; ++r) fs::remove_all(g_resources + ResourceId(r) + "/LocalTopics3");
}

std::map<std::string, StageTimes> g_stages;

// The load on the disk beside the runs.
enum class Load { Quiet, Buffered, Flushing };
constexpr Load kLoads[] = {Load::Quiet, Load::Buffered, Load::Flushing};

const char* LoadName(Load load) {
  switch (load) {
    case Load::Quiet:
      return "Quiet";
    case Load::Buffered:
      return "BesideBuffered1GB";
    case Load::Flushing:
      return "BesideFsyncLoop";
  }
  return "";
}

// Another program's writing on the disk of the stores, in a folder of the
// benchmark's own: a rewrite of 1 GB that it never flushes, so that 1 GB of
// unwritten data waits in the page cache, or small writes each flushed at
// once. Returns once the load is in full swing; stops and removes its file
// when destroyed.
class BusyWriter {
 public:
  BusyWriter(Load load, const std::string& folder) : path_(folder + "busy-writer") {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::perror(path_.c_str());
      std::exit(1);
    }
    thread_ = std::thread([this, load] { load == Load::Buffered ? Rewrite() : FlushLoop(); });
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return ready_; });
  }
  ~BusyWriter() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }

 private:
  void Ready() {
    const std::lock_guard<std::mutex> hold(lock_);
    ready_ = true;
    changed_.notify_all();
  }
  bool Stopped() {
    const std::lock_guard<std::mutex> hold(lock_);
    return stop_;
  }
  // Rewritten over and over: whatever a flush of the whole file system
  // wrote out is waiting again at once, as beside a copy that never ends.
  void Rewrite() {
    constexpr size_t kChunk = size_t{1} << 20;
    constexpr size_t kTotal = size_t{1} << 30;
    const std::string chunk(kChunk, 'x');
    while (!Stopped()) {
      for (size_t at = 0; at < kTotal && !Stopped(); at += kChunk)
        if (::pwrite(fd_, chunk.data(), kChunk, static_cast<off_t>(at)) != static_cast<ssize_t>(kChunk)) {
          std::perror(path_.c_str());
          std::exit(1);
        }
      Ready();
    }
  }
  void FlushLoop() {
    const std::string block(4096, 'y');
    for (size_t i = 0; !Stopped(); ++i) {
      if (::pwrite(fd_, block.data(), block.size(), static_cast<off_t>(i % 256 * block.size())) < 0 ||
          ::fsync(fd_) != 0) {
        std::perror(path_.c_str());
        std::exit(1);
      }
      if (i == 0) Ready();
    }
  }

  std::string path_;
  int fd_ = -1;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool stop_ = false;
};

std::string g_scratch;  // the busy writers' folder
std::unique_ptr<BusyWriter> g_writer;
Load g_load = Load::Quiet;

// Starts the load a benchmark runs beside, stopping the one before.
void UseLoad(Load load) {
  if (load == g_load) return;
  g_writer.reset();
  g_load = load;
  if (load != Load::Quiet) g_writer = std::make_unique<BusyWriter>(load, g_scratch);
}

// The figures of the summary: topics per second of a pass, milliseconds
// of a run or a flush, by load.
std::map<std::string, std::map<Load, double>> g_figures;

void Pass(benchmark::State& state, const std::string& name, Load load, bool atOnce, bool known) {
  UseLoad(load);
  std::vector<int> all;
  for (int r = 0; r < kResources; ++r) all.push_back(r);
  StageTimes stages;
  double topics = 0;
  for (auto _ : state) {
    EmptyStores();
    int count = 0;
    if (known) RunResources(all, true, *std::make_unique<StageTimes>(), count);
    const double seconds = RunResources(all, atOnce, stages, count);
    state.SetIterationTime(seconds);
    topics += count;
    stages.Topics += count;
    stages.Seconds += seconds;
  }
  state.counters["topics/s"] = benchmark::Counter(topics, benchmark::Counter::kIsRate);
  g_stages[std::string(LoadName(load)) + "/" + name] = stages;
  g_figures[name + " (topics/s)"][load] = stages.Topics / stages.Seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<TDocumentItem> ReadyItems(const std::string& prefix, int count) {
  std::vector<TDocumentItem> items;
  for (int i = 0; i < count; ++i) {
    TDocumentItem item;
    item.URL = "viewtopic.php?t=" + prefix + std::to_string(i);
    item.InfoFieldStrings = {{"Topic " + prefix + std::to_string(i), "T"}, {"user" + std::to_string(i), "A"}};
    items.push_back(item);
  }
  return items;
}

// The everyday run: a known page of 50 topics on which 2 new ones came up.
void KnownPageTwoNew(benchmark::State& state, Load load) {
  UseLoad(load);
  EmptyStores();
  const std::vector<TDocumentItem> known = ReadyItems("known", 50);
  auto run = [](const std::vector<TDocumentItem>& items) {
    const auto begin = Clock::now();
    (new TResourceSynchronization(ResourceId(0), g_resources, items, nullptr, nullptr, nullptr))->Resume();
    WaitForRuns(true);
    return std::chrono::duration<double>(Clock::now() - begin).count();
  };
  run(known);
  std::vector<double> seconds;
  int round = 0;
  for (auto _ : state) {
    std::vector<TDocumentItem> items = ReadyItems("new" + std::to_string(round++) + "-", 2);
    items.insert(items.end(), known.begin(), known.end());
    seconds.push_back(run(items));
    state.SetIterationTime(seconds.back());
  }
  state.counters["median_ms"] = 1000 * Median(seconds);
  g_figures["Known page, 2 new: run (ms, median)"][load] = 1000 * Median(seconds);
}

// The machine's own flush costs under the load, as references: a small file
// written and flushed alone, and the whole file system flushed.
void FlushReference(benchmark::State& state, Load load) {
  UseLoad(load);
  std::vector<double> file, whole;
  const std::string path = g_resources + "flush-reference";
  const std::string bytes(2048, 'z');
  for (auto _ : state) {
    for (int i = 0; i < 9; ++i) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::exit(1);
      auto begin = Clock::now();
      ::fsync(fd);
      file.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
      begin = Clock::now();
      if (i < 3) {
        ::syncfs(fd);
        whole.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
      }
      ::close(fd);
      ::unlink(path.c_str());
    }
    state.SetIterationTime(Median(file));
  }
  state.counters["fsync_ms"] = 1000 * Median(file);
  state.counters["syncfs_ms"] = 1000 * Median(whole);
  g_figures["Reference: fsync of one small file (ms)"][load] = 1000 * Median(file);
  g_figures["Reference: syncfs (ms)"][load] = 1000 * Median(whole);
}

int g_rows = 0;

// One page of many rows given as ready items: the storing alone.
void LargePage(benchmark::State& state, bool known) {
  UseLoad(Load::Quiet);
  std::vector<TDocumentItem> items;
  for (int i = 0; i < g_rows; ++i) {
    TDocumentItem item;
    item.URL = "viewtopic.php?t=" + std::to_string(i);
    item.InfoFieldStrings = {{"Topic number " + std::to_string(i), "T"},
                             {"user" + std::to_string(i % 97), "A"}};
    items.push_back(item);
  }
  double topics = 0;
  for (auto _ : state) {
    EmptyStores();
    auto run = [&] {
      const auto begin = Clock::now();
      (new TResourceSynchronization(ResourceId(0), g_resources, items, nullptr, nullptr, nullptr))->Resume();
      WaitForRuns(true);
      return std::chrono::duration<double>(Clock::now() - begin).count();
    };
    const double first = run();
    state.SetIterationTime(known ? run() : first);
    topics += g_rows;
  }
  state.counters["topics/s"] = benchmark::Counter(topics, benchmark::Counter::kIsRate);
}

void PrintLoads() {
  std::printf("\nFigures by load on the disk (busy against quiet):\n");
  std::printf("%-42s %10s %22s %22s\n", "figure", LoadName(Load::Quiet), LoadName(Load::Buffered),
              LoadName(Load::Flushing));
  for (const auto& [name, byLoad] : g_figures) {
    std::printf("%-42s", name.c_str());
    const auto quiet = byLoad.find(Load::Quiet);
    for (const Load load : kLoads) {
      const auto it = byLoad.find(load);
      if (it == byLoad.end()) {
        std::printf(" %*s", load == Load::Quiet ? 10 : 22, "-");
      } else if (load == Load::Quiet || quiet == byLoad.end() || quiet->second <= 0) {
        std::printf(" %*.2f", load == Load::Quiet ? 10 : 22, it->second);
      } else {
        char cell[64];
        std::snprintf(cell, sizeof cell, "%.2f (%.2fx)", it->second, it->second / quiet->second);
        std::printf(" %22s", cell);
      }
    }
    std::printf("\n");
  }
  for (const Load load : kLoads) {
    const auto one = g_figures.find("Sync/OneAtATime/AllNew (topics/s)");
    const auto many = g_figures.find("Sync/15AtOnce/AllNew (topics/s)");
    if (one == g_figures.end() || many == g_figures.end() || !one->second.count(load) ||
        !many->second.count(load))
      continue;
    std::printf("%s: 15 at once all new = %.2fx one at a time\n", LoadName(load),
                many->second[load] / one->second[load]);
  }
}

void PrintStages() {
  std::printf("\nShare of the runs' wall time by stage (summed over runs):\n");
  std::printf("%-46s %8s %9s %9s %12s %9s %14s\n", "pass", "topics", "topics/s", "download", "recognition",
              "storing", "time-stamping");
  for (const auto& [name, s] : g_stages) {
    const double total = s.Download + s.Recognition + s.Storing + s.Stamping;
    if (total <= 0) continue;
    std::printf("%-46s %8.0f %9.0f %8.1f%% %11.1f%% %8.1f%% %13.1f%%\n", name.c_str(), s.Topics,
                s.Topics / s.Seconds, 100 * s.Download / total, 100 * s.Recognition / total,
                100 * s.Storing / total, 100 * s.Stamping / total);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchallocator::SetAllocatorAsTheProgram(argc, argv);
  std::vector<char*> args;
  bool quietOnly = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0)
      g_rows = std::atoi(argv[i] + 7);
    else if (std::strcmp(argv[i], "--quiet-only") == 0)
      quietOnly = true;
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  // A data folder of the benchmark's own: nothing of the user's is touched.
  std::string root = (fs::temp_directory_path() / "qm-sync-bench.XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("no_proxy", "*", 1);
  QCoreApplication app(count, args.data());
  g_resources = root + "/Resources/";
  g_scratch = root + "/";
  g_pages = benchpages::LoadPages();
  if (g_pages.empty()) {
    std::fprintf(stderr, "no page of %s could be taught\n", QM_SHARED_PAGES_DIR);
    return 1;
  }
  std::map<std::string, std::string> served;
  for (const benchpages::Page& p : g_pages) served["/" + p.name + ".html"] = p.bytes;
  g_server = std::make_unique<PageServer>(served);
  if (!InitDocumentDownloads()) return 1;
  MakeResources();
  {
    // A pass before the measured ones: the first runs of a process pay for
    // its start (threads, memory, the server's first connections).
    StageTimes stages;
    int topics = 0;
    std::vector<int> all;
    for (int r = 0; r < kResources; ++r) all.push_back(r);
    RunResources(all, true, stages, topics);
    EmptyStores();
  }

  for (const Load load : kLoads) {
    if (quietOnly && load != Load::Quiet) continue;
    const std::string prefix = std::string(LoadName(load)) + "/";
    benchmark::RegisterBenchmark((prefix + "FlushReference").c_str(),
                                 [load](benchmark::State& state) { FlushReference(state, load); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const bool known : {false, true})
      for (const bool atOnce : {false, true}) {
        const std::string name =
            std::string("Sync/") + (atOnce ? "15AtOnce" : "OneAtATime") + (known ? "/AllKnown" : "/AllNew");
        benchmark::RegisterBenchmark(
            (prefix + name).c_str(),
            [name, load, atOnce, known](benchmark::State& state) { Pass(state, name, load, atOnce, known); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
      }
    benchmark::RegisterBenchmark((prefix + "KnownPage2New").c_str(),
                                 [load](benchmark::State& state) { KnownPageTwoNew(state, load); })
        ->UseManualTime()
        ->Iterations(15)
        ->Unit(benchmark::kMillisecond);
  }
  if (g_rows > 0)
    for (const bool known : {false, true})
      benchmark::RegisterBenchmark(
          ("LargePage/" + std::to_string(g_rows) + (known ? "/AllKnown" : "/AllNew")).c_str(),
          [known](benchmark::State& state) { LargePage(state, known); })
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_writer.reset();
  PrintLoads();
  PrintStages();
  g_server.reset();
  qm::ShutdownThreads();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
