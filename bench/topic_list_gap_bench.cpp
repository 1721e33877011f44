// A resource's topic list filling as the user meets it: the program started
// as main does in a fresh profile (a child process of this binary), its
// window maximized, a resource's page open with one of its read topics
// selected and the page's browser showing a topic page it has painted
// (qm_bench::TBrowserViewReady). One second later a resource of 2,000,
// 20,000 or 100,000 topics shows all of them, in one of three ways:
//   opened    "All Downloaded Topics" chosen, the large resource (the second
//             in the tree) is focused as a click would: its page is made and
//             its list fills;
//   switched  the large resource's own page open with "Last 100 Topics",
//             "All Downloaded Topics" is chosen in the display box: its list
//             fills anew;
//   refreshed the large resource's own page open with all its topics, the
//             page is refreshed as the end of the resource's
//             synchronisation refreshes it: every row is made anew.
// Figures per run:
//   filled   from the request to the list holding every row, its fill
//            ended (the page's fill of the request, for a refresh);
//   gap      the longest time the main thread served no timer (one of 1 ms
//            runs throughout) from the request until half a second after
//            the list was filled (so the frame that first paints the full
//            list, and what the fill leaves to do after it, are in).
// Meant for a real X display (the platform's own, as the user has it); the
// offscreen platform paints for free. With --old=BINARY (this program built
// from an older tree, see bench/topic-list-gap.sh) both builds run
// alternately in the same pass.
//
//   build-bench/bench/bench_topic_list_gap_bench [--runs=3] [--old=BINARY] [--rows=2000,20000,100000]
//       [--only=opened|switched|refreshed]
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <QTreeWidget>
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
#include "recognition/structure/resource_structure_file.h"
#include "store/settings.h"
#include "store/topics_input_output.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "QM_TOPIC_LIST_GAP_BENCH_CHILD";
constexpr const char* kShownID = "SHOWN";
constexpr const char* kLargeID = "LARGE";
// A run not done this long after its start is killed and counted as over.
constexpr int64_t kRunLimitNs = 300000000000;
constexpr int64_t kSecondNs = 1000000000;
constexpr int kAllDownloadedTopics = 3;
constexpr int kLast100Topics = 2;

using qm_bench::MonotonicNs;

std::string Figures(const std::vector<double>& ms) { return qm_bench::Figures(ms, kRunLimitNs / kSecondNs); }

enum class TWay { Opened, Switched, Refreshed };
constexpr TWay kWays[] = {TWay::Opened, TWay::Switched, TWay::Refreshed};
const char* WayName(TWay way) {
  return way == TWay::Opened ? "opened" : way == TWay::Switched ? "switched" : "refreshed";
}

// The resource whose page is open before the request: the first in the
// tree, focused at the start.
const char* ShownResource(TWay way) { return way == TWay::Opened ? kShownID : kLargeID; }

// ---- the child: the program as main runs it ----

int RunChild(int argc, char** argv, const std::string& report, TWay way, int rows) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!qm_bench::StartLayersAsMainDoes()) return 3;
  qm_bench::TBrowserViewReady view;
  int64_t settledAt = 0, requestedAt = 0, filledAt = 0, lastTick = 0, longestGap = 0;
  bool chosen = false, done = false;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int64_t now = MonotonicNs();
    if (done || !Form1 || !Form1->Shown()) return;
    if (requestedAt == 0) {
      QTreeWidget* shown = Form1->FindTopicList(ShownResource(way));
      if (!shown || Form1->TopicListFilling()) return;
      if (!chosen) {
        // A read topic, whose address the page's browser does not load: a
        // fill keeps it selected, and no read mark is written meanwhile.
        for (int i = 0; !chosen && i < shown->topLevelItemCount(); ++i)
          if (ItemTopic(shown->topLevelItem(i))->TopicFlags == TopicFlagRead) {
            SelectListItem(shown->topLevelItem(i));
            chosen = true;
          }
        return;
      }
      if (!view.Ready()) return;
      if (settledAt == 0) settledAt = now;
      if (now - settledAt < kSecondNs) return;
      requestedAt = lastTick = now;
      if (way == TWay::Opened) {
        Form1->VirtualStringTree1->setCurrentItem(
            FindTreeNodeByResourceID(Form1->VirtualStringTree1, kLargeID));
      } else if (way == TWay::Switched) {
        Form1->ComboBox1->setCurrentIndex(kAllDownloadedTopics);
        emit Form1->ComboBox1->activated(kAllDownloadedTopics);
      } else {
        Form1->RefreshResourcePage(kLargeID);
      }
      return;
    }
    longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
    if (filledAt == 0) {
      QTreeWidget* list = Form1->FindTopicList(kLargeID);
      if (list && !Form1->TopicListFilling() && list->topLevelItemCount() == rows) filledAt = now;
      return;
    }
    if (now - filledAt < kSecondNs / 2) return;
    done = true;
    qm_bench::WriteFile(report + "figures",
                        std::to_string(filledAt - requestedAt) + " " + std::to_string(longestGap));
    kill(getpid(), SIGTERM);
  });
  tick.start(1);
  EndProcess(RunProgram(StartUpForms()));
}

// ---- the parent ----

// A store of `rows` topics with three fields each, one in seven new, written
// once; every profile links it. No topic has an address a browser loads.
void MakeStore(const std::string& folder, int rows) {
  fs::create_directories(folder);
  TTopicsInputOutput store(folder);
  store.DeferWrites();
  for (int i = 0; i < rows; ++i) {
    TResourceTopic topic;
    topic.DocumentItem.URL = "viewtopic.php?t=" + std::to_string(i);
    topic.DocumentItem.InfoFieldStrings = {{"Topic " + std::to_string(i), "0A1B2C3D"},
                                           {"user" + std::to_string(i % 97), "1A"},
                                           {std::to_string(i % 1300), "2B"}};
    topic.FullTopicURL = "forum-topic:" + std::to_string(i);
    topic.Key = topic.FullTopicURL + "|Topic " + std::to_string(i);
    topic.TopicFlags = i % 7 == 0 ? TopicFlagNew : TopicFlagRead;
    topic.LatestActualization = 45000.5 + i / 1000.0;
    store.AddTopic(-1, topic);
  }
  store.SaveIndex();
}

void WriteStructure(const std::string& folder) {
  TInformationExtraction structure;
  for (const char* name : {"Topic", "Author", "Replies"}) {
    TStandardInfoField field;
    field.Name = name;
    structure.StandardFields.push_back(field);
  }
  WriteResourceStructure(folder + "Resource.sstr2", structure);
}

void PrepareProfile(const std::string& root, TWay way, const std::string& shownStore,
                    const std::string& largeStore) {
  qm_bench::StartProfile(root);
  qm_bench::KeepWindowMaximized();
  WriteIntSetting("DisplayMode", way == TWay::Switched ? kLast100Topics : kAllDownloadedTopics);
  for (const auto& [id, store] :
       {std::make_pair(kShownID, shownStore), std::make_pair(kLargeID, largeStore)}) {
    const std::string folder = qm_bench::AddResourceFolder(id);
    WriteStructure(folder);
    fs::copy(store + "LocalTopics3", folder + "LocalTopics3",
             fs::copy_options::recursive | fs::copy_options::create_hard_links);
  }
  if (way == TWay::Opened)
    qm_bench::WriteResourcesTree({kShownID, kLargeID});
  else
    qm_bench::WriteResourcesTree({kLargeID, kShownID});
}

struct TRun {
  double FilledMs = qm_bench::kFailed, GapMs = qm_bench::kFailed;
};

TRun RunOnce(const std::string& binary, const std::string& root, TWay way, const std::string& shownStore,
             const std::string& largeStore, int rows) {
  PrepareProfile(root, way, shownStore, largeStore);
  const std::string report = root + "report/";
  int status = 0;
  const pid_t pid = qm_bench::StartChild({binary}, kChildVariable,
                                         report + "\n" + WayName(way) + " " + std::to_string(rows));
  if (!qm_bench::WaitForChild(pid, kRunLimitNs, status)) return {qm_bench::kOver, qm_bench::kOver};
  TRun run;
  qm_bench::ReadTwoFigures(report + "figures", run.FilledMs, run.GapMs);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::string report, what;
  if (qm_bench::ChildOrder(kChildVariable, report, what)) {
    TWay way = TWay::Opened;
    for (const TWay w : kWays)
      if (what.rfind(WayName(w), 0) == 0) way = w;
    return RunChild(argc, argv, report, way, std::atoi(what.c_str() + what.find(' ') + 1));
  }
  const qm_bench::TParentOptions options = qm_bench::ParentOptions(argc, argv, 3);
  std::vector<int> sizes = {2000, 20000, 100000};
  for (int i = 1; i < argc; ++i)
    if (const std::string arg = argv[i]; arg.rfind("--rows=", 0) == 0) {
      sizes.clear();
      std::istringstream list(arg.substr(7));
      for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::atoi(n.c_str()));
    }
  const auto builds = qm_bench::Builds(options.Old);
  char folder[] = "/tmp/qm-topic-list-gap-bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string root = std::string(folder) + "/profile/";
  const std::string shownStore = std::string(folder) + "/shown/";
  MakeStore(shownStore, 3);
  std::printf("display %s, the window maximized, its browser's view painted before each request\n",
              std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)");
  for (const int rows : sizes) {
    const std::string largeStore = std::string(folder) + "/large" + std::to_string(rows) + "/";
    MakeStore(largeStore, rows);
    for (const TWay way : kWays) {
      if (std::string(WayName(way)).find(options.Only) == std::string::npos) continue;
      std::vector<std::vector<double>> filled(builds.size()), gaps(builds.size());
      const double loadBefore = qm_bench::LoadAverage();
      // Alternately, so that a change of the machine's load meets both builds.
      for (int run = 0; run < options.Runs; ++run)
        for (size_t b = 0; b < builds.size(); ++b) {
          const TRun r = RunOnce(builds[b].second, root, way, shownStore, largeStore, rows);
          filled[b].push_back(r.FilledMs);
          gaps[b].push_back(r.GapMs);
        }
      std::printf("%d topics, %s (load %.1f to %.1f)\n", rows, WayName(way), loadBefore,
                  qm_bench::LoadAverage());
      for (size_t b = 0; b < builds.size(); ++b) {
        std::printf("  %-3s filled       %s\n", builds[b].first.c_str(), Figures(filled[b]).c_str());
        std::printf("  %-3s longest gap  %s\n", builds[b].first.c_str(), Figures(gaps[b]).c_str());
      }
      std::fflush(stdout);
    }
    fs::remove_all(largeStore);
  }
  fs::remove_all(folder);
  return 0;
}
