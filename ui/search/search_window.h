#pragma once
// TForm14, "Search": finds a text in the stored topics of the ticked resources and
// lists the matching topics under their resources with the matches in bold;
// a result leads to its topic in the resource's page.
#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/search/search_matching.h"
#include "ui/views/resources_tree_views.h"
#include "ui_SearchWindow.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QTreeWidgetItem;

class TForm14 : public QDialog, public Ui::TForm14 {
  Q_OBJECT

 public:
  explicit TForm14(QWidget* parent = nullptr);
  ~TForm14() override;

  void FormCreate();
  void FormShow();
  void FormClose();
  void ToolButton1Click();
  void ToolButton3Click();
  void ToolButton2Click();
  void ToolButton5Click();
  void ToolButton6Click();
  void VirtualStringTree1Checked(QTreeWidgetItem* node);
  void ToolButton7Click();
  void TreeView1DblClick();
  void JumptotheselectedItem1Click();
  void PopupMenu1Popup();
  void TreeView1MouseMove(const QPoint& position);

  // A hit as the walk hands it over: its topic's key and its node's text,
  // already shortened and marked.
  struct TSearchResult {
    std::string Key;
    QString Text;
  };
  // Adds the result nodes of one resource, and its resource node when
  // missing; `revision` is the resource's revision its topics were read in.
  void AddSearchResultNode(const std::string& resourceID, std::uint64_t revision,
                           const std::vector<TSearchResult>& results);

  bool Searching() const { return Searching_; }
  TTreeCountThreads& CountThreads() { return CountThreads_; }
  // Called in the main thread once the walk has read a topic (counted from 1
  // within its resource), every hit found so far shown; the walk waits for
  // it. For tests.
  using TTopicWalkHook = std::function<void(const std::string& resourceID, int topic)>;
  TTopicWalkHook TopicWalkHookForTests;
  QLabel* StatusPanel0 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QMenu* PopupMenu1 = nullptr;

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetAllChecks(Qt::CheckState state);
  void RememberCheckStates();
  void ShowCount();
  void EndSearch();
  void TreeView1ContextMenu(const QPoint& position);
  // The walk over the chosen resources, in a worker: true when it read them
  // all, false once "Stop" or the end cut it.
  bool WalkResources(const std::vector<std::string>& folders, const TSearchOptions& options,
                     const TTopicWalkHook& hook);
  // Shows what the walk found since the last call, and how far it got.
  void ShowFoundResults();
  // Whether the search is to end at the next topic: "Stop", or the
  // program's end, which sets the stop flag for the walk to see.
  bool SearchCut();
  // The same, as the search's workers see it.
  bool WorkerStopped() const;

  // What the walk, a worker, hands to the window.
  struct TFound {
    size_t Resource = 0;  // in Chosen_
    std::uint64_t Revision = 0;
    TSearchResult Result;
  };
  struct TChosen {
    std::string ID;
    QString Name;
  };

  // Looked at by the walk after each topic.
  std::atomic<bool> Stop_{false};
  std::vector<TChosen> Chosen_;
  std::mutex FoundLock_;
  std::vector<TFound> Found_;
  std::atomic<int> Examined_{0};
  std::atomic<int> Walking_{-1};
  int ShownWalking_ = -1;
  QTimer* ShowTimer_ = nullptr;
  bool Searching_ = false;
  bool CloseRequested_ = false;
  bool GoToRequested_ = false;
  bool Propagating_ = false;
  int Count_ = 0;
  TTreeCountThreads CountThreads_;
};

extern TForm14* Form14;
