// The main window beside large topic stores, as the user meets it
// (maximized), measured on the program as main runs it (a child process of
// this binary, in a fresh profile each run):
//   removal  the main thread's longest gap (between the beats of a 1 ms
//            timer) from the removal of a 20,000-topic resource, asked 1 s
//            after the window was shown and its browser view painted a
//            topic page it was given, until its folder is gone from the
//            disk and at least 2 s have passed; also the time until the
//            folder was gone; against the same for an empty resource (what
//            the machine's load alone gives);
//   first    the time from the start to the first event the window serves
//            after it was shown, with one and with two 100,000-topic
//            resources and with one of 400 topics (the first of each is the
//            focused one, whose page fills at the showing).
// A store is written once through the store and then copied (for the
// removal) or hard-linked (for the start) into each profile. With
// --old=BINARY (this program built from an older tree, see
// bench/large-store-window.sh) both builds run alternately, so the figures
// compare at one load; the load average is printed with each row. The
// platform is the environment's (QT_QPA_PLATFORM, DISPLAY).
//
//   build-bench/bench/bench_large_store_window_bench [--runs=5] [--old=BINARY] [--only=TEXT]
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/termination.h"
#include "program_child.h"
#include "store/topics_input_output.h"
#include "ui/main_window/main_window.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "QM_LARGE_STORE_BENCH_CHILD";
constexpr const char* kRemovedID = "REMOVED";
// A run not ended this long after its fork is killed and counted as over.
constexpr int64_t kRunLimitNs = 600000000000;

using qm_bench::MonotonicNs;
using qm_bench::ReadFile;
using qm_bench::WriteFile;

std::string Figures(const std::vector<double>& ms) { return qm_bench::Figures(ms, kRunLimitNs / 1000000000); }

struct TCase {
  const char* Name;
  bool Removal;
  std::vector<int> Stores;  // topics of each resource, in tree order
};

// ---- the child: the program as main runs it ----

// Whether the removed resource's folder, or what was put aside of it, is
// still on the disk.
bool RemovalOnDisk() {
  const std::string resources = qm::ResourcesFolderPath();
  std::error_code ec;
  if (fs::exists(resources + kRemovedID, ec)) return true;
  for (fs::directory_iterator it(resources, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".removed", 0) == 0) return true;
  return false;
}

int RunChild(int argc, char** argv, const std::string& report, bool removal) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!qm_bench::StartLayersAsMainDoes()) return 3;
  const auto end = [] { kill(getpid(), SIGTERM); };
  // The start's first event is timed without it: it watches every event.
  std::unique_ptr<qm_bench::TBrowserViewReady> view;
  if (removal) view = std::make_unique<qm_bench::TBrowserViewReady>();
  // The first window may come after a long walk on the main thread: a thread
  // of its own watches for the showing and posts the event whose serving is
  // timed. The flag is read unguarded, as it only ever turns true.
  if (!removal) {
    std::thread([report, end] {
      while (!Form1 || !Form1->Shown()) usleep(1000);
      QMetaObject::invokeMethod(
          qApp,
          [report, end] {
            WriteFile(report + "first", std::to_string(MonotonicNs()));
            end();
          },
          Qt::QueuedConnection);
    }).detach();
  }
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  int64_t shownAt = 0, removedAt = 0, lastBeat = 0, longest = 0, lastLook = 0, goneAt = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const int64_t now = MonotonicNs();
    if (removedAt == 0) {
      if (!Form1 || !Form1->Shown() || !view->Ready()) return;
      if (shownAt == 0) shownAt = now;
      // The first second after the window shows settles the start's own work.
      if (now - shownAt < 1000000000) return;
      removedAt = lastBeat = lastLook = MonotonicNs();
      if (QTreeWidgetItem* node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, kRemovedID))
        Form1->RemoveResourcesTreeNode(node);
      return;
    }
    longest = std::max(longest, now - lastBeat);
    lastBeat = now;
    if (now - lastLook < 20000000) return;
    lastLook = now;
    if (goneAt == 0 && !RemovalOnDisk()) goneAt = now;
    // The same span for both builds, however soon the folder went.
    if (goneAt == 0 || now - removedAt < 2000000000) return;
    beat.stop();
    WriteFile(report + "gap", std::to_string(longest));
    WriteFile(report + "gone", std::to_string(goneAt - removedAt));
    end();
  });
  if (removal) beat.start(1);
  const int rc = RunProgram(StartUpForms());
  EndProcess(rc);
}

// ---- the parent ----

std::string g_work;  // the bench's folder: profile, report and store templates

std::string StoreTemplate(int topics) {
  const std::string folder = g_work + "store" + std::to_string(topics) + "/";
  if (!fs::exists(folder + "LocalTopics3/index.xml")) qm_bench::WriteTopicStore(folder, topics);
  return folder;
}

// A fresh profile: settings without the update check (it would reach
// outside), the case's resources, and for the removal a small first
// resource (the focused one) before the removed one.
void PrepareProfile(const std::string& root, const TCase& c) {
  qm_bench::StartProfile(root);
  qm_bench::KeepWindowMaximized();
  std::vector<std::pair<std::string, int>> ids;
  if (c.Removal) ids = {{"SMALL", 0}, {kRemovedID, c.Stores[0]}};
  for (size_t r = 0; !c.Removal && r < c.Stores.size(); ++r)
    ids.emplace_back("LARGE" + std::to_string(r + 1), c.Stores[r]);
  std::vector<std::string> order;
  for (const auto& [id, topics] : ids) {
    const std::string folder = qm_bench::AddResourceFolder(id);
    order.push_back(id);
    if (topics > 0)
      fs::copy(StoreTemplate(topics) + "LocalTopics3", folder + "LocalTopics3",
               fs::copy_options::recursive |
                   (c.Removal ? fs::copy_options::none : fs::copy_options::create_hard_links));
  }
  qm_bench::WriteResourcesTree(order);
}

// The case's figure in milliseconds (the removal's longest gap, or the
// first event), and the removal's time until its folder was gone; -1 when
// the run failed.
double RunOnce(const std::string& binary, const std::string& root, const TCase& c, double& gone) {
  PrepareProfile(root, c);
  const std::string report = root + "report/";
  gone = -1;
  const pid_t pid =
      qm_bench::StartChild({binary}, kChildVariable, report + "\n" + (c.Removal ? "removal" : "first"));
  const int64_t forked = MonotonicNs();
  int status = 0;
  if (!qm_bench::WaitForChild(pid, kRunLimitNs, status)) return qm_bench::kOver;
  if (c.Removal) {
    const std::string gap = ReadFile(report + "gap"), until = ReadFile(report + "gone");
    if (gap.empty() || until.empty()) return -1;
    gone = static_cast<double>(std::stoll(until)) / 1e6;
    return static_cast<double>(std::stoll(gap)) / 1e6;
  }
  const std::string first = ReadFile(report + "first");
  return first.empty() ? -1 : static_cast<double>(std::stoll(first) - forked) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* order = std::getenv(kChildVariable)) {
    const std::string text = order;
    const size_t cut = text.find('\n');
    return RunChild(argc, argv, text.substr(0, cut), text.substr(cut + 1) == "removal");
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
  char folder[] = "/tmp/qm-large-store-bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_work = std::string(folder) + "/";
  const std::string root = g_work + "profile/";
  const TCase cases[] = {{"removal of an empty resource: longest gap", true, {0}},
                         {"removal of a 20,000-topic resource: longest gap", true, {20000}},
                         {"first event, one 100,000-topic resource", false, {100000}},
                         {"first event, two 100,000-topic resources", false, {100000, 100000}},
                         {"first event, one 400-topic resource", false, {400}}};
  for (const TCase& c : cases) {
    if (std::string(c.Name).find(only) == std::string::npos) continue;
    std::vector<std::vector<double>> figures(builds.size()), gone(builds.size());
    std::string loads;
    // Alternately, so that a change of the machine's load meets both builds.
    for (int run = 0; run < runs; ++run)
      for (size_t b = 0; b < builds.size(); ++b) {
        double until = -1;
        char load[16];
        std::snprintf(load, sizeof load, "%.2f", qm_bench::LoadAverage());
        loads += (loads.empty() ? "" : " ") + std::string(load);
        figures[b].push_back(RunOnce(builds[b].second, root, c, until));
        gone[b].push_back(until);
      }
    for (size_t b = 0; b < builds.size(); ++b)
      std::printf("%-52s %-3s  %s\n", c.Name, builds[b].first.c_str(), Figures(figures[b]).c_str());
    if (c.Removal)
      for (size_t b = 0; b < builds.size(); ++b)
        std::printf("%-52s %-3s  %s\n", "  its folder gone from the disk, from the request",
                    builds[b].first.c_str(), Figures(gone[b]).c_str());
    std::printf("  load average (1 min) before each run: %s\n", loads.c_str());
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
