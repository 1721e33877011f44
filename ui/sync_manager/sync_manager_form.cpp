#include "ui/sync_manager/sync_manager_form.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cerrno>

#include "platform/language.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/system_error_text.h"
#include "platform/thread.h"
#include "store/proxy_settings.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "ui/download_failure_text.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/non_visual_unit.h"
#include "ui/views/resources_tree_views.h"
#include "ui/views/topic_list_views.h"

TForm2* Form2 = nullptr;

namespace {

constexpr int StatusColumn = 1;
constexpr int LogLineLimit = 10000;
constexpr uint8_t kSchedulerSynchronizing = 2;

// A row owns its data; the data goes with the row, however it is removed.
class TSyncTaskRow : public QTreeWidgetItem {
 public:
  explicit TSyncTaskRow(TSyncTasksListItemData* task) : Data(task) {}
  ~TSyncTaskRow() override { TForm2::ListView1Deletion(this); }
  TSyncTasksListItemData* Data;
};

TThreadPriority ToThreadPriority(int priority) { return priority == 1 ? tpLowest : tpLower; }
constexpr int ForegroundPriority = 2;

// Rows are shaded by their position as they are drawn: a deleted row moves
// every row below it, and only the drawn ones need their shade.
class TShadingDelegate : public QStyledItemDelegate {
 public:
  explicit TShadingDelegate(TForm2* form) : QStyledItemDelegate(form->ListView1), Form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!index.parent().isValid())
      Form_->ListView1AdvancedCustomDrawItem(Form_->ListView1->topLevelItem(index.row()), index.row());
    QStyledItemDelegate::paint(painter, option, index);
  }

 private:
  TForm2* Form_;
};

}  // namespace

TForm2::TForm2(TSyncManagerHost* host, QWidget* parent)
    : QWidget(parent), Host_(host ? host : dynamic_cast<TSyncManagerHost*>(Form1)) {
  setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Closing this window hides it; it never ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  ListView1->header()->resizeSection(0, 300);
  ListView1->header()->resizeSection(StatusColumn, 350);
  // The selected row stays marked while the list has no focus.
  QPalette palette = ListView1->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  ListView1->setPalette(palette);
  // A tray run of weeks must not grow the log without end.
  Memo1->setMaximumBlockCount(LogLineLimit);
  Label19->installEventFilter(this);
  ListView1->setItemDelegate(new TShadingDelegate(this));
  SliceTimer_.setSingleShot(true);
  SliceTimer_.setInterval(0);
  connect(&SliceTimer_, &QTimer::timeout, this, &TForm2::SliceTimerTimer);
  qm::SetSynchronizationMessage([self = QPointer<TForm2>(this)](const std::string& text) {
    QWidget* owner = self && self->Host_ ? self->Host_->HostWindow() : nullptr;
    ShowWarningMessage(QString::fromUtf8(text), owner);
  });
  FormCreate();
  LinkFormToLanguage(this);
  // The language's text of the label is the design's; it must tell the log's state.
  ShowDetailsLabel();
}

TForm2::~TForm2() {
  FormDestroy();
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::FormCreate() {
  resize(ReadIntSetting("F2w", width()), ReadIntSetting("F2h", height()));
  const int left = ReadIntSetting("F2l", -1);
  if (left == -1) {
    CentreOn(Host_ ? Host_->HostWindow() : nullptr);
  } else {
    move(left, ReadIntSetting("F2t", y()));
  }
  KeepOnScreen();
  const bool details = ReadBoolSetting("F2Details", false);
  if (details != !Memo1->isHidden()) SetDetailsVisible(details);
}

void TForm2::CentreOn(QWidget* window) {
  QRect area;
  if (window) {
    area = window->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

// A stored position may lie on a monitor that is no longer there.
void TForm2::KeepOnScreen() {
  const QRect frame(pos(), size());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().intersects(frame)) return;
  }
  CentreOn(nullptr);
}

void TForm2::FormDestroy() {
  if (Destroyed_) return;
  Destroyed_ = true;
  Closing_ = true;
  // Nothing starts any more; waiting threads never ran and go now, running
  // ones end at the thread layer's shutdown, whose gate keeps their events
  // away from the windows. Once the gate is closed a started thread may have
  // freed itself without its finished event: it is not touched then (the
  // shutdown terminates it anyway).
  const bool threadsAlive = !qm::ShutdownBegun();
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    TSyncTasksListItemData* task = RowData(ListView1->topLevelItem(i));
    if (!task || !task->Thread) continue;
    if (!task->Started) {
      delete task->Thread;
    } else if (threadsAlive) {
      task->Thread->Terminate();
    }
    task->Thread = nullptr;
  }
  ListView1->clear();
  Rows_.clear();
  // Told to stop when their resources went; the shutdown awaits them.
  RemovedRuns_.clear();
  Running_ = 0;
  SliceTimer_.stop();
  Pending_.clear();
  PendingIDs_.clear();

  const qm::TSettingsBatch saving;
  WriteIntSetting("F2w", width());
  WriteIntSetting("F2l", x());
  WriteIntSetting("F2t", y());
  WriteBoolSetting("F2Details", !Memo1->isHidden());
  // The stored height is always the one with the log shown.
  if (Memo1->isHidden()) SetDetailsVisible(true);
  WriteIntSetting("F2h", height());
}

void TForm2::SetDetailsVisible(bool visible) {
  // Showing the log in a shown window may already grow it to its new
  // minimum; the change is counted from the height before.
  const int heightBefore = height();
  Memo1->setVisible(visible);
  // The window's minimum height follows the log at once, not at the next layout pass.
  Panel3->layout()->invalidate();
  Panel3->updateGeometry();
  layout()->activate();
  ApplyDetailsVisibility(heightBefore);
}

void TForm2::ApplyDetailsVisibility(int heightBefore) {
  const int logHeight = Memo1->height();
  resize(width(), Memo1->isHidden() ? heightBefore - logHeight : heightBefore + logHeight);
  ShowDetailsLabel();
}

void TForm2::ShowDetailsLabel() {
  Label19->setText(Memo1->isHidden() ? LangForm->Edit124->text() : LangForm->Edit125->text());
}

void TForm2::Label19Click() { SetDetailsVisible(Memo1->isHidden()); }

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label19 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Label19Click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm2::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
  if (isMinimized() && !wasMinimized) {
    SetThreadsPriority(tpLowest);
  } else if (!isMinimized() && wasMinimized) {
    SetThreadsPriority(tpLower);
    // Those still waiting for a slice are listed at lower too, whatever
    // their call asked for: restored, every queued run runs at lower.
    for (TPendingResource& pending : Pending_) pending.Priority = ForegroundPriority;
  }
}

// A thread just resumed cannot have ended yet: its finished event waits for
// the main thread, which is here.
void TForm2::ResumeTask(TSyncTasksListItemData* task) {
  task->Thread->Resume();
  task->Started = !task->Thread->Suspended();
  if (task->Started) ++Running_;
}

void TForm2::SetThreadsPriority(TThreadPriority priority) {
  // Best effort; and once the gate is closed a started thread may be gone.
  if (Closing_ || qm::ShutdownBegun()) return;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    TSyncTasksListItemData* task = RowData(ListView1->topLevelItem(i));
    if (task && task->Thread) task->Thread->SetPriority(priority);
  }
}

void TForm2::SetLogClock(std::function<QDateTime()> clock) { Clock_ = std::move(clock); }

QString TForm2::TimeStamp() const {
  const QDateTime now = Clock_ ? Clock_() : QDateTime::currentDateTime();
  // The long time format of a locale often carries a time zone; the log
  // wants the clock time only. The date reads as the interface speaks.
  return qm::InterfaceLocale().toString(now.date(), QLocale::ShortFormat) + " " +
         now.time().toString("HH:mm:ss");
}

void TForm2::Log(const QString& text) { Memo1->appendPlainText(text); }

TSyncTasksListItemData* TForm2::RowData(QTreeWidgetItem* row) const {
  auto* task = dynamic_cast<TSyncTaskRow*>(row);
  return task ? task->Data : nullptr;
}

QTreeWidgetItem* TForm2::FindRow(const std::string& resourceID) const {
  const auto it = Rows_.find(resourceID);
  return it == Rows_.end() ? nullptr : it->second;
}

bool TForm2::IsResourceQueued(const std::string& resourceID) const {
  return FindRow(resourceID) != nullptr || PendingIDs_.count(resourceID) != 0;
}

void TForm2::ListView1Deletion(QTreeWidgetItem* item) {
  auto* task = dynamic_cast<TSyncTaskRow*>(item);
  if (!task) return;
  delete task->Data;
  task->Data = nullptr;
}

void TForm2::ListView1AdvancedCustomDrawItem(QTreeWidgetItem* item, int row) {
  ShadeAlternateListRow(ListView1, item, row);
}

void TForm2::SetRowImage(QTreeWidgetItem* row, int image) {
  row->setData(0, ImageIndexRole, image);
  row->setIcon(0, NonVisual ? NonVisual->ImageList1.Icon(image) : QIcon());
}

void TForm2::StartResourceSynchronization(const std::string& resourceID, int priority) {
  // A resource on its way out is not run again: its store is about to go.
  if (Closing_ || qm::ShutdownBegun() || IsResourceQueued(resourceID) ||
      qm::ResourceRemovalUnderWay(resourceID))
    return;
  Pending_.push_back({resourceID, priority});
  PendingIDs_.insert(resourceID);
  // The first call since the event loop last ran begins a slice; the calls
  // that follow in the same pass share its time.
  if (!SliceTimer_.isActive()) {
    BeginSlice();
    SliceTimer_.start();
  }
  ListPending();
}

void TForm2::BeginSlice() {
  Slice_.start();
  SliceListed_ = false;
  SliceProxy_.reset();
}

void TForm2::SliceTimerTimer() {
  if (Closing_ || qm::ShutdownBegun() || Pending_.empty()) return;
  BeginSlice();
  ListPending();
  if (!Pending_.empty()) SliceTimer_.start();
}

void TForm2::ListPending() {
  QStringList log;
  std::string last;
  while (!Pending_.empty() && (!SliceListed_ || Slice_.elapsed() < SliceMilliseconds_)) {
    TPendingResource next = std::move(Pending_.front());
    Pending_.pop_front();
    PendingIDs_.erase(next.ID);
    ListResource(next.ID, next.Priority, log);
    last = std::move(next.ID);
    SliceListed_ = true;
  }
  if (log.isEmpty()) return;
  // The newest row is the current one; selecting each in turn costs a
  // selection change and a scroll apiece.
  if (QTreeWidgetItem* row = FindRow(last)) ListView1->setCurrentItem(row);
  // One append and one status per slice: each costs as much as the rest of
  // a resource's listing.
  Log(log.join('\n'));
  UpdateSyncQueueStatus();
  if (Host_) Host_->RebuildLatestSyncPanel();
}

void TForm2::ListResource(const std::string& resourceID, int priority, QStringList& log) {
  // Read once for the row, the log and the thread.
  const qm::TResourceProperties properties(qm::ResourcesFolderPath() + resourceID + "/Properties.xml");
  const std::string name = GetResourceDisplayName(properties);
  auto* task = new TSyncTasksListItemData{nullptr, resourceID, false, name};
  auto* row = new TSyncTaskRow(task);
  row->setText(0, QString::fromUtf8(name));
  row->setText(StatusColumn, LangForm->Edit142->text());
  ListView1->addTopLevelItem(row);
  Rows_.emplace(resourceID, row);
  SetRowImage(row, WaitingImage);

  if (!SliceProxy_) SliceProxy_ = ReadProxySettings();
  const QPointer<TForm2> self(this);
  // The task is looked at only while the window is not closing: until then
  // it lives until its thread's finished event.
  task->Thread = new TResourceSynchronization(
      resourceID, qm::ResourcesFolderPath(), properties,
      [self, task](const TSynchronizationInfo& info) {
        if (!self || self->Closing_) return;
        if (self->IsRemovedRun(task))
          self->OnRemovedRunFinished(task);
        else
          self->OnSyncFinished(info);
      },
      [self, task](const TSynchronizationInfo& info) {
        if (self && !self->Closing_ && !self->IsRemovedRun(task)) self->OnSyncPartiallyDone(info);
      },
      [self, task](const TAdvSynchronizationProgress& progress) {
        if (self && !self->Closing_ && !self->IsRemovedRun(task)) self->OnSyncProgress(progress);
      },
      *SliceProxy_);
  // Listed by a later slice while the window is minimised, it runs as low as
  // the rows listed before; once restored, as the restore set them.
  task->Thread->SetPriority(isMinimized() ? tpLowest : ToThreadPriority(priority));

  log.append(TimeStamp() + ": " + QString::fromUtf8(name) + LangForm->Edit44->text());

  if (Running_ < MaxRunningTasks) ResumeTask(task);

  if (Host_) {
    qm::PutLatestSyncItemInFront(Host_->LatestSyncItems(),
                                 TLatestSyncPanelItem{name, LangForm->Edit20->text().toStdString(),
                                                      qm::clWindowText, qm::clWindowText, resourceID});
  }
}

QString TForm2::SyncStageText(int stage) {
  switch (stage) {
    case SyncStageDownload:
      return LangForm->Edit8->text();
    case SyncStageLogin:
      return LangForm->Edit129->text();
    case SyncStageParse:
      return LangForm->Edit9->text();
    case SyncStageExtract:
      return LangForm->Edit10->text();
    case SyncStageTimeStamp:
      return LangForm->Edit108->text();
    case SyncStageStarted:
      return LangForm->Edit12->text();
    case SyncStageFinished:
      return LangForm->Edit11->text();
    default:
      return QString();
  }
}

QString TForm2::SyncFailureText(const TSynchronizationInfo& result) {
  if (result.Status != SyncStatusNotWritten) {
    const QString why = DownloadCauseText(result.DownloadCause);
    return why.isEmpty() ? LangForm->Edit19->text() : LangForm->Edit19->text() + QStringLiteral(": ") + why;
  }
  const int32_t writeError = result.WriteError;
  if (writeError == ESTALE && qm::ClaimedDataFolderLost())
    return LangForm->Edit155->text() + LangForm->Edit212->text();
  if (writeError == 0 || writeError == ENOSPC || writeError == EDQUOT) return LangForm->Edit145->text();
  return LangForm->Edit155->text() + QString::fromStdString(SystemErrorText(writeError)).trimmed();
}

void TForm2::OnSyncProgress(const TAdvSynchronizationProgress& progress) {
  if (Closing_) return;
  QString status = SyncStageText(progress.Stage);
  if (progress.Value != -1) status += QString::number(progress.Value) + "%";
  if (QTreeWidgetItem* row = FindRow(progress.ResourceID)) {
    row->setText(StatusColumn, status);
    SetRowImage(row, RunningImage);
  }
}

std::string TForm2::RunName(const std::string& resourceID) const {
  std::string name = GetResourceDisplayName(resourceID);
  if (name.empty())
    if (const TSyncTasksListItemData* task = RowData(FindRow(resourceID))) name = task->Name;
  return name;
}

void TForm2::OnSyncPartiallyDone(const TSynchronizationInfo& result) {
  if (Closing_) return;
  const std::string name = RunName(result.ResourceID);
  Log(TimeStamp() + ": " + QString::fromUtf8(name) + LangForm->Edit45->text() + " (" +
      NewChangedTopicsText(result.NewTopics, result.ChangedTopics) + ")");
  if (!Host_) return;
  Host_->UpdateResourceTreeCounts(result.ResourceID);
  Host_->RefreshResourcePage(result.ResourceID);
  UpdateLatestSyncPanelItem(name, result);
  Host_->StartUpdateLatestTopicsList(result.ResourceID);
  Host_->NotifySyncResult(result);
}

void TForm2::OnSyncFinished(const TSynchronizationInfo& result) {
  if (Closing_) return;
  const QString resultText =
      result.Status != SyncStatusDone
          ? SyncFailureText(result)
          : LangForm->Edit48->text() + NewChangedTopicsText(result.NewTopics, result.ChangedTopics) + ")";
  const std::string name = RunName(result.ResourceID);
  Log(TimeStamp() + ": " + QString::fromUtf8(name) + " - " + resultText);

  if (QTreeWidgetItem* row = FindRow(result.ResourceID)) DeleteRow(row);
  if (ListView1->topLevelItemCount() == 0 && Pending_.empty()) {
    Log(LangForm->Edit49->text());
    Log(QString());
    hide();
  }

  ResumeNextWaiting();

  if (Host_) {
    Host_->UpdateResourceTreeCounts(result.ResourceID);
    Host_->RefreshResourcePage(result.ResourceID);
  }
  UpdateSyncQueueStatus();
  if (Host_) {
    UpdateLatestSyncPanelItem(name, result);
    Host_->StartUpdateLatestTopicsList(result.ResourceID);
    CheckScheduledSyncFinished(result.ResourceID);
    Host_->NotifySyncResult(result);
  }
}

void TForm2::ResumeNextWaiting() {
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListView1->topLevelItem(i);
    TSyncTasksListItemData* task = RowData(row);
    if (!task || !task->Thread || task->Started) continue;
    ResumeTask(task);
    row->setText(StatusColumn, "...");
    SetRowImage(row, RunningImage);
    break;
  }
}

void TForm2::ResourceRemoved(const std::string& resourceID) {
  if (Closing_ || !IsResourceQueued(resourceID)) return;
  // Not listed yet: it never had a line.
  if (PendingIDs_.erase(resourceID) != 0)
    Pending_.erase(std::remove_if(Pending_.begin(), Pending_.end(),
                                  [&](const TPendingResource& pending) { return pending.ID == resourceID; }),
                   Pending_.end());
  if (QTreeWidgetItem* row = FindRow(resourceID)) {
    auto* taskRow = static_cast<TSyncTaskRow*>(row);
    TSyncTasksListItemData* task = taskRow->Data;
    Log(TimeStamp() + ": " + QString::fromUtf8(task->Name) + LangForm->Edit213->text());
    if (task->Started) {
      // Its thread ends soon, and holds its place until then; the task
      // outlives the row so that the thread's events are known as its.
      task->Thread->Terminate();
      taskRow->Data = nullptr;
      RemovedRuns_.emplace_back(task);
    } else {
      delete task->Thread;
      task->Thread = nullptr;
    }
    Rows_.erase(resourceID);
    DeleteRow(row);
    if (ListView1->topLevelItemCount() == 0 && Pending_.empty()) {
      Log(QString());
      hide();
    }
  }
  UpdateSyncQueueStatus();
  CheckScheduledSyncFinished(resourceID);
}

TForm2::TRemovedRuns::const_iterator TForm2::FindRemovedRun(const TSyncTasksListItemData* task) const {
  return std::find_if(
      RemovedRuns_.begin(), RemovedRuns_.end(),
      [task](const std::unique_ptr<TSyncTasksListItemData>& run) { return run.get() == task; });
}

bool TForm2::IsRemovedRun(const TSyncTasksListItemData* task) const {
  return FindRemovedRun(task) != RemovedRuns_.end();
}

void TForm2::OnRemovedRunFinished(const TSyncTasksListItemData* task) {
  RemovedRuns_.erase(FindRemovedRun(task));
  --Running_;
  ResumeNextWaiting();
  UpdateSyncQueueStatus();
}

// The selection moves to the row that takes the deleted one's place, or to
// the new last row.
void TForm2::DeleteRow(QTreeWidgetItem* row) {
  const int index = ListView1->indexOfTopLevelItem(row);
  const bool wasSelected = row->isSelected();
  if (const TSyncTasksListItemData* task = RowData(row)) {
    if (task->Started) --Running_;
    Rows_.erase(task->ID);
  }
  delete row;
  const int count = ListView1->topLevelItemCount();
  if (wasSelected && count > 0)
    ListView1->setCurrentItem(ListView1->topLevelItem(std::min(index, count - 1)));
}

void TForm2::UpdateSyncQueueStatus() {
  if (!Host_ || Closing_) return;
  const int count = ListView1->topLevelItemCount() + PendingCount();
  Host_->SetStatusBarText(count == 0 ? LangForm->Edit14->text()
                                     : LangForm->Edit15->text() + QString::number(count));
}

void TForm2::UpdateLatestSyncPanelItem(const std::string& name, const TSynchronizationInfo& result) {
  if (!Host_ || Closing_) return;
  TLatestSyncPanelItem item;
  item.Name = name;
  item.ResourceID = result.ResourceID;
  if (result.Status != SyncStatusDone) {
    item.StatusText = SyncFailureText(result).toStdString();
    item.NameColor = qm::clRed;
  } else {
    item.StatusText = NewChangedTopicsText(result.NewTopics, result.ChangedTopics).toStdString();
    item.NameColor = result.NewTopics != 0 || result.ChangedTopics != 0 ? qm::clWindowText : qm::clGray;
  }
  qm::PutLatestSyncItemInFront(Host_->LatestSyncItems(), std::move(item));
  Host_->RebuildLatestSyncPanel();
}

void TForm2::CheckScheduledSyncFinished(const std::string& resourceID) {
  if (!Host_ || Closing_) return;
  // During a scheduled run every end counts: the resource that ends last may
  // have been unscheduled or removed meanwhile. The setting is read last: a
  // run of thousands of unscheduled resources reads it at none of its ends.
  if (Host_->SchedulerState() != kSchedulerSynchronizing && !Host_->IsResourceScheduled(resourceID)) return;
  if (!ReadBoolSetting("SchedulerEnabled", false)) return;
  // The scheduled resource found queued at the last look mostly still is; the
  // scheduled IDs are looked through again only once it has ended, from the
  // last one, which the scheduler queued last.
  if (IsResourceQueued(ScheduledWitness_) && Host_->IsResourceScheduled(ScheduledWitness_)) return;
  const std::vector<std::string> scheduled = Host_->ScheduledResourceIDs();
  const auto queued = std::find_if(scheduled.rbegin(), scheduled.rend(),
                                   [this](const std::string& id) { return IsResourceQueued(id); });
  if (queued != scheduled.rend()) {
    ScheduledWitness_ = *queued;
    return;
  }
  ScheduledWitness_.clear();
  Host_->SetSchedulerState(1);
}

void StartResourceSynchronization(const std::string& resourceID, int priority) {
  if (Form2) Form2->StartResourceSynchronization(resourceID, priority);
}

bool IsResourceQueued(const std::string& resourceID) { return Form2 && Form2->IsResourceQueued(resourceID); }
