// The program's end as the user meets it: the time from the request (a
// SIGTERM, as the desktop's logout sends) to the process's exit, threads and
// all, measured from outside by the parent. Each run starts the program as
// main does in a fresh profile (a child process of this binary), lets it
// come to the moment, asks for the end and waits for the exit:
//   idle     the window shown, nothing under way;
//   storing  15 resources storing a page of 20,000 new topics each, asked
//            once every run has put a share of its page on the disk, or
//            5 s into the runs when the disk is too slow for that;
//   filling  the first window filling its first resource, a store of
//            100,000 topics (written once through the store, then linked
//            into each profile), asked 0.2 s after the window is shown;
//            also the time from the start to the first event the window
//            serves after it was shown;
//   parsing  5 resources synchronising a page of 100,000 rows (13 MB)
//            served from 127.0.0.1 by this program, asked once every run
//            has begun its page's parse (reported its parse stage);
//   recognising  the same pages, asked once every run has begun the
//            recognition of its parsed page (its extraction stage);
//   waiting  15 resources whose downloads a server on 127.0.0.1 holds
//            without a word, asked after 20 s of it; also the process's
//            CPU time over those 20 s (nothing else runs meanwhile, not
//            even this program's own timer).
// Each moment runs on the quiet disk and with every fdatasync and fsync of
// the program delayed 0.3 s (strace's fault injection, on the program
// only), as a busy disk answers. With --old=BINARY (this program built from
// an older tree, see bench/program-end.sh) both builds run alternately in
// the same pass, so the figures compare on one machine at one load. A run
// not ended two minutes after its request is killed and counted as over.
// --only=TEXT runs the cases whose name holds TEXT. The child starts as the
// tree's own main does (the allocator set first, the process ended
// through EndProcess); bench/program-end.sh tells an older tree's child
// what its main did instead.
//
//   build-bench/bench/bench_program_end_bench [--runs=5] [--old=BINARY] [--only=TEXT]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_engine.h"
#include "browser/browser_layer.h"
#include "platform/paths.h"
#include "program_child.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "sync/resource_synchronization.h"
#include "taught_pages.h"
#ifndef QM_BENCH_NO_PROGRAM_ALLOCATOR
#include "recognition/html/thread_kept.h"
#endif
#include "ui/main_window/main_window.h"
#include "ui/single_instance.h"
#include "ui/start_up.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "QM_PROGRAM_END_BENCH_CHILD";
constexpr int kRuns = 15;
constexpr int kRows = 20000;
constexpr int kStoreTopics = 100000;
constexpr int kPages = 5;
constexpr int kPageRows = 100000;
// A run still going this long after its request is killed and counted as
// over; one that never comes to its request, after five times as long.
constexpr int64_t kRunLimitNs = 120000000000;
// The longest the runs store before the end is asked for.
constexpr int64_t kStoringNs = 5000000000;

using qm_bench::MonotonicNs;
using qm_bench::ReadFile;
using qm_bench::WriteFile;

std::string RunID(int r) { return "BIG" + std::to_string(r + 1); }

enum class TMoment { Idle, Storing, Filling, Parsing, Recognising, Waiting };

const char* MomentName(TMoment m) {
  switch (m) {
    case TMoment::Storing:
      return "storing";
    case TMoment::Filling:
      return "filling";
    case TMoment::Parsing:
      return "parsing";
    case TMoment::Recognising:
      return "recognising";
    case TMoment::Waiting:
      return "waiting";
    default:
      return "idle";
  }
}

TMoment MomentOf(const std::string& name) {
  for (TMoment m :
       {TMoment::Storing, TMoment::Filling, TMoment::Parsing, TMoment::Recognising, TMoment::Waiting})
    if (name == MomentName(m)) return m;
  return TMoment::Idle;
}

// A socket listening on a free port of 127.0.0.1.
int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    std::perror("server");
    std::exit(1);
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A plain HTTP/1.0 server on 127.0.0.1, one thread per connection, counting
// the answers sent whole.
class TPageServer {
 public:
  explicit TPageServer(std::string page) : page_(std::move(page)) {
    fd_ = ListenOnLoopback(port_);
    accepting_ = std::thread([this] { Accept(); });
  }
  ~TPageServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    accepting_.join();
  }
  std::string Url(int r) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/forum.html?r=" + std::to_string(r);
  }
  std::atomic<int> Sent{0};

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
    const std::string answer =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page_.size()) +
        "\r\nConnection: close\r\n\r\n" + page_;
    size_t sent = 0;
    while (sent < answer.size()) {
      const ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    if (sent == answer.size()) ++Sent;
    close(c);
  }

  std::string page_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
};

// A server on 127.0.0.1 that takes every connection and never answers,
// holding them until it goes.
class TSilentServer {
 public:
  TSilentServer() {
    fd_ = ListenOnLoopback(port_);
    accepting_ = std::thread([this] {
      for (;;) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        held_.push_back(c);
      }
    });
  }
  ~TSilentServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    accepting_.join();
    for (int c : held_) close(c);
  }
  std::string Url(int r) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/forum.html?r=" + std::to_string(r);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> held_;  // the accepting thread's only
  std::thread accepting_;
};

// A topic list of `rows` rows, ten tags and three strings a row: 100,000
// of them (13 MB) stay within the recognition's limits of a page (a row of
// more tags made the page refused before its parse, so the end met no
// parse and no recognition at all).
std::string TopicListPage(int rows) {
  std::string page = "<html><body><table class=\"list\">\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i), u = std::to_string(i % 97);
    page += "<tr><td class=\"t\"><a href=\"viewtopic.php?t=" + n + "&amp;sid=s1\">Topic " + n +
            "</a></td><td class=\"a\">user" + u + "</td><td class=\"r\">" + std::to_string(i % 13) +
            "</td></tr>\n";
  }
  return page + "</table></body></html>\n";
}

TPageServer* g_server = nullptr;
TSilentServer* g_silent = nullptr;
constexpr int64_t kWaitingNs = 20000000000;

int64_t ProcessCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}
TInformationExtraction g_structure;
std::string g_storeTemplate;  // a resource folder holding the 100,000 topics

bool IndexNamesATopic(const std::string& id) {
  const std::string index = qm::ResourcesFolderPath() + id + "/LocalTopics3/index.xml";
  return ReadFile(index).find("FileName=") != std::string::npos;
}

// ---- the child: the program as main runs it ----

int RunChild(int argc, char** argv, const std::string& report, TMoment moment) {
  const bool storing = moment == TMoment::Storing;
  const bool synchronising = moment == TMoment::Parsing || moment == TMoment::Recognising;
  const bool waiting = moment == TMoment::Waiting;
#ifndef QM_BENCH_NO_PROGRAM_ALLOCATOR
  qm::SetProgramAllocator();
#endif
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!qm_bench::StartLayersAsMainDoes()) return 3;
  // Asks for the end once the program has come to its moment.
  QTimer tick;
  bool started = false, asked = moment == TMoment::Filling;
  int64_t shownAt = 0;
  int64_t storingSince = 0;
  // The runs that have come to the stage the end waits for.
  std::vector<std::string> come;
  const uint8_t awaited = moment == TMoment::Parsing       ? SyncStageParse
                          : moment == TMoment::Recognising ? SyncStageExtract
                                                           : SyncStageDownload;
  const TSynchronizationProgressEvent progress = [&](TAdvSynchronizationProgress p) {
    if (p.Stage == awaited && std::find(come.begin(), come.end(), p.ResourceID) == come.end())
      come.push_back(p.ResourceID);
  };
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (asked || !Form1 || !Form1->Shown()) return;
    if (shownAt == 0) shownAt = MonotonicNs();
    // The first second after the window shows settles the start's own work.
    if (MonotonicNs() - shownAt < 1000000000) return;
    if (synchronising || waiting) {
      const int runs = waiting ? kRuns : kPages;
      if (!started)
        for (int r = 0; r < runs; ++r)
          (new TResourceSynchronization(RunID(r), qm::ResourcesFolderPath(), nullptr, nullptr, progress,
                                        TProxyServerInfo{}))
              ->Resume();
      started = true;
      // A run that failed before the stage never comes: the parent asks
      // after a minute then.
      if (come.size() < static_cast<size_t>(runs)) return;
    }
    if (waiting) {
      // Every run is in its download; the CPU of the next 20 s is the wait's.
      asked = true;
      tick.stop();
      const int64_t cpuAtStart = ProcessCpuNs();
      QTimer::singleShot(static_cast<int>(kWaitingNs / 1000000), [report, cpuAtStart] {
        WriteFile(report + "cpu", std::to_string((ProcessCpuNs() - cpuAtStart) / 1000000));
        WriteFile(report + "requested", std::to_string(MonotonicNs()));
        kill(getpid(), SIGTERM);
      });
      return;
    }
    if (storing && !started) {
      started = true;
      storingSince = MonotonicNs();
      std::vector<TDocumentItem> items(kRows);
      for (int i = 0; i < kRows; ++i) {
        items[i].URL = "viewtopic.php?t=" + std::to_string(i);
        items[i].InfoFieldStrings = {{"Topic " + std::to_string(i), "0A1B2C3D"}};
      }
      for (int r = 0; r < kRuns; ++r)
        (new TResourceSynchronization(RunID(r), qm::ResourcesFolderPath(), items, nullptr, nullptr, nullptr))
            ->Resume();
    }
    // A share of every page saved, or the runs some seconds into their pages
    // (a delayed disk takes minutes for a whole share).
    if (storing && MonotonicNs() - storingSince < kStoringNs) {
      for (int r = 0; r < kRuns; ++r)
        if (!IndexNamesATopic(RunID(r))) return;
    }
    asked = true;
    WriteFile(report + "requested", std::to_string(MonotonicNs()));
    kill(getpid(), SIGTERM);
  });
  tick.start(10);
  // The old window fills on the main thread within its showing, where no
  // timer of it runs: a thread of its own watches for the showing, posts the
  // event whose serving is timed and asks for the end. The flag is read
  // unguarded, as it only ever turns true.
  std::thread watcher;
  if (moment == TMoment::Filling)
    watcher = std::thread([report] {
      while (!Form1 || !Form1->Shown()) usleep(1000);
      QMetaObject::invokeMethod(
          qApp, [report] { WriteFile(report + "first", std::to_string(MonotonicNs())); },
          Qt::QueuedConnection);
      usleep(200000);
      WriteFile(report + "requested", std::to_string(MonotonicNs()));
      kill(getpid(), SIGTERM);
    });
  if (watcher.joinable()) watcher.detach();
  const int rc = RunProgram(StartUpForms());
#ifdef QM_BENCH_OLD_END
  // What main did before the process ended at once after the saving.
  qm::CloseBrowserEngine();
  return rc;
#else
  EndProcess(rc);
#endif
}

// ---- the parent ----

struct TCase {
  const char* Name;
  TMoment Moment;
  bool Delayed;
};

// A fresh profile in `root`: settings without the update check (it would
// reach outside), and for storing the resources the runs store into.
void PrepareProfile(const std::string& root, TMoment moment) {
  qm_bench::StartProfile(root);
  const bool synchronising = moment == TMoment::Parsing || moment == TMoment::Recognising;
  const bool waiting = moment == TMoment::Waiting;
  const int count = moment == TMoment::Storing || waiting ? kRuns
                    : synchronising                       ? kPages
                    : moment == TMoment::Filling          ? 1
                                                          : 0;
  std::vector<std::string> ids;
  for (int r = 0; r < count; ++r) {
    ids.push_back(RunID(r));
    const std::string folder = qm_bench::AddResourceFolder(ids.back());
    if (moment == TMoment::Filling)
      fs::copy(g_storeTemplate + "LocalTopics3", folder + "LocalTopics3",
               fs::copy_options::recursive | fs::copy_options::create_hard_links);
    if (synchronising || waiting) {
      qm::TResourceProperties properties(folder + "Properties.xml");
      qm::SetResourceURLsValue(properties, "BaseURL", waiting ? g_silent->Url(r) : g_server->Url(r));
      WriteResourceStructure(folder + "Resource.sstr2", g_structure);
    }
  }
  qm_bench::WriteResourcesTree(ids);
}

// Milliseconds from the request to the exit; -1 when the run failed. With
// the window filling, `first` gets the milliseconds from the start to the
// first event served after the showing (-1 when none came).
double RunOnce(const std::string& binary, const std::string& root, const TCase& c, double& first) {
  PrepareProfile(root, c.Moment);
  const std::string report = root + "report/";
  const std::string order = report + "\n" + MomentName(c.Moment);
  if (g_server) g_server->Sent = 0;
  first = -1;
  std::vector<std::string> command = {binary};
  // Every fdatasync and fsync of the program delayed, as a busy disk answers.
  if (c.Delayed)
    command.insert(command.begin(),
                   {"strace", "-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=fdatasync,fsync",
                    "-e", "inject=fdatasync:delay_exit=300000", "-e", "inject=fsync:delay_exit=300000"});
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const pid_t pid = qm_bench::StartChild(command, kChildVariable, order);
  int status = 0;
  const int64_t forked = MonotonicNs();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    // The child asks once its runs have come to their stage; a minute
    // without that asks anyway.
    if ((c.Moment == TMoment::Parsing || c.Moment == TMoment::Recognising || c.Moment == TMoment::Waiting) &&
        !fs::exists(report + "requested") && MonotonicNs() - forked > 60000000000 + kWaitingNs) {
      WriteFile(report + "requested", std::to_string(MonotonicNs()));
      kill(pid, SIGTERM);
    }
    const std::string asked = ReadFile(report + "requested");
    const int64_t limit = asked.empty() ? forked + 5 * kRunLimitNs : std::stoll(asked) + kRunLimitNs;
    if (MonotonicNs() > limit) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return qm_bench::kOver;
    }
    usleep(5000);
  }
  const int64_t exitedAt = MonotonicNs();
  const std::string requested = ReadFile(report + "requested");
  const std::string firstAt = ReadFile(report + "first");
  if (!firstAt.empty()) first = static_cast<double>(std::stoll(firstAt) - forked) / 1e6;
  const std::string cpu = ReadFile(report + "cpu");
  if (!cpu.empty()) first = std::stod(cpu);
  if (requested.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(exitedAt - std::stoll(requested)) / 1e6;
}

std::string Figures(const std::vector<double>& ms) { return qm_bench::Figures(ms, kRunLimitNs / 1000000000); }

}  // namespace

int main(int argc, char** argv) {
  if (const char* order = std::getenv(kChildVariable)) {
    const std::string text = order;
    const size_t cut = text.find('\n');
    return RunChild(argc, argv, text.substr(0, cut), MomentOf(text.substr(cut + 1)));
  }
  int runs = 5;
  std::string old, only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(arg.c_str() + 7));
    if (arg.rfind("--old=", 0) == 0) old = fs::absolute(arg.substr(6)).string();
    if (arg.rfind("--only=", 0) == 0) only = arg.substr(7);
  }
  std::vector<std::pair<std::string, std::string>> builds = {
      {"new", fs::read_symlink("/proc/self/exe").string()}};
  if (!old.empty()) builds.insert(builds.begin(), {"old", old});
  char folder[] = "/tmp/qm-end-bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string root = std::string(folder) + "/profile/";
  const TCase cases[] = {
      {"idle, quiet disk", TMoment::Idle, false},
      {"idle, each flush delayed 0.3 s", TMoment::Idle, true},
      {"15 runs storing, quiet disk", TMoment::Storing, false},
      {"15 runs storing, each flush delayed 0.3 s", TMoment::Storing, true},
      {"filling 100,000 topics, quiet disk", TMoment::Filling, false},
      {"filling 100,000 topics, each flush delayed 0.3 s", TMoment::Filling, true},
      {"5 pages of 100,000 rows parsing, quiet disk", TMoment::Parsing, false},
      {"5 pages of 100,000 rows recognising, quiet disk", TMoment::Recognising, false},
      {"5 pages of 100,000 rows recognising, each flush delayed 0.3 s", TMoment::Recognising, true},
      {"15 downloads waiting on a silent server, quiet disk", TMoment::Waiting, false}};
  std::unique_ptr<TPageServer> server;
  std::unique_ptr<TSilentServer> silent;
  for (const TCase& c : cases) {
    if (std::string(c.Name).find(only) == std::string::npos) continue;
    if (c.Moment == TMoment::Filling && g_storeTemplate.empty()) {
      g_storeTemplate = std::string(folder) + "/store/";
      qm_bench::WriteTopicStore(g_storeTemplate, kStoreTopics);
    }
    const bool waiting = c.Moment == TMoment::Waiting;
    if ((c.Moment == TMoment::Parsing || c.Moment == TMoment::Recognising || waiting) && !server) {
      // Taught on a short page of the same rows: the structure holds for any
      // number of them.
      benchpages::Page taught;
      taught.bytes = TopicListPage(200);
      taught.lines = PageLinesFromBytes(taught.bytes);
      if (!benchpages::Teach(taught, "Topic 0", "Topic 1", "user0", "user1")) {
        std::fprintf(stderr, "the topic list was not taught\n");
        fs::remove_all(folder);
        return 1;
      }
      g_structure = taught.structure;
      server = std::make_unique<TPageServer>(TopicListPage(kPageRows));
      g_server = server.get();
    }
    if (waiting && !silent) {
      silent = std::make_unique<TSilentServer>();
      g_silent = silent.get();
    }
    std::vector<std::vector<double>> times(builds.size()), firsts(builds.size());
    // Alternately, so that a change of the machine's load meets both builds.
    for (int run = 0; run < runs; ++run)
      for (size_t b = 0; b < builds.size(); ++b) {
        double first = -1;
        times[b].push_back(RunOnce(builds[b].second, root, c, first));
        firsts[b].push_back(first);
      }
    for (size_t b = 0; b < builds.size(); ++b)
      std::printf("%-62s %-3s  %s\n", c.Name, builds[b].first.c_str(), Figures(times[b]).c_str());
    if (c.Moment == TMoment::Filling)
      for (size_t b = 0; b < builds.size(); ++b)
        std::printf("%-62s %-3s  %s\n", "  its first event after the showing, from the start",
                    builds[b].first.c_str(), Figures(firsts[b]).c_str());
    if (waiting)
      for (size_t b = 0; b < builds.size(); ++b)
        std::printf("%-62s %-3s  %s (CPU)\n", "  the process's CPU time over the 20 s of waiting",
                    builds[b].first.c_str(), Figures(firsts[b]).c_str());
    std::fflush(stdout);
  }
  g_server = nullptr;
  server.reset();
  g_silent = nullptr;
  silent.reset();
  fs::remove_all(folder);
  return 0;
}
