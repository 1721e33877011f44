// The Search window over one resource of 20,000 topics whose every title
// holds the searched word, as the user meets it: the program started as main
// does in a fresh profile (a child process of this binary), its first
// resource's page (and so the browser engine's view) open; once that view
// has painted its first frame and one second more has passed, the Search
// window is opened from the main window, and once its tree's counts are done
// and half a second more has passed, "Search" is clicked. Figures per run:
//   all hits   from the click to the first painting of the results after
//              the search ended, every hit listed; with the main thread's
//              longest gap (between the beats of a 1 ms timer) over it;
//   stop       "Stop" clicked as soon as the search has shown progress:
//              from that click to the search's end ("Search" enabled again),
//              with the hits listed then and how far in the click came.
// The reference is the store's own search of the same store in this
// process (the count and the walk that bench_search_bench times), measured
// beside the runs. Meant for a real X display (the platform's own, as the
// user has it); the offscreen platform paints for free. With --old=BINARY
// (this program built from an older tree, see bench/search-window.sh) both
// builds run alternately in the same pass.
//
//   build-bench/bench/bench_search_window_bench [--runs=3] [--old=BINARY] [--only=TEXT] [--topics=20000]
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QQuickWindow>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/termination.h"
#include "program_child.h"
#include "store/settings.h"
#include "ui/main_window/main_window.h"
#include "ui/search/search_matching.h"
#include "ui/search/search_window.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "QM_SEARCH_WINDOW_BENCH_CHILD";
constexpr const char* kResourceID = "RES1";
// Every title the store helper writes is "Topic <n>".
constexpr const char* kWord = "topic";
// A run not done this long after its start is killed and counted as over.
constexpr int64_t kRunLimitNs = 600000000000;
// Without a frame of the browser's view this long after the showing, the
// run asks anyway and says so.
constexpr int64_t kFrameLimitNs = 30000000000;

using qm_bench::MonotonicNs;
using qm_bench::WriteFile;

std::string Figures(const std::vector<double>& ms) { return qm_bench::Figures(ms, kRunLimitNs / 1000000000); }

// ---- the child: the program as main runs it ----

// Notes the first frame any view of the browser engine presents: its
// widgets draw through Qt Quick windows of their own.
class TFirstFrame {
 public:
  int64_t At() const { return At_; }
  void Watch() {
    for (QWindow* window : QGuiApplication::allWindows()) {
      auto* quick = qobject_cast<QQuickWindow*>(window);
      if (!quick || Watched_.count(quick)) continue;
      Watched_.insert(quick);
      const auto seen = [this] {
        if (At_ == 0) At_ = MonotonicNs();
      };
      QObject::connect(quick, &QQuickWindow::frameSwapped, quick, seen, Qt::DirectConnection);
      QObject::connect(quick, &QQuickWindow::afterRendering, quick, seen, Qt::DirectConnection);
    }
  }

 private:
  std::set<QQuickWindow*> Watched_;
  int64_t At_ = 0;
};

// Notes the first painting of the results after it is armed.
class TPaintWatch : public QObject {
 public:
  bool Armed = false;
  int64_t PaintedAt = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (Armed && PaintedAt == 0 && event->type() == QEvent::Paint) PaintedAt = MonotonicNs();
    return QObject::eventFilter(watched, event);
  }
};

int RunChild(int argc, char** argv, const std::string& report, bool stop, int topics) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!qm_bench::StartLayersAsMainDoes()) return 3;
  const auto end = [] { kill(getpid(), SIGTERM); };
  TFirstFrame frame;
  TPaintWatch paint;
  enum class TStep { Start, Opened, Searching, Ended, Done };
  TStep step = TStep::Start;
  int64_t shownAt = 0, readyAt = 0, clickedAt = 0, stoppedAt = 0, endedAt = 0, lastBeat = 0, longest = 0;
  int hitsAtStop = 0;
  std::string notes;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const int64_t now = MonotonicNs();
    if (step == TStep::Start) {
      if (!Form1 || !Form1->Shown()) return;
      if (shownAt == 0) shownAt = now;
      frame.Watch();
      if (frame.At() == 0 && now - shownAt < kFrameLimitNs) return;
      if (frame.At() == 0)
        notes += "no frame of the browser's view; ";
      else if (notes.empty())
        notes += "the view's first frame " + std::to_string((frame.At() - shownAt) / 1000000) +
                 " ms after the showing; ";
      // One second after the view's first frame settles the start's own work.
      if (now - std::max(frame.At(), shownAt) < 1000000000) return;
      step = TStep::Opened;
      QTimer::singleShot(0, [] { Form1->ToolButton9Click(); });
      return;
    }
    if (step == TStep::Opened) {
      if (!Form14 || !Form14->isVisible() || Form14->CountThreads().Running() > 0) return;
      if (readyAt == 0) readyAt = now;
      if (now - readyAt < 500000000) return;
      Form14->TreeView1->viewport()->installEventFilter(&paint);
      step = TStep::Searching;
      clickedAt = lastBeat = now;
      // The click returns once the search has ended.
      QTimer::singleShot(0, [&] {
        Form14->ToolButton1->click();
        endedAt = MonotonicNs();
        paint.Armed = true;
        step = TStep::Ended;
      });
      return;
    }
    longest = std::max(longest, now - lastBeat);
    lastBeat = now;
    if (step == TStep::Searching && stop && stoppedAt == 0 && Form14->ProgressBar1->value() > 0) {
      stoppedAt = now;
      QTreeWidgetItem* resource = Form14->TreeView1->topLevelItem(0);
      hitsAtStop = resource ? resource->childCount() : 0;
      Form14->ToolButton3->click();
      return;
    }
    if (step == TStep::Ended && (stop || paint.PaintedAt != 0)) {
      step = TStep::Done;
      beat.stop();
      QTreeWidgetItem* resource = Form14->TreeView1->topLevelItem(0);
      const int hits = resource ? resource->childCount() : 0;
      if (!stop && hits != topics) notes += "listed " + std::to_string(hits) + " hits; ";
      if (stop && stoppedAt == 0) notes += "ended before the stop; ";
      // A stop that never came gives no figures: the run counts as failed.
      std::ostringstream figures;
      if (stop && stoppedAt != 0)
        figures << endedAt - stoppedAt << " " << stoppedAt - clickedAt << " " << hitsAtStop << " " << hits
                << " " << Form14->StatusPanel0->text().toStdString();
      else if (!stop)
        figures << now - clickedAt << " " << longest << " " << endedAt - clickedAt;
      WriteFile(report + "figures", figures.str());
      WriteFile(report + "notes", notes);
      end();
    }
  });
  beat.start(1);
  EndProcess(RunProgram(StartUpForms()));
}

// ---- the parent ----

std::string g_work;  // the bench's folder: profile, report and store template

void PrepareProfile(const std::string& root, const std::string& store) {
  qm_bench::StartProfile(root);
  fs::copy(store + "LocalTopics3", qm_bench::AddResourceFolder(kResourceID) + "LocalTopics3",
           fs::copy_options::recursive | fs::copy_options::create_hard_links);
  qm_bench::WriteResourcesTree({kResourceID});
  WriteSubkeyBool("SearchCheckedResources", kResourceID, true);
  WriteStringSetting("Search_Text", kWord);
}

struct TRun {
  std::vector<double> Ms;  // the case's figures in milliseconds (or counts), in the child's order
  std::string Status, Notes;
  bool Failed = true, Over = false;
};

TRun RunOnce(const std::string& binary, const std::string& root, const std::string& store, bool stop,
             int topics) {
  PrepareProfile(root, store);
  const std::string report = root + "report/";
  TRun run;
  int status = 0;
  const pid_t pid = qm_bench::StartChild({binary}, kChildVariable,
                                         report + "\n" + (stop ? "stop " : "all ") + std::to_string(topics));
  if (!qm_bench::WaitForChild(pid, kRunLimitNs, status)) {
    run.Over = true;
    return run;
  }
  run.Notes = qm_bench::ReadFile(report + "notes");
  std::istringstream figures(qm_bench::ReadFile(report + "figures"));
  const int values = stop ? 4 : 3;
  for (int i = 0; i < values; ++i) {
    double value = 0;
    if (!(figures >> value)) return run;
    run.Ms.push_back(i < (stop ? 2 : 3) ? value / 1e6 : value);
  }
  std::getline(figures >> std::ws, run.Status);
  run.Failed = false;
  return run;
}

// The store's own search of the same store, as bench_search_bench does it:
// the count, then the walk that reads, converts and matches every topic.
double StoreSearchMs(const std::string& store, int topics) {
  TSearchOptions options;
  options.Pattern = kWord;
  const int64_t start = MonotonicNs();
  const int total = CountResourceTopics(store);
  int hits = 0;
  SearchResourceTopics(store, options, [&](const TResourceTopic&, const TSearchHit* hit) {
    hits += hit != nullptr;
    return true;
  });
  const int64_t took = MonotonicNs() - start;
  return total == topics && hits == topics ? static_cast<double>(took) / 1e6 : qm_bench::kFailed;
}

std::string Value(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string report, what;
  if (qm_bench::ChildOrder(kChildVariable, report, what))
    return RunChild(argc, argv, report, what.rfind("stop", 0) == 0,
                    std::atoi(what.c_str() + what.find(' ') + 1));
  const qm_bench::TParentOptions options = qm_bench::ParentOptions(argc, argv, 3);
  int topics = 20000;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--topics=", 0) == 0) topics = std::max(1, std::atoi(argv[i] + 9));
  const auto builds = qm_bench::Builds(options.Old);
  char folder[] = "/tmp/qm-search-window-bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_work = std::string(folder) + "/";
  const std::string root = g_work + "profile/";
  const std::string store = g_work + "store/";
  qm_bench::WriteTopicStore(store, topics);
  std::printf("display %s, one resource of %d topics, every title holding \"%s\"\n",
              std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)", topics, kWord);
  for (const bool stop : {false, true}) {
    const char* name = stop ? "stop" : "all hits";
    if (std::string(name).find(options.Only) == std::string::npos) continue;
    std::vector<std::vector<TRun>> done(builds.size());
    std::vector<double> reference;
    std::string loads;
    // Alternately, so that a change of the machine's load meets both builds.
    for (int run = 0; run < options.Runs; ++run) {
      reference.push_back(StoreSearchMs(store, topics));
      for (size_t b = 0; b < builds.size(); ++b) {
        char load[16];
        std::snprintf(load, sizeof load, "%.2f", qm_bench::LoadAverage());
        loads += (loads.empty() ? "" : " ") + std::string(load);
        done[b].push_back(RunOnce(builds[b].second, root, store, stop, topics));
      }
    }
    std::printf("%s\n", stop ? "Stop clicked once the search shows progress" : "all hits shown");
    for (size_t b = 0; b < builds.size(); ++b) {
      std::vector<std::vector<double>> columns(stop ? 4 : 3);
      for (const TRun& r : done[b])
        for (size_t c = 0; c < columns.size(); ++c)
          columns[c].push_back(r.Over ? qm_bench::kOver : r.Failed ? qm_bench::kFailed : r.Ms[c]);
      const char* build = builds[b].first.c_str();
      if (stop) {
        std::printf("  %-3s stop to the search's end       %s\n", build, Figures(columns[0]).c_str());
        std::printf("  %-3s stop clicked after             %s\n", build, Figures(columns[1]).c_str());
      } else {
        std::printf("  %-3s click to all hits painted      %s\n", build, Figures(columns[0]).c_str());
        std::printf("  %-3s click to the search's end      %s\n", build, Figures(columns[2]).c_str());
        std::printf("  %-3s longest gap                    %s\n", build, Figures(columns[1]).c_str());
      }
      for (const TRun& r : done[b]) {
        if (r.Over) continue;
        std::string line = "      run:";
        if (stop && !r.Failed)
          line += " hits listed at the stop " + Value(r.Ms[2]) + ", at the end " + Value(r.Ms[3]) + ", \"" +
                  r.Status + "\"";
        if (!r.Notes.empty()) line += " " + r.Notes;
        if (line != "      run:") std::printf("%s\n", line.c_str());
      }
    }
    std::printf("  store's own search (count and walk) %s\n", Figures(reference).c_str());
    std::printf("  load average (1 min) before each run: %s\n", loads.c_str());
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
