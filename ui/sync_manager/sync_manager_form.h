#pragma once
// TForm2, the "Synchronization Manager": the queue of synchronisation tasks. Every
// synchronisation of a resource starts here; at most 15 threads run at once,
// the others wait in queue order. The window lives for the whole run and
// hides when its queue becomes empty.
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sync/resource_synchronization.h"
#include "ui/sync_manager/sync_manager_host.h"
#include "ui_SynchronizationManager.h"

class QTreeWidgetItem;

// Attached to each row and freed with it: the resource's thread (not owned;
// it frees itself after its finished event), the resource ID, and whether the
// thread was started (a row is running then, waiting otherwise). Started is
// kept here so that a row never asks a thread that may have ended. The name
// is the resource's as its run was listed: the log names a removed resource
// by it.
struct TSyncTasksListItemData {
  TResourceSynchronization* Thread = nullptr;
  std::string ID;
  bool Started = false;
  std::string Name;
};

class TForm2 : public QWidget, public Ui::TForm2 {
  Q_OBJECT

 public:
  // Rows keep the index of their image in NonVisual.ImageList1 here.
  static constexpr int ImageIndexRole = Qt::UserRole + 1;
  static constexpr int WaitingImage = 13;
  static constexpr int RunningImage = 12;
  static constexpr int MaxRunningTasks = 15;

  // Without a host given, the main window (Form1) is the host when it is one.
  explicit TForm2(TSyncManagerHost* host = nullptr, QWidget* parent = nullptr);
  ~TForm2() override;

  // priority 1: lowest (background and scheduled runs), 2: lower (foreground).
  // A resource is listed at once unless the calls of this pass of the event
  // loop have already taken a slice's time; it is then listed by a later
  // slice, in the order of the calls, and counts as queued meanwhile.
  void StartResourceSynchronization(const std::string& resourceID, int priority);
  bool IsResourceQueued(const std::string& resourceID) const;
  // The resource is being removed: a run waiting for a slice or for its turn
  // goes, a running one is told to stop, and its row goes at once. The log
  // says so under the name the run was listed with; nothing more of that run
  // reaches the log, the host or the latest-synchronisations panel.
  void ResourceRemoved(const std::string& resourceID);
  // Queued resources not listed yet.
  int PendingCount() const { return static_cast<int>(Pending_.size()); }
  // The time the main thread spends listing queued resources before it
  // serves its events again; a slice lists at least one.
  static constexpr int DefaultSliceMilliseconds = 50;
  void SetSliceTime(int milliseconds) { SliceMilliseconds_ = milliseconds; }

  // The threads' events; they run in the main thread while the thread waits.
  void OnSyncProgress(const TAdvSynchronizationProgress& progress);
  void OnSyncPartiallyDone(const TSynchronizationInfo& result);
  void OnSyncFinished(const TSynchronizationInfo& result);

  void UpdateSyncQueueStatus();
  static QString SyncStageText(int stage);
  // The text of a failed run's status: what failed, the resource or the disk,
  // and why where that is known: for the disk the system's reason unless it
  // was full, for the resource why its page did not come.
  static QString SyncFailureText(const TSynchronizationInfo& result);
  // With the display name its caller read.
  void UpdateLatestSyncPanelItem(const std::string& name, const TSynchronizationInfo& result);
  // The scheduler waits again once no scheduled resource is left in the queue.
  void CheckScheduledSyncFinished(const std::string& resourceID);
  // Grows or shrinks the window by the log's height, from the height it had
  // before the log was shown or hidden, so that the list keeps its size.
  void ApplyDetailsVisibility(int heightBefore);

  void FormCreate();
  // Stops the queue (nothing starts any more, waiting threads are deleted
  // unstarted, running ones asked to terminate; no host call follows) and
  // writes the window's settings. The main window's close runs it while every
  // window exists, before the thread layer's shutdown waits for the threads;
  // until it does, the application's end runs both. Runs once.
  void FormDestroy();
  void Label19Click();
  void ListView1AdvancedCustomDrawItem(QTreeWidgetItem* item, int row);
  static void ListView1Deletion(QTreeWidgetItem* item);

  // The data attached to a row of ListView1; null for any other item.
  TSyncTasksListItemData* RowData(QTreeWidgetItem* row) const;

  // The clock of the log's time stamps; an empty function restores the
  // current time.
  void SetLogClock(std::function<QDateTime()> clock);

 protected:
  // Minimising lowers every listed thread to the lowest priority, and those
  // listed while the window stays minimised; restoring sets every queued one
  // to lower, those still waiting for a slice too.
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetDetailsVisible(bool visible);
  void ShowDetailsLabel();
  void Log(const QString& text);
  QString TimeStamp() const;
  void DeleteRow(QTreeWidgetItem* row);
  // The first waiting run starts, as a running one ended.
  void ResumeNextWaiting();
  // The name the resource has now, or else the one its run was listed with.
  std::string RunName(const std::string& resourceID) const;
  // The events of a listed run: those of a run whose resource was removed
  // are dropped, and its end only frees its place.
  using TRemovedRuns = std::vector<std::unique_ptr<TSyncTasksListItemData>>;
  TRemovedRuns::const_iterator FindRemovedRun(const TSyncTasksListItemData* task) const;
  bool IsRemovedRun(const TSyncTasksListItemData* task) const;
  void OnRemovedRunFinished(const TSyncTasksListItemData* task);
  void SetRowImage(QTreeWidgetItem* row, int image);
  QTreeWidgetItem* FindRow(const std::string& resourceID) const;
  // Lists pending resources until none is left or the slice's time is up.
  void BeginSlice();
  void ListPending();
  void ListResource(const std::string& resourceID, int priority, QStringList& log);
  void SliceTimerTimer();
  void SetThreadsPriority(TThreadPriority priority);
  void ResumeTask(TSyncTasksListItemData* task);
  void CentreOn(QWidget* window);
  void KeepOnScreen();

  TSyncManagerHost* Host_;
  std::function<QDateTime()> Clock_;
  bool Closing_ = false;
  bool Destroyed_ = false;
  // The rows by resource ID and the number of started ones: queueing and
  // each run's events cost the same with ten rows as with ten thousand.
  std::unordered_map<std::string, QTreeWidgetItem*> Rows_;
  int Running_ = 0;
  // Runs whose resource was removed, rowless, until their threads end; they
  // keep their places among the running ones until then.
  TRemovedRuns RemovedRuns_;
  // Queued resources waiting for a slice to list them, in queue order. A
  // close drops them: nothing waits for the rest of the slices.
  struct TPendingResource {
    std::string ID;
    int Priority;
  };
  std::deque<TPendingResource> Pending_;
  std::unordered_set<std::string> PendingIDs_;
  // Runs once the event loop has served what came before: a new slice.
  QTimer SliceTimer_;
  QElapsedTimer Slice_;
  int SliceMilliseconds_ = DefaultSliceMilliseconds;
  bool SliceListed_ = false;
  // A scheduled resource that was queued at the scheduler's last look.
  std::string ScheduledWitness_;
  // Read once per slice, not once per resource.
  std::optional<TProxyServerInfo> SliceProxy_;
};

extern TForm2* Form2;

// The program's ways to start a synchronisation and to ask whether one is
// queued; they do nothing (false) while the manager does not exist.
void StartResourceSynchronization(const std::string& resourceID, int priority);
bool IsResourceQueued(const std::string& resourceID);
