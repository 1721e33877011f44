// The program's end as the user meets it: the time from the request (a
// SIGTERM, as the desktop's logout sends) to the process's exit, threads and
// all, measured from outside by the parent. Each run starts the program as
// main does in a fresh profile (a child process of this binary), lets it
// come to the moment, asks for the end and waits for the exit:
//   idle     the window shown, nothing under way;
//   storing  15 resources storing a page of 20,000 new topics each, asked
//            once every run has put a share of its page on the disk, or
//            5 s into the runs when the disk is too slow for that.
// Each moment runs on the quiet disk and with every fdatasync and fsync of
// the program delayed 0.3 s (strace's fault injection, on the program
// only), as a busy disk answers. With --old=BINARY (this program built from
// an older tree, see bench/program-end.sh) both builds run alternately in
// the same pass, so the figures compare on one machine at one load. A run
// not ended two minutes after its request is killed and counted as over.
//
//   build-bench/bench/bench_program_end_bench [--runs=5] [--old=BINARY]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_engine.h"
#include "browser/browser_layer.h"
#include "platform/paths.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "sync/get_document_from_url.h"
#include "sync/resource_synchronization.h"
#include "ui/main_window/main_window.h"
#include "ui/single_instance.h"
#include "ui/start_up.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "QM_PROGRAM_END_BENCH_CHILD";
constexpr int kRuns = 15;
constexpr int kRows = 20000;
// A run still going this long after its request is killed and counted as
// over; one that never comes to its request, after five times as long.
constexpr int64_t kRunLimitNs = 120000000000;
// The longest the runs store before the end is asked for.
constexpr int64_t kStoringNs = 5000000000;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string RunID(int r) { return "BIG" + std::to_string(r + 1); }

bool IndexNamesATopic(const std::string& id) {
  const std::string index = qm::ResourcesFolderPath() + id + "/LocalTopics3/index.xml";
  return ReadFile(index).find("FileName=") != std::string::npos;
}

// ---- the child: the program as main runs it ----

int RunChild(int argc, char** argv, const std::string& report, bool storing) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!StartAsTheDataFoldersProgram()) return 3;
  InitDocumentDownloads();
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();
  // Asks for the end once the program has come to its moment.
  QTimer tick;
  bool started = false, asked = false;
  int64_t shownAt = 0;
  int64_t storingSince = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (asked || !Form1 || !Form1->Shown()) return;
    if (shownAt == 0) shownAt = MonotonicNs();
    // The first second after the window shows settles the start's own work.
    if (MonotonicNs() - shownAt < 1000000000) return;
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
  bool Storing;
  bool Delayed;
};

// A fresh profile in `root`: settings without the update check (it would
// reach outside), and for storing the resources the runs store into.
void PrepareProfile(const std::string& root, bool storing) {
  fs::remove_all(root);
  for (const char* d : {"config", "data", "tmp", "report"}) fs::create_directories(root + d);
  setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
  setenv("TMPDIR", (root + "tmp").c_str(), 1);
  WriteBoolSetting("CheckForUpdates", false);
  const std::string resources = qm::ResourcesFolderPath();
  fs::create_directories(resources);
  std::string nodes = "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">";
  if (storing)
    for (int r = 0; r < kRuns; ++r) {
      fs::create_directories(resources + RunID(r));
      qm::TResourceProperties properties(resources + RunID(r) + "/Properties.xml");
      qm::SetGeneralValue(properties, "DisplayName", "Forum " + RunID(r));
      nodes +=
          "<Item ID=\"" + RunID(r) + "\" VirtualNodeDataKind=\"1\" DisplayName=\"Forum " + RunID(r) + "\"/>";
    }
  WriteFile(resources + "nodes.xml", nodes + "</Item>");
  // As the program leaves it, so that the end has no tree to write anew.
  qm::TResourcesTree tree(resources);
  tree.SetCollapsed("ROOT", false);
  tree.Save();
}

// Milliseconds from the request to the exit; -1 when the run failed.
double RunOnce(const std::string& binary, const std::string& root, const TCase& c) {
  PrepareProfile(root, c.Storing);
  const std::string report = root + "report/";
  const std::string order = report + "\n" + (c.Storing ? "storing" : "idle");
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, so that a run over the limit goes with its tracer.
    setpgid(0, 0);
    setenv(kChildVariable, order.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    const int quiet = ::open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    if (c.Delayed) {
      execlp("strace", "strace", "-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e",
             "trace=fdatasync,fsync", "-e", "inject=fdatasync:delay_exit=300000", "-e",
             "inject=fsync:delay_exit=300000", binary.c_str(), static_cast<char*>(nullptr));
    } else {
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  int status = 0;
  const int64_t forked = MonotonicNs();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const std::string asked = ReadFile(report + "requested");
    const int64_t limit = asked.empty() ? forked + 5 * kRunLimitNs : std::stoll(asked) + kRunLimitNs;
    if (MonotonicNs() > limit) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    usleep(5000);
  }
  const int64_t exitedAt = MonotonicNs();
  const std::string requested = ReadFile(report + "requested");
  if (requested.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(exitedAt - std::stoll(requested)) / 1e6;
}

std::string Figures(std::vector<double> ms) {
  char line[96];
  const size_t failed = static_cast<size_t>(std::count(ms.begin(), ms.end(), -1.0));
  const size_t over = static_cast<size_t>(std::count(ms.begin(), ms.end(), -2.0));
  ms.erase(std::remove_if(ms.begin(), ms.end(), [](double m) { return m < 0; }), ms.end());
  const std::string overText =
      over > 0 ? "  (" + std::to_string(over) + " over " + std::to_string(kRunLimitNs / 1000000000) + " s)"
               : "";
  if (ms.empty()) return (failed > 0 ? "all runs failed" : "all runs") + overText;
  std::sort(ms.begin(), ms.end());
  std::snprintf(line, sizeof line, "median %7.0f ms  min %7.0f  max %7.0f", ms[ms.size() / 2], ms.front(),
                ms.back());
  std::string out = line;
  if (failed > 0) out += "  (" + std::to_string(failed) + " failed)";
  out += overText;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* order = std::getenv(kChildVariable)) {
    const std::string text = order;
    const size_t cut = text.find('\n');
    return RunChild(argc, argv, text.substr(0, cut), text.substr(cut + 1) == "storing");
  }
  int runs = 5;
  std::string old;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(arg.c_str() + 7));
    if (arg.rfind("--old=", 0) == 0) old = fs::absolute(arg.substr(6)).string();
  }
  std::vector<std::pair<std::string, std::string>> builds = {
      {"new", fs::read_symlink("/proc/self/exe").string()}};
  if (!old.empty()) builds.insert(builds.begin(), {"old", old});
  char folder[] = "/tmp/qm-end-bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string root = std::string(folder) + "/";
  const TCase cases[] = {{"idle, quiet disk", false, false},
                         {"idle, each flush delayed 0.3 s", false, true},
                         {"15 runs storing, quiet disk", true, false},
                         {"15 runs storing, each flush delayed 0.3 s", true, true}};
  for (const TCase& c : cases) {
    std::vector<std::vector<double>> times(builds.size());
    // Alternately, so that a change of the machine's load meets both builds.
    for (int run = 0; run < runs; ++run)
      for (size_t b = 0; b < builds.size(); ++b) times[b].push_back(RunOnce(builds[b].second, root, c));
    for (size_t b = 0; b < builds.size(); ++b)
      std::printf("%-42s %-3s  %s\n", c.Name, builds[b].first.c_str(), Figures(times[b]).c_str());
    std::fflush(stdout);
  }
  fs::remove_all(root);
  return 0;
}
