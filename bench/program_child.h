// What the benchmarks that run the whole program as a child share: the
// child's start as main does it, the parent's fresh profile for it, its
// fork and wait, and the figures' line.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/start_up_forms.h"
#include "browser/browser_layer.h"
#include "platform/paths.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "ui/single_instance.h"
#include "ui/start_up.h"

namespace qm_bench {

inline int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- the child ----

// What main does between its application object and its forms; false when
// another program holds the data folder.
inline bool StartLayersAsMainDoes() {
  if (!StartAsTheDataFoldersProgram()) return false;
  InitDocumentDownloads();
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();
  return true;
}

// The window as the user meets it: its browser engine's view shows a topic
// and has painted it. Until then the window paints without the view's
// frames, and a repaint of the window may cost a fraction of what it costs
// once the view is in it. Looked at from the benchmark's own timer once the
// window is shown: the first call gives the window's browser view a topic
// page (from no address), and Ready() holds once the view painted after the
// page's load.
class TBrowserViewReady : public QObject {
 public:
  TBrowserViewReady() { QApplication::instance()->installEventFilter(this); }
  bool Ready() {
    if (!View_) ShowTopicPage();
    return Painted_;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!Loaded_ || Painted_ || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    // The view's frames are painted by a widget of its own inside it.
    for (QObject* up = watched->parent(); up; up = up->parent())
      if (up == View_) {
        Painted_ = true;
        QApplication::instance()->removeEventFilter(this);
        break;
      }
    return false;
  }

 private:
  void ShowTopicPage() {
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* view = qobject_cast<QWebEngineView*>(widget);
      if (!view || !view->isVisible()) continue;
      View_ = view;
      connect(view, &QWebEngineView::loadFinished, this, [this](bool) { Loaded_ = true; });
      QString page = "<html><body><h1>Topic</h1>";
      for (int i = 1; i <= 50; ++i)
        page += "<p><b>user" + QString::number(i) + "</b> Post " + QString::number(i) +
                ": a reply of a few lines, as a forum's topic shows them one below the other.</p>";
      view->setHtml(page + "</body></html>", QUrl("http://127.0.0.1/"));
      return;
    }
  }

  QPointer<QWebEngineView> View_;
  bool Loaded_ = false;
  bool Painted_ = false;
};

// ---- the parent ----

// A fresh profile in `root` (config, data, tmp and the child's report
// folder), which the child inherits through the environment; its settings
// without the update check, which would reach outside.
inline void StartProfile(const std::string& root) {
  namespace fs = std::filesystem;
  fs::remove_all(root);
  for (const char* d : {"config", "data", "tmp", "report"}) fs::create_directories(root + d);
  setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
  setenv("TMPDIR", (root + "tmp").c_str(), 1);
  WriteBoolSetting("CheckForUpdates", false);
  fs::create_directories(qm::ResourcesFolderPath());
}

// The main window maximized, as the program keeps it for a user who
// maximized it: on an X display a repaint composes the whole window with
// the browser engine's view, at a cost that grows with the window's size.
inline void KeepWindowMaximized() { WriteBoolSetting("F1isMaksimized", true); }

// The resource's folder, named "Forum ID"; its store and further
// properties are the caller's.
inline std::string AddResourceFolder(const std::string& id) {
  const std::string folder = qm::ResourcesFolderPath() + id + "/";
  std::filesystem::create_directories(folder);
  qm::TResourceProperties properties(folder + "Properties.xml");
  qm::SetGeneralValue(properties, "DisplayName", "Forum " + id);
  return folder;
}

// A store of `topics` topics in `folder` (a resource folder), one in seven
// new, written once through the store for profiles to link.
inline void WriteTopicStore(const std::string& folder, int topics) {
  std::filesystem::create_directories(folder);
  TTopicsInputOutput store(folder);
  store.DeferWrites();
  for (int i = 0; i < topics; ++i) {
    TResourceTopic topic;
    topic.DocumentItem.URL = "viewtopic.php?t=" + std::to_string(i);
    topic.DocumentItem.InfoFieldStrings = {{"Topic " + std::to_string(i), "0A1B2C3D"}};
    topic.FullTopicURL = "http://forum.example/viewtopic.php?t=" + std::to_string(i);
    topic.Key = topic.FullTopicURL + "|Topic " + std::to_string(i);
    topic.TopicFlags = i % 7 == 0 ? TopicFlagNew : TopicFlagRead;
    topic.LatestActualization = 45000.5 + i / 1000.0;
    store.AddTopic(-1, topic);
  }
  store.SaveIndex();
}

// The tree of the resources, in this order under the root, as the program
// leaves it (the root expanded), so that neither start nor end writes it anew.
inline void WriteResourcesTree(const std::vector<std::string>& ids) {
  const std::string resources = qm::ResourcesFolderPath();
  std::string nodes = "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">";
  for (const std::string& id : ids)
    nodes += "<Item ID=\"" + id + "\" VirtualNodeDataKind=\"1\" DisplayName=\"Forum " + id + "\"/>";
  WriteFile(resources + "nodes.xml", nodes + "</Item>");
  qm::TResourcesTree tree(resources);
  tree.SetCollapsed("ROOT", false);
  tree.Save();
}

// In the child: the order StartChild gave it through `variable`, its report
// folder and what it is to do; false in the parent.
inline bool ChildOrder(const char* variable, std::string& report, std::string& what) {
  const char* order = std::getenv(variable);
  if (!order) return false;
  const std::string text = order;
  const size_t cut = text.find('\n');
  report = text.substr(0, cut);
  what = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  return true;
}

// Runs `command` (the program first, or a tool that runs it) in a process
// group of its own, so that a run over its limit goes whole; the child
// learns its order through `variable` and writes nowhere but its report.
inline pid_t StartChild(const std::vector<std::string>& command, const char* variable,
                        const std::string& order) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  setenv(variable, order.c_str(), 1);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  const int quiet = ::open("/dev/null", O_WRONLY);
  dup2(quiet, 1);
  dup2(quiet, 2);
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Waits for the child; false when it ran past `limitNs` from now and was
// killed with its group.
inline bool WaitForChild(pid_t pid, int64_t limitNs, int& status) {
  const int64_t started = MonotonicNs();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (MonotonicNs() - started > limitNs) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    usleep(2000);
  }
  return true;
}

constexpr double kFailed = -1;  // a run that gave no figure
constexpr double kOver = -2;    // a run killed over its limit

// A child's two figures in nanoseconds (a fill's time and the window's
// longest gap), in milliseconds; false where the child wrote none.
inline bool ReadTwoFigures(const std::string& path, double& firstMs, double& secondMs) {
  std::istringstream figures(ReadFile(path));
  int64_t first = 0, second = 0;
  if (!(figures >> first >> second)) return false;
  firstMs = static_cast<double>(first) / 1e6;
  secondMs = static_cast<double>(second) / 1e6;
  return true;
}

// "median … ms  min …  max …" over the runs that gave a figure, with how
// many failed and how many went over `limitSeconds`.
inline std::string Figures(std::vector<double> ms, int64_t limitSeconds) {
  const auto failed = std::count(ms.begin(), ms.end(), kFailed);
  const auto over = std::count(ms.begin(), ms.end(), kOver);
  ms.erase(std::remove_if(ms.begin(), ms.end(), [](double m) { return m < 0; }), ms.end());
  std::string out;
  if (ms.empty()) {
    out = failed > 0 ? "all runs failed" : "all runs";
  } else {
    std::sort(ms.begin(), ms.end());
    char line[96];
    std::snprintf(line, sizeof line, "median %7.0f ms  min %7.0f  max %7.0f", ms[ms.size() / 2], ms.front(),
                  ms.back());
    out = line;
    if (failed > 0) out += "  (" + std::to_string(failed) + " failed)";
  }
  if (over > 0) out += "  (" + std::to_string(over) + " over " + std::to_string(limitSeconds) + " s)";
  return out;
}

// What every parent takes: --runs=N, --old=BINARY (this benchmark built from
// an older tree, run alternately with this one) and --only=TEXT (the cases
// whose name holds it); other arguments are the caller's.
struct TParentOptions {
  int Runs = 0;
  std::string Old, Only;
};

inline TParentOptions ParentOptions(int argc, char** argv, int runs) {
  TParentOptions options;
  options.Runs = runs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) options.Runs = std::max(1, std::atoi(arg.c_str() + 7));
    if (arg.rfind("--old=", 0) == 0) options.Old = std::filesystem::absolute(arg.substr(6)).string();
    if (arg.rfind("--only=", 0) == 0) options.Only = arg.substr(7);
  }
  return options;
}

// The builds to run, named: the older one first when given, then this one.
inline std::vector<std::pair<std::string, std::string>> Builds(const std::string& old) {
  std::vector<std::pair<std::string, std::string>> builds = {
      {"new", std::filesystem::read_symlink("/proc/self/exe").string()}};
  if (!old.empty()) builds.insert(builds.begin(), {"old", old});
  return builds;
}

inline double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace qm_bench
