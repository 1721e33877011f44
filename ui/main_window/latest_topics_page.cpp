// The "Latest Topics" page of the main window: the period box, "Clear" and
// "Cancel", the progress bar and the list the latest-topics threads keep.
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/ascii.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "recognition/charset/proper_charset.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/search/search_matching.h"
#include "ui/views/topic_list_views.h"

namespace {

// A row of the Latest Topics list: a topic row that also knows its resource.
class TLatestTopicItem : public TTopicListItem {
 public:
  TLatestTopicItem(const TResourceTopicAndItsResourceID& entry)
      : TTopicListItem(entry.first), ResourceID_(entry.second) {}
  const std::string& ResourceID() const { return ResourceID_; }

 private:
  std::string ResourceID_;
};

TLatestTopicItem* LatestItem(QTreeWidgetItem* item) { return dynamic_cast<TLatestTopicItem*>(item); }

// The display name and charset of each resource, read once per rebuild.
using TResourceLooks = std::map<std::string, std::pair<QString, unsigned char>>;

TLatestTopicItem* MakeLatestTopicRow(const TResourceTopicAndItsResourceID& entry, TResourceLooks& resources) {
  auto known = resources.find(entry.second);
  if (known == resources.end())
    known = resources
                .emplace(entry.second,
                         std::make_pair(QString::fromStdString(GetResourceDisplayName(entry.second)),
                                        ResourceCharsetMode(qm::ResourcesFolderPath() + entry.second + "/")))
                .first;
  auto* item = new TLatestTopicItem(entry);
  item->setText(0, known->second.first);
  // A name cut by its column is whole on hover.
  item->setToolTip(0, known->second.first);
  const TProperCharset charset(known->second.second);
  const auto& strings = entry.first.DocumentItem.InfoFieldStrings;
  for (size_t k = 0; k < strings.size(); ++k)
    item->setText(static_cast<int>(k) + 1, QString::fromStdString(charset.Convert(strings[k].Text)));
  return item;
}

// QProgressBar::setValue paints at once, and each such paint is a whole
// frame of a window that holds the browser engine's view: the new value is
// painted with the window's next frame instead.
void ShowProgress(QProgressBar* bar, int value) {
  if (bar->value() == value) return;
  bar->setUpdatesEnabled(false);
  bar->setValue(value);
  bar->setUpdatesEnabled(true);
}

// The main thread makes rows for this long, or this many, before it serves
// its events again.
constexpr qint64 kRowsSliceMilliseconds = 20;
constexpr size_t kRowsPerSliceAtMost = 1000;

// Calls back when the pointer enters the watched widget.
class TPointerEnterWatch : public QObject {
 public:
  TPointerEnterWatch(QObject* parent, std::function<void()> entered)
      : QObject(parent), Entered_(std::move(entered)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) Entered_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> Entered_;
};

}  // namespace

// A fill's rows, made a slice at a time into no list, then shown at once.
class TLatestTopicRows {
 public:
  TLatestTopicRows() = default;
  TLatestTopicRows(const TLatestTopicRows&) = delete;
  TLatestTopicRows& operator=(const TLatestTopicRows&) = delete;
  ~TLatestTopicRows() { qDeleteAll(Rows); }

  // Drops the entries, and the rows made of them, of the resources removed
  // or relearned since their read.
  void DropChangedResources() {
    const std::set<std::string> changed = TakeChangedResources(Revisions);
    if (changed.empty()) return;
    // Rows[i] was made of Entries[i]: both keep their order.
    const size_t made = static_cast<size_t>(Rows.size());
    size_t kept = 0, keptRows = 0;
    for (size_t i = 0; i < Entries.size(); ++i) {
      const bool gone = changed.count(Entries[i].second) > 0;
      if (i < made) {
        QTreeWidgetItem* row = Rows[static_cast<qsizetype>(i)];
        if (gone)
          delete row;
        else
          Rows[static_cast<qsizetype>(keptRows++)] = row;
      }
      if (gone) continue;
      if (kept != i) Entries[kept] = std::move(Entries[i]);
      ++kept;
    }
    Rows.resize(static_cast<qsizetype>(keptRows));
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(kept), Entries.end());
  }

  TLatestTopicEntries Entries;
  int PeriodIndex = 0;
  TLatestTopicsRevisions Revisions;
  std::function<void(bool)> Finished;
  TResourceLooks Resources;
  QList<QTreeWidgetItem*> Rows;
};

void TForm1::SetUpLatestTopicsAndTray() {
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setUniformRowHeights(true);
  connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            for (const QModelIndex& index : deselected.indexes())
              if (index.column() == 0) ListView1SelectItem(ListView1->topLevelItem(index.row()), false);
            for (const QModelIndex& index : selected.indexes())
              if (index.column() == 0) ListView1SelectItem(ListView1->topLevelItem(index.row()), true);
          });
  ListView1->viewport()->installEventFilter(
      new TPointerEnterWatch(ListView1, [this] { ListView1MouseEnter(); }));
  connect(ComboBox2, QOverload<int>::of(&QComboBox::activated), this, [this] { ComboBox2Select(); });
  connect(ToolButton18, &QAction::triggered, this, &TForm1::ToolButton18Click);
  connect(ToolButton15, &QAction::triggered, this, &TForm1::ToolButton15Click);
  ToolButton18->setEnabled(true);
  ToolButton15->setEnabled(false);
  ToolButton15->setProperty("Tag", 0);
  ProgressBar2->hide();
  SetLatestTopicsListVisible(false);

  SetUpLatestSyncPanel();
  SetUpTray();
}

void TForm1::InitLatestTopicsList() {
  // The list threads' idle event is made set; from here they work on this page.
  SetLatestTopicsPage(this);
}

void TForm1::StopLatestTopicsListThreads() { ::StopLatestTopicsListThreads(); }

void TForm1::AdvOfficePage2Show() {
  if (!LatestTopicsFilled_) {
    StartFillLatestTopicsList();
    LatestTopicsFilled_ = true;
  }
  if (Shown()) ClearUnseenSyncResults();
}

void TForm1::ComboBox2Select() { StartFillLatestTopicsList(); }

void TForm1::ToolButton18Click() { StartClearLatestTopicsList(); }

void TForm1::ToolButton15Click() { ToolButton15->setProperty("Tag", 1); }

void TForm1::ListView1MouseEnter() {
  if (ListView1->isEnabled() && ListView1->isVisible()) ListView1->setFocus();
}

void TForm1::SetLatestTopicsListVisible(bool visible) {
  ListView1->setVisible(visible);
  Panel8Caption->setVisible(!visible);
}

void TForm1::ListView1SelectItem(QTreeWidgetItem* item, bool selected) {
  TLatestTopicItem* row = LatestItem(item);
  if (!selected || !row || SelectingLatestTopic) return;
  std::unique_lock<std::recursive_mutex> lock(LatestTopicsListLock, std::try_to_lock);
  // A list thread is changing the list: this selection is not the user's.
  if (!lock.owns_lock()) return;
  // A row of a resource being removed opens no page for it.
  if (LatestTopicsRemovalPending(row->ResourceID())) return;
  const std::string id = row->ResourceID();
  const std::string key = row->Topic().Key;
  OpenResourcePage(id);
  AfterTopicListFilled(id, [this, id, key](QTreeWidget* list) {
    if (SelectTopicByKey(list, key) || ComboBox1->currentIndex() == 3) return;
    // The page's display mode hides the topic: show all of them.
    ComboBox1->setCurrentIndex(3);
    ComboBox1Select(3);
    OpenResourcePage(id);
    AfterTopicListFilled(id, [key](QTreeWidget* shown) { SelectTopicByKey(shown, key); });
  });
}

QTreeWidgetItem* TForm1::FindLatestTopicItem(const std::string& resourceID, const std::string& key) const {
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    TLatestTopicItem* row = LatestItem(ListView1->topLevelItem(i));
    if (row && row->ResourceID() == resourceID && row->Topic().Key == key) return row;
  }
  return nullptr;
}

TLatestTopicsSelection TForm1::FillLatestTopicsListView(const TLatestTopicEntries& entries) {
  TResourceLooks resources;
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(entries.size()));
  for (const TResourceTopicAndItsResourceID& entry : entries)
    rows.push_back(MakeLatestTopicRow(entry, resources));
  return ShowLatestTopicRows(rows, LatestTopicsFieldCount(entries));
}

TLatestTopicsSelection TForm1::ShowLatestTopicRows(const QList<QTreeWidgetItem*>& rows, int fields) {
  TLatestTopicsSelection selection;
  const QList<QTreeWidgetItem*> chosen = ListView1->selectedItems();
  if (TLatestTopicItem* row = chosen.isEmpty() ? nullptr : LatestItem(chosen.first())) {
    selection.Selected = true;
    selection.Key = row->Topic().Key;
    selection.ResourceID = row->ResourceID();
    const int index = ListView1->indexOfTopLevelItem(row);
    const int count = ListView1->topLevelItemCount();
    const int neighbour = index + 1 < count ? index + 1 : index - 1;
    if (TLatestTopicItem* next = neighbour >= 0 ? LatestItem(ListView1->topLevelItem(neighbour)) : nullptr) {
      selection.HasNeighbour = true;
      selection.NeighbourKey = next->Topic().Key;
      selection.NeighbourResourceID = next->ResourceID();
    }
  }

  // Columns and items going drop the selection; that is no user's choice.
  const QSignalBlocker blocker(ListView1->selectionModel());
  ListView1->setUpdatesEnabled(false);
  SetListViewColumnCount(ListView1, fields + 1);
  ListView1->headerItem()->setText(0, LangForm->Edit78->text());
  DeleteRowsInSlices(this, ListView1->invisibleRootItem()->takeChildren());
  ListView1->addTopLevelItems(rows);
  // The resources' names decide how wide their column is.
  SetTopicsColumnWidths(ListView1, 1, 0);
  ListView1->setUpdatesEnabled(true);
  return selection;
}

void TForm1::StartLatestTopicsRows(TLatestTopicsRead read, std::function<void(bool)> finished) {
  auto rows = std::make_shared<TLatestTopicRows>();
  rows->Entries = std::move(read.Entries);
  rows->PeriodIndex = read.PeriodIndex;
  rows->Revisions = std::move(read.Revisions);
  rows->Finished = std::move(finished);
  LatestRows_ = rows;
  MakeLatestTopicRows(rows);
}

void TForm1::DropLatestTopicsRows() { LatestRows_.reset(); }

int TForm1::LatestTopicsUpdateStarted() {
  LatestUpdateChanges_[++LastLatestUpdate_];
  return LastLatestUpdate_;
}

void TForm1::ReapplyLatestTopicsChanges(int update, TLatestTopicEntries& entries) {
  const auto found = LatestUpdateChanges_.find(update);
  if (found == LatestUpdateChanges_.end() || found->second.Empty()) return;
  for (auto& [topic, resourceID] : entries) found->second.ApplyTo(resourceID, topic);
}

void TForm1::LatestTopicsUpdateEnded(int update) { LatestUpdateChanges_.erase(update); }

void TForm1::MakeLatestTopicRows(const std::shared_ptr<TLatestTopicRows>& rows) {
  if (LatestRows_ != rows) return;
  if (qm::ProgramEndDecided() || LatestTopicsCancelRequested()) {
    // The list keeps what it shows.
    LatestRows_.reset();
    rows->Finished(false);
    return;
  }
  // A removal or a relearning served between two slices takes the
  // resource's rows; none comes back with this fill.
  rows->DropChangedResources();
  QElapsedTimer slice;
  slice.start();
  const size_t total = rows->Entries.size();
  const size_t first = static_cast<size_t>(rows->Rows.size());
  for (size_t i = first; i < total; ++i) {
    rows->Rows.push_back(MakeLatestTopicRow(rows->Entries[i], rows->Resources));
    if (i + 1 < total && (i + 1 - first >= kRowsPerSliceAtMost ||
                          ((i & 63) == 63 && slice.elapsed() >= kRowsSliceMilliseconds))) {
      // The bar is painted with the next frame, as the list is: never a frame of its own.
      ShowProgress(ProgressBar2, static_cast<int>(70 + 30 * (i + 1) / total));
      QTimer::singleShot(0, this, [this, rows] { MakeLatestTopicRows(rows); });
      return;
    }
  }
  ShowProgress(ProgressBar2, 100);
  LatestRows_.reset();
  // What the user changed meanwhile stays, also where the fill read before the change.
  if (!LatestFillChanges_.Empty())
    for (QTreeWidgetItem* item : rows->Rows)
      if (auto* row = static_cast<TLatestTopicItem*>(item);
          LatestFillChanges_.ApplyTo(row->ResourceID(), row->Topic()))
        row->UpdateImage();
  const TLatestTopicsSelection selection =
      ShowLatestTopicRows(std::exchange(rows->Rows, {}), LatestTopicsFieldCount(rows->Entries));
  LatestListedPeriod_ = rows->PeriodIndex;
  SetLatestTopicsListVisible(ListView1->topLevelItemCount() > 0);
  RestoreLatestTopicsSelection(selection);
  rows->Finished(true);
}

void TForm1::RestoreLatestTopicsSelection(const TLatestTopicsSelection& selection) {
  if (!selection.Selected) return;
  if (QTreeWidgetItem* same = FindLatestTopicItem(selection.ResourceID, selection.Key)) {
    // The same entry again: the page and the browser keep what they show.
    const bool refreshing = RefreshingTopicList;
    RefreshingTopicList = true;
    SelectingLatestTopic = true;
    SelectListItem(same);
    SelectingLatestTopic = false;
    RefreshingTopicList = refreshing;
  } else if (selection.HasNeighbour) {
    // The entry went: its neighbour is chosen as if by the user.
    SelectListItem(FindLatestTopicItem(selection.NeighbourResourceID, selection.NeighbourKey));
  }
}

int TForm1::LatestTopicsPeriodIndex() { return ComboBox2->currentIndex(); }

int TForm1::LatestTopicsListedPeriodIndex() {
  return LatestListedPeriod_ >= 0 ? LatestListedPeriod_ : ComboBox2->currentIndex();
}

std::vector<std::string> TForm1::TreeResourceIDs() {
  std::vector<std::string> ids;
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1))
    if (const TResourcesTreeNodeData* record = NodeData(node); record && record->Kind == kResourceNode)
      ids.push_back(record->ID);
  return ids;
}

void TForm1::LatestTopicsFillStarted() {
  LatestFillUnderWay_ = true;
  Panel8->hide();
  ComboBox2->setEnabled(false);
  ProgressBar2->setValue(0);
  ProgressBar2->show();
  ToolButton15->setEnabled(true);
  ToolButton15->setProperty("Tag", 0);
}

void TForm1::LatestTopicsFillEnded() {
  LatestFillUnderWay_ = false;
  LatestFillChanges_.Clear();
  ToolButton15->setEnabled(false);
  // A fill cancelled or cut short leaves the rows of the period before it:
  // the box says which.
  if (LatestListedPeriod_ >= 0) ComboBox2->setCurrentIndex(LatestListedPeriod_);
  ComboBox2->setEnabled(true);
  Panel8->show();
  SetLatestTopicsListVisible(ListView1->topLevelItemCount() > 0);
  ProgressBar2->hide();
}

void TForm1::LatestTopicsClearStarted() {
  ProgressBar2->setValue(0);
  ProgressBar2->show();
  ToolButton18->setEnabled(false);
  ComboBox2->setEnabled(false);
  ToolButton15->setEnabled(true);
  ToolButton15->setProperty("Tag", 0);
  SetLatestTopicsListVisible(false);
  Panel8->hide();
}

void TForm1::LatestTopicsClearEnded() {
  ProgressBar2->hide();
  ToolButton18->setEnabled(true);
  ToolButton15->setEnabled(false);
  ComboBox2->setEnabled(true);
  SetLatestTopicsListVisible(ListView1->topLevelItemCount() > 0);
  Panel8->show();
}

bool TForm1::LatestTopicsCancelRequested() { return ToolButton15->property("Tag").toInt() == 1; }

void TForm1::SetLatestTopicsProgress(int position) { ShowProgress(ProgressBar2, position); }

TLatestTopicEntries TForm1::LatestTopicsEntries() {
  TLatestTopicEntries entries;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
    if (TLatestTopicItem* row = LatestItem(ListView1->topLevelItem(i)))
      entries.emplace_back(row->Topic(), row->ResourceID());
  return entries;
}

TLatestTopicsSelection TForm1::RebuildLatestTopicsList(const TLatestTopicEntries& entries) {
  TLatestTopicsSelection selection = FillLatestTopicsListView(entries);
  SetLatestTopicsListVisible(ListView1->topLevelItemCount() > 0);
  return selection;
}

void TForm1::DeleteLatestTopicsItems() { ListView1->clear(); }

void TForm1::RemoveLatestTopicsOfResource(const std::string& resourceID) {
  const auto ofResource = [&](QTreeWidgetItem* item) {
    const TLatestTopicItem* row = LatestItem(item);
    return row && row->ResourceID() == resourceID;
  };
  bool any = false;
  for (int i = 0; i < ListView1->topLevelItemCount() && !any; ++i)
    any = ofResource(ListView1->topLevelItem(i));
  if (!any) return;
  // Every row out at once and the kept ones back: a row deleted in the view
  // is a change of the model of its own, seconds for many thousand rows.
  QTreeWidgetItem* current = ListView1->currentItem();
  const QList<QTreeWidgetItem*> chosen = ListView1->selectedItems();
  QTreeWidgetItem* selected = chosen.isEmpty() ? nullptr : chosen.first();
  QTreeWidgetItem* top = ListView1->itemAt(0, 0);
  ListView1->setUpdatesEnabled(false);
  QList<QTreeWidgetItem*> rows;
  {
    // The rows going out drop the selection; that is no user's choice.
    const QSignalBlocker blocker(ListView1->selectionModel());
    rows = ListView1->invisibleRootItem()->takeChildren();
  }
  QList<QTreeWidgetItem*> kept, gone;
  kept.reserve(rows.size());
  // The first row the user saw stays first, or the next one kept.
  QTreeWidgetItem* anchor = nullptr;
  for (qsizetype i = 0, first = top ? rows.indexOf(top) : -1; i < rows.size(); ++i) {
    const bool going = ofResource(rows[i]);
    (going ? gone : kept).push_back(rows[i]);
    if (!going && !anchor && first >= 0 && i >= first) anchor = rows[i];
  }
  ListView1->addTopLevelItems(kept);
  // The kept selection stays as the user left it: nothing opens again, and
  // the view does not move to it.
  SelectingLatestTopic = true;
  const bool scrolls = ListView1->hasAutoScroll();
  ListView1->setAutoScroll(false);
  if (current && !ofResource(current)) ListView1->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  if (selected && !ofResource(selected)) selected->setSelected(true);
  ListView1->setAutoScroll(scrolls);
  SelectingLatestTopic = false;
  if (anchor) ListView1->scrollToItem(anchor, QAbstractItemView::PositionAtTop);
  DeleteRowsInSlices(this, std::move(gone));
  SetLatestTopicsListVisible(!kept.isEmpty());
  ListView1->setUpdatesEnabled(true);
}

void TForm1::ClearLatestTopicSelectionOf(const std::string& resourceID) {
  for (QTreeWidgetItem* item : ListView1->selectedItems())
    if (const TLatestTopicItem* row = LatestItem(item);
        row && qm::AsciiEqualI(row->ResourceID(), resourceID)) {
      ListView1->clearSelection();
      return;
    }
}

void TForm1::SelectLatestTopicItem(const std::string& id, const std::string& key) {
  std::unique_lock<std::recursive_mutex> lock(LatestTopicsListLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  QTreeWidgetItem* item = FindLatestTopicItem(id, key);
  if (!item) return;
  SelectingLatestTopic = true;
  SelectListItem(item);
  SelectingLatestTopic = false;
}

void TForm1::MarkLatestTopicItemRead(const std::string& id, const std::string& key) {
  if (!LatestTopicsFilled_) return;
  std::unique_lock<std::recursive_mutex> lock(LatestTopicsListLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (auto* row = LatestItem(FindLatestTopicItem(id, key))) {
    row->Topic().TopicFlags = TopicFlagRead;
    row->UpdateImage();
    ListView1->viewport()->update();
  }
}

void TForm1::ToggleLatestTopicFavorite(const std::string& id, const std::string& key) {
  std::unique_lock<std::recursive_mutex> lock(LatestTopicsListLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (auto* row = LatestItem(FindLatestTopicItem(id, key))) {
    row->Topic().FavoriteTopic = !row->Topic().FavoriteTopic;
    row->UpdateImage();
    ListView1->viewport()->update();
  }
}

void TForm1::StartUpdateLatestTopicsList(const std::string& resourceID) {
  ::StartUpdateLatestTopicsList(resourceID);
}
