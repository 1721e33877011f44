// A resource's topic list filling as the user meets it: the program started
// as main does in a fresh profile (a child process of this binary), a
// resource's page open with one of its topics shown in the page's browser (a
// page of 127.0.0.1 that this binary serves). Once the browser's view has
// painted its first frame after that page loaded, and one second later, a
// resource of 2,000, 20,000 or 100,000 topics shows all of them, in one of
// two ways:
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
//            list is in).
// Meant for a real X display (the platform's own, as the user has it); the
// offscreen platform paints for free. With --old=BINARY (this program built
// from an older tree, see bench/topic-list-gap.sh) both builds run
// alternately in the same pass.
//
//   build-bench/bench/bench_topic_list_gap_bench [--runs=3] [--old=BINARY] [--rows=2000,20000,100000]
//       [--only=opened|switched|refreshed]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/termination.h"
#include "browser/page_browser.h"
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

using qm_bench::Figures;
using qm_bench::LoadAverage;
using qm_bench::MonotonicNs;
using qm_bench::ReadFile;
using qm_bench::WriteFile;

// ---- the child: the program as main runs it ----

enum class TWay { Opened, Switched, Refreshed };
constexpr TWay kWays[] = {TWay::Opened, TWay::Switched, TWay::Refreshed};
const char* WayName(TWay way) {
  return way == TWay::Opened ? "opened" : way == TWay::Switched ? "switched" : "refreshed";
}

// The resource whose page shows a topic before the request.
const char* ShownResource(TWay way) { return way == TWay::Opened ? kShownID : kLargeID; }

constexpr int kAllDownloadedTopics = 3;
constexpr int kLast100Topics = 2;

int RunChild(int argc, char** argv, const std::string& report, TWay way, int rows) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!qm_bench::StartLayersAsMainDoes()) return 3;
  int64_t loadedAt = 0, framedAt = 0, requestedAt = 0, filledAt = 0, lastTick = 0, longestGap = 0;
  bool chosen = false, watched = false, done = false;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int64_t now = MonotonicNs();
    if (done || !Form1 || !Form1->Shown()) return;
    if (requestedAt == 0) {
      TPageBrowser* browser = Form1->FindPageBrowser(ShownResource(way));
      QTreeWidget* shown = Form1->FindTopicList(ShownResource(way));
      if (!browser || !shown || Form1->TopicListFilling()) return;
      if (!chosen) {
        // A read topic: a read mark written during the fill is no part of it.
        QTreeWidgetItem* read = nullptr;
        for (int i = 0; !read && i < shown->topLevelItemCount(); ++i)
          if (ItemTopic(shown->topLevelItem(i))->TopicFlags == TopicFlagRead) read = shown->topLevelItem(i);
        if (!read) return;
        QObject::connect(browser, &QWebEngineView::loadFinished, [&](bool) {
          if (loadedAt == 0) loadedAt = MonotonicNs();
        });
        SelectListItem(read);
        chosen = true;
        return;
      }
      // The view's first frame of the loaded page: from then on each frame
      // of the window waits for the engine's view, as the user's does.
      if (!watched) {
        auto* view = browser->findChild<QQuickWidget*>();
        if (!view || !view->quickWindow()) return;
        QObject::connect(view->quickWindow(), &QQuickWindow::afterRendering, view, [&] {
          if (loadedAt != 0 && framedAt == 0) framedAt = MonotonicNs();
        });
        watched = true;
      }
      if (framedAt == 0 || now - framedAt < kSecondNs) return;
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
    WriteFile(report + "figures", std::to_string(filledAt - requestedAt) + " " + std::to_string(longestGap));
    kill(getpid(), SIGTERM);
  });
  tick.start(1);
  EndProcess(RunProgram(StartUpForms()));
}

// ---- the parent ----

// One page on 127.0.0.1 for every request, each connection answered and
// closed by the serving thread.
class TPageServer {
 public:
  TPageServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("server");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    serving_ = std::thread([this] { Serve(); });
  }
  TPageServer(const TPageServer&) = delete;
  TPageServer& operator=(const TPageServer&) = delete;
  ~TPageServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    serving_.join();
  }
  std::string Url(int topic) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/topic" + std::to_string(topic) + ".html";
  }

 private:
  void Serve() {
    std::string page = "<html><body>";
    for (int i = 0; i < 200; ++i)
      page += "<p>A line of the topic's posts, number " + std::to_string(i) + ".</p>";
    page += "</body></html>";
    const std::string answer =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
        "\r\nConnection: close\r\n\r\n" + page;
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char request[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(c, request, sizeof request, 0);
        if (n <= 0) break;
        head.append(request, static_cast<size_t>(n));
      }
      for (size_t sent = 0; sent < answer.size();) {
        const ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

// A store of `rows` topics with three fields each, one in seven new, and
// the structure that names the fields, written once; every profile links
// the store.
void MakeStore(const std::string& folder, int rows, const TPageServer& server) {
  fs::create_directories(folder);
  TTopicsInputOutput store(folder);
  store.DeferWrites();
  for (int i = 0; i < rows; ++i) {
    TResourceTopic topic;
    topic.DocumentItem.URL = "viewtopic.php?t=" + std::to_string(i);
    topic.DocumentItem.InfoFieldStrings = {{"Topic " + std::to_string(i), "0A1B2C3D"},
                                           {"user" + std::to_string(i % 97), "1A"},
                                           {std::to_string(i % 1300), "2B"}};
    topic.FullTopicURL = server.Url(i);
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

// The shown resource's page is the focused one at the start: the first in
// the tree.
void PrepareProfile(const std::string& root, TWay way, const std::string& shownStore,
                    const std::string& largeStore) {
  qm_bench::StartProfile(root);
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
  double FilledMs = -1, GapMs = -1;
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
  qm_bench::ReadTwoTimes(report + "figures", run.FilledMs, run.GapMs);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* order = std::getenv(kChildVariable)) {
    std::istringstream text(order);
    std::string report, way;
    int rows = 0;
    std::getline(text, report);
    text >> way >> rows;
    TWay chosen = TWay::Opened;
    for (const TWay w : kWays)
      if (way == WayName(w)) chosen = w;
    return RunChild(argc, argv, report, chosen, rows);
  }
  qm_bench::TComparison comparison{3, {2000, 20000, 100000}, {}};
  std::string only;
  for (int i = 1; i < argc; ++i)
    if (const std::string arg = argv[i]; !comparison.Take(arg) && arg.rfind("--only=", 0) == 0)
      only = arg.substr(7);
  const std::vector<std::pair<std::string, std::string>> builds = comparison.Builds();
  char folder[] = "/tmp/qm-topic-list-gap-bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string root = std::string(folder) + "/profile/";
  const TPageServer server;
  const std::string shownStore = std::string(folder) + "/shown/";
  MakeStore(shownStore, 3, server);
  std::printf("display %s, a topic shown in the first page's browser before each request\n",
              std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)");
  for (const int rows : comparison.Sizes) {
    const std::string largeStore = std::string(folder) + "/large" + std::to_string(rows) + "/";
    MakeStore(largeStore, rows, server);
    for (const TWay way : kWays) {
      if (!only.empty() && only != WayName(way)) continue;
      std::vector<std::vector<double>> filled(builds.size()), gaps(builds.size());
      const double loadBefore = LoadAverage();
      // Alternately, so that a change of the machine's load meets both builds.
      for (int run = 0; run < comparison.Runs; ++run)
        for (size_t b = 0; b < builds.size(); ++b) {
          const TRun r = RunOnce(builds[b].second, root, way, shownStore, largeStore, rows);
          filled[b].push_back(r.FilledMs);
          gaps[b].push_back(r.GapMs);
        }
      std::printf("%d topics, %s (load %.1f to %.1f)\n", rows, WayName(way), loadBefore, LoadAverage());
      for (size_t b = 0; b < builds.size(); ++b) {
        std::printf("  %-3s filled       %s\n", builds[b].first.c_str(),
                    Figures(filled[b], kRunLimitNs / 1000000000).c_str());
        std::printf("  %-3s longest gap  %s\n", builds[b].first.c_str(),
                    Figures(gaps[b], kRunLimitNs / 1000000000).c_str());
      }
      std::fflush(stdout);
    }
    fs::remove_all(largeStore);
  }
  fs::remove_all(folder);
  return 0;
}
