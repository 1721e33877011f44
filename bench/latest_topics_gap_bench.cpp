// The Latest Topics page filling as the user meets it: the program started
// as main does in a fresh profile (a child process of this binary), its
// window shown maximized with its first resource's page (and so the browser
// engine's view) in it; one second after the window and that page settled
// and the view painted a topic page it was given, the page "Latest Topics"
// is shown, which fills the list with every topic of the past hour (spread
// over 4 resources). Figures per run:
//   filled   from the showing of the page to the list holding every row,
//            the fill's threads ended;
//   gap      the longest time the main thread served no timer (one of 1 ms
//            runs throughout) from the showing of the page to the filled
//            list;
//   end      with --end, a SIGTERM 0.2 s into a fill of the largest list,
//            timed by the parent from the request to the process's exit.
// Two further moments, each instead of the fill, over a small first
// resource (the focused one) and a second of 20,000 topics of the past hour:
//   --removal  the list filled with both, the second resource removed (the
//            tree's command without its confirmation) one second later: the
//            main thread's longest gap from the request until its rows are
//            gone, its folder is gone from the disk and 2 s have passed,
//            and the time until its rows were gone;
//   --cancel   "Cancel" pressed 0.1 s into the read of the second resource
//            (its first resource read, the bar at 35): the time from the
//            press to the fill's end, and the share of runs whose press came
//            before the read was over (the bar below 70).
// Meant for a real X display (the platform's own, as the user has it); the
// offscreen platform paints for free. With --old=BINARY (this program built
// from an older tree, see bench/latest-topics-gap.sh) both builds run
// alternately in the same pass.
//
//   build-bench/bench/bench_latest_topics_gap_bench [--runs=3] [--old=BINARY] [--rows=300,2000,20000] [--end]
//   build-bench/bench/bench_latest_topics_gap_bench [--runs=3] [--old=BINARY] --removal --cancel
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/termination.h"
#include "program_child.h"
#include "store/topics_input_output.h"
#include "sync/latest_topics_contents.h"
#include "sync/latest_topics_list.h"
#include "ui/main_window/main_window.h"
#include "ui/views/resources_tree_views.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "QM_LATEST_GAP_BENCH_CHILD";
constexpr int kResources = 4;
// The removal's and the cancel's resources: the focused one, then the large.
constexpr int kSmallTopics = 2;
constexpr int kLargeTopics = 20000;
constexpr int64_t kSecondNs = 1000000000;
// A run not done this long after its start is killed and counted as over.
constexpr int64_t kRunLimitNs = 300000000000;

using qm_bench::Figures;
using qm_bench::LoadAverage;
using qm_bench::MonotonicNs;
using qm_bench::ReadFile;
using qm_bench::WriteFile;

std::string ResourceID(int r) { return "RES" + std::to_string(r + 1); }

// Whether the window still fills a topic list; an older tree that fills
// within the showing has no such state.
template <class Window>
auto TopicListFilling(Window* window, int) -> decltype(window->TopicListFilling()) {
  return window->TopicListFilling();
}
template <class Window>
bool TopicListFilling(Window*, long) {
  return false;
}

// ---- the child: the program as main runs it ----

int RunChild(int argc, char** argv, const std::string& report, int rows, bool end) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!qm_bench::StartLayersAsMainDoes()) return 3;
  qm_bench::TBrowserViewReady view;
  int64_t settledAt = 0, requestedAt = 0, lastTick = 0, longestGap = 0;
  bool done = false;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int64_t now = MonotonicNs();
    if (done || !Form1 || !Form1->Shown() || !view.Ready() || TopicListFilling(Form1, 0)) return;
    if (settledAt == 0) settledAt = now;
    if (requestedAt == 0) {
      if (now - settledAt < 1000000000) return;
      requestedAt = lastTick = now;
      Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
      if (end) {
        QTimer::singleShot(200, [report] {
          WriteFile(report + "requested", std::to_string(MonotonicNs()));
          kill(getpid(), SIGTERM);
        });
      }
      return;
    }
    longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
    if (end || !LatestTopicsIdleEvent.IsSet() || Form1->ListView1->topLevelItemCount() != rows) return;
    done = true;
    WriteFile(report + "figures", std::to_string(now - requestedAt) + " " + std::to_string(longestGap));
    kill(getpid(), SIGTERM);
  });
  tick.start(1);
  EndProcess(RunProgram(StartUpForms()));
}

// The removal's and the cancel's start: the page shown once the window
// settled; true from then on.
bool LatestTopicsShownAfterSettling(int64_t now, int64_t& settledAt) {
  if (!Form1 || !Form1->Shown() || TopicListFilling(Form1, 0)) return false;
  if (settledAt == 0) settledAt = now;
  if (now - settledAt < kSecondNs) return false;
  if (Form1->AdvOfficePager2->currentWidget() != Form1->AdvOfficePage2)
    Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
  return true;
}

bool RemovedFolderOnDisk() {
  const std::string resources = qm::ResourcesFolderPath();
  std::error_code ec;
  if (fs::exists(resources + ResourceID(1), ec)) return true;
  for (fs::directory_iterator it(resources, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".removed", 0) == 0) return true;
  return false;
}

int RunRemovalChild(int argc, char** argv, const std::string& report) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!qm_bench::StartLayersAsMainDoes()) return 3;
  int64_t settledAt = 0, filledAt = 0, requestedAt = 0, lastTick = 0, longest = 0, rowsGoneAt = 0, goneAt = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int64_t now = MonotonicNs();
    if (requestedAt == 0) {
      if (!LatestTopicsShownAfterSettling(now, settledAt)) return;
      if (!LatestTopicsIdleEvent.IsSet() ||
          Form1->ListView1->topLevelItemCount() != kSmallTopics + kLargeTopics)
        return;
      if (filledAt == 0) filledAt = now;
      if (now - filledAt < kSecondNs) return;
      requestedAt = lastTick = now;
      // The command serves events while it waits: the beats go on inside it.
      if (QTreeWidgetItem* node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, ResourceID(1)))
        Form1->RemoveResourcesTreeNode(node);
      return;
    }
    longest = std::max(longest, now - lastTick);
    lastTick = now;
    if (rowsGoneAt == 0 && Form1->ListView1->topLevelItemCount() == kSmallTopics) rowsGoneAt = now;
    if (goneAt == 0 && !RemovedFolderOnDisk()) goneAt = now;
    if (rowsGoneAt == 0 || goneAt == 0 || now - requestedAt < 2 * kSecondNs) return;
    tick.stop();
    WriteFile(report + "figures", std::to_string(longest) + " " + std::to_string(rowsGoneAt - requestedAt));
    kill(getpid(), SIGTERM);
  });
  tick.start(1);
  EndProcess(RunProgram(StartUpForms()));
}

int RunCancelChild(int argc, char** argv, const std::string& report) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!qm_bench::StartLayersAsMainDoes()) return 3;
  int64_t settledAt = 0, largeReadAt = 0, pressedAt = 0;
  int barAtPress = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int64_t now = MonotonicNs();
    if (pressedAt == 0) {
      if (!LatestTopicsShownAfterSettling(now, settledAt)) return;
      // The first resource read: the fill reads the large one now.
      if (largeReadAt == 0 && Form1->ProgressBar2->value() >= 35) largeReadAt = now;
      if (largeReadAt == 0 || now - largeReadAt < kSecondNs / 10) return;
      barAtPress = Form1->ProgressBar2->value();
      pressedAt = now;
      Form1->ToolButton15->trigger();
      return;
    }
    if (!LatestTopicsIdleEvent.IsSet() || Form1->ProgressBar2->isVisible()) return;
    tick.stop();
    WriteFile(report + "figures", std::to_string(now - pressedAt) + " " + std::to_string(barAtPress));
    kill(getpid(), SIGTERM);
  });
  tick.start(1);
  EndProcess(RunProgram(StartUpForms()));
}

// ---- the parent ----

// The i-th topic of the past hour: newest first over all resources, for
// hours.
TResourceTopic HourTopic(int i, TDateTime now) {
  TResourceTopic topic;
  topic.DocumentItem.URL = "viewtopic.php?t=" + std::to_string(i);
  topic.DocumentItem.InfoFieldStrings = {
      {"Topic " + std::to_string(i), "0A1B2C3D"}, {"user" + std::to_string(i % 97), "1A"}, {"7", "2B"}};
  topic.FullTopicURL = "http://forum.example/viewtopic.php?t=" + std::to_string(i);
  topic.Key = topic.FullTopicURL + "|Topic " + std::to_string(i);
  topic.TopicFlags = i % 7 == 0 ? TopicFlagNew : TopicFlagRead;
  topic.LatestActualization = now - (1 + i * 0.0005) / (24.0 * 60);
  return topic;
}

// The topics of the past hour, `rows` of them over the resources, written
// once; every profile links them.
void MakeStores(const std::string& root, int rows) {
  for (int r = 0; r < kResources; ++r) {
    const std::string folder = root + ResourceID(r) + "/";
    fs::create_directories(folder);
    TTopicsInputOutput store(folder);
    store.DeferWrites();
    const TDateTime now = qm::LatestTopicsNow();
    for (int i = r; i < rows; i += kResources) store.AddTopic(-1, HourTopic(i, now));
    store.SaveIndex();
  }
}

void PrepareProfile(const std::string& root, const std::string& stores) {
  qm_bench::StartProfile(root);
  qm_bench::KeepWindowMaximized();
  std::vector<std::string> ids;
  for (int r = 0; r < kResources; ++r) {
    ids.push_back(ResourceID(r));
    fs::copy(stores + ids.back() + "/LocalTopics3", qm_bench::AddResourceFolder(ids.back()) + "LocalTopics3",
             fs::copy_options::recursive | fs::copy_options::create_hard_links);
  }
  qm_bench::WriteResourcesTree(ids);
}

// The removal's and the cancel's stores: a small resource, then a large
// one, written once.
void MakeSmallAndLargeStores(const std::string& root) {
  const TDateTime now = qm::LatestTopicsNow();
  const int topics[] = {kSmallTopics, kLargeTopics};
  int i = 0;
  for (int r = 0; r < 2; ++r) {
    const std::string folder = root + ResourceID(r) + "/";
    fs::create_directories(folder);
    TTopicsInputOutput store(folder);
    store.DeferWrites();
    for (int k = 0; k < topics[r]; ++k) store.AddTopic(-1, HourTopic(i++, now));
    store.SaveIndex();
  }
}

void PrepareSmallAndLargeProfile(const std::string& root, const std::string& stores) {
  qm_bench::StartProfile(root);
  const std::vector<std::string> ids = {ResourceID(0), ResourceID(1)};
  for (const std::string& id : ids)
    fs::copy(stores + id + "/LocalTopics3", qm_bench::AddResourceFolder(id) + "LocalTopics3",
             fs::copy_options::recursive | fs::copy_options::create_hard_links);
  qm_bench::WriteResourcesTree(ids);
}

// Two figures in ms from the child's report (the second as it stands for
// the cancel: the bar's value), or failed ones.
std::pair<double, double> RunMomentOnce(const std::string& binary, const std::string& root,
                                        const std::string& stores, const std::string& moment) {
  PrepareSmallAndLargeProfile(root, stores);
  const std::string report = root + "report/";
  int status = 0;
  const pid_t pid = qm_bench::StartChild({binary}, kChildVariable, report + "\n" + moment);
  if (!qm_bench::WaitForChild(pid, kRunLimitNs, status)) return {qm_bench::kOver, qm_bench::kOver};
  std::istringstream figures(ReadFile(report + "figures"));
  int64_t first = 0, second = 0;
  if (!(figures >> first >> second)) return {qm_bench::kFailed, qm_bench::kFailed};
  return {static_cast<double>(first) / 1e6,
          moment == "cancel" ? static_cast<double>(second) : static_cast<double>(second) / 1e6};
}

void RunMoments(const std::vector<std::pair<std::string, std::string>>& builds, const std::string& folder,
                int runs, bool removal, bool cancel) {
  const std::string root = folder + "/profile/";
  const std::string stores = folder + "/stores-small-large/";
  MakeSmallAndLargeStores(stores);
  const int64_t limit = kRunLimitNs / kSecondNs;
  for (const char* name : {"removal", "cancel"}) {
    const std::string moment = name;
    if ((moment == "removal" && !removal) || (moment == "cancel" && !cancel)) continue;
    std::vector<std::vector<double>> firsts(builds.size()), seconds(builds.size());
    const double loadBefore = LoadAverage();
    for (int run = 0; run < runs; ++run)
      for (size_t b = 0; b < builds.size(); ++b) {
        const auto [first, second] = RunMomentOnce(builds[b].second, root, stores, moment);
        firsts[b].push_back(first);
        seconds[b].push_back(second);
      }
    std::printf("%s of a %d-topic resource beside a %d-topic one (load %.1f to %.1f)\n", moment.c_str(),
                kLargeTopics, kSmallTopics, loadBefore, LoadAverage());
    for (size_t b = 0; b < builds.size(); ++b) {
      const char* tree = builds[b].first.c_str();
      if (moment == "removal") {
        std::printf("  %-3s longest gap     %s\n", tree, Figures(firsts[b], limit).c_str());
        std::printf("  %-3s rows gone after %s\n", tree, Figures(seconds[b], limit).c_str());
      } else {
        const auto inside = std::count_if(seconds[b].begin(), seconds[b].end(),
                                          [](double bar) { return bar >= 0 && bar < 70; });
        std::printf("  %-3s press to idle   %s  (pressed inside the read: %d of %zu)\n", tree,
                    Figures(firsts[b], limit).c_str(), static_cast<int>(inside), seconds[b].size());
      }
    }
    std::fflush(stdout);
  }
}

struct TRun {
  double FilledMs = -1, GapMs = -1, EndMs = -1;
};

TRun RunOnce(const std::string& binary, const std::string& root, const std::string& stores, int rows,
             bool end) {
  PrepareProfile(root, stores);
  const std::string report = root + "report/";
  const std::string order = report + "\n" + std::to_string(rows) + (end ? " end" : "");
  TRun run;
  int status = 0;
  const pid_t pid = qm_bench::StartChild({binary}, kChildVariable, order);
  if (!qm_bench::WaitForChild(pid, kRunLimitNs, status))
    return {qm_bench::kOver, qm_bench::kOver, qm_bench::kOver};
  const int64_t exitedAt = MonotonicNs();
  if (end) {
    const std::string requested = ReadFile(report + "requested");
    if (!requested.empty()) run.EndMs = static_cast<double>(exitedAt - std::stoll(requested)) / 1e6;
    return run;
  }
  qm_bench::ReadTwoFigures(report + "figures", run.FilledMs, run.GapMs);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* order = std::getenv(kChildVariable)) {
    const std::string text = order;
    const size_t cut = text.find('\n');
    const std::string what = text.substr(cut + 1);
    if (what == "removal") return RunRemovalChild(argc, argv, text.substr(0, cut));
    if (what == "cancel") return RunCancelChild(argc, argv, text.substr(0, cut));
    return RunChild(argc, argv, text.substr(0, cut), std::atoi(what.c_str()),
                    what.find(" end") != std::string::npos);
  }
  int runs = 3;
  bool end = false, removal = false, cancel = false;
  std::string old;
  std::vector<int> sizes = {300, 2000, 20000};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(arg.c_str() + 7));
    if (arg.rfind("--old=", 0) == 0) old = fs::absolute(arg.substr(6)).string();
    if (arg == "--end") end = true;
    if (arg == "--removal") removal = true;
    if (arg == "--cancel") cancel = true;
    if (arg.rfind("--rows=", 0) == 0) {
      sizes.clear();
      std::istringstream list(arg.substr(7));
      for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::atoi(n.c_str()));
    }
  }
  std::vector<std::pair<std::string, std::string>> builds = {
      {"new", fs::read_symlink("/proc/self/exe").string()}};
  if (!old.empty()) builds.insert(builds.begin(), {"old", old});
  char folder[] = "/tmp/qm-latest-gap-bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string root = std::string(folder) + "/profile/";
  if (removal || cancel) {
    std::printf("display %s, period \"Hour\"\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)");
    RunMoments(builds, folder, runs, removal, cancel);
    fs::remove_all(folder);
    return 0;
  }
  std::printf("display %s, %d resources, period \"Hour\"\n",
              std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)", kResources);
  for (const int rows : sizes) {
    const std::string stores = std::string(folder) + "/stores" + std::to_string(rows) + "/";
    MakeStores(stores, rows);
    std::vector<std::vector<double>> filled(builds.size()), gaps(builds.size()), ends(builds.size());
    const double loadBefore = LoadAverage();
    for (int run = 0; run < runs; ++run)
      for (size_t b = 0; b < builds.size(); ++b) {
        const TRun r = RunOnce(builds[b].second, root, stores, rows, false);
        filled[b].push_back(r.FilledMs);
        gaps[b].push_back(r.GapMs);
        if (end && rows == sizes.back())
          ends[b].push_back(RunOnce(builds[b].second, root, stores, rows, true).EndMs);
      }
    std::printf("%d rows (load %.1f to %.1f)\n", rows, loadBefore, LoadAverage());
    for (size_t b = 0; b < builds.size(); ++b) {
      std::printf("  %-3s filled       %s\n", builds[b].first.c_str(),
                  Figures(filled[b], kRunLimitNs / 1000000000).c_str());
      std::printf("  %-3s longest gap  %s\n", builds[b].first.c_str(),
                  Figures(gaps[b], kRunLimitNs / 1000000000).c_str());
      if (!ends[b].empty())
        std::printf("  %-3s end 0.2 s into the fill  %s\n", builds[b].first.c_str(),
                    Figures(ends[b], kRunLimitNs / 1000000000).c_str());
    }
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
