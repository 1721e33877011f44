#include "ui/search/search_window.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/thread.h"
#include "store/resource_revisions.h"
#include "store/settings.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/message_dialogs.h"
#include "ui/mru_combo_box.h"
#include "ui/search/highlighting.h"

TForm14* Form14 = nullptr;

namespace {

const char* const kCheckedResourcesKey = "SearchCheckedResources";
const char* const kHistoryList = "F14CB1";
constexpr int kStatusPanelWidth = 300;
constexpr int kAllDownloadedTopics = 3;
// The node data of a result: the resource ID or the topic key, as stored.
constexpr int kResultDataRole = Qt::UserRole;
// The check state a node had when last seen, to tell a tick from other changes.
constexpr int kLastCheckRole = Qt::UserRole + 1;
// A resource node's revision of its resource, as its topics were read.
constexpr int kRevisionRole = Qt::UserRole + 2;
// How often the window shows what the walk found meanwhile.
constexpr int kShowResultsMilliseconds = 100;

QString LangText(QLineEdit* LangFormEdit) { return LangFormEdit ? LangFormEdit->text() : QString(); }

std::string ResultData(const QTreeWidgetItem* node) {
  const QByteArray data = node->data(0, kResultDataRole).toByteArray();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

void SetResultData(QTreeWidgetItem* node, const std::string& data) {
  node->setData(0, kResultDataRole, QByteArray(data.data(), static_cast<qsizetype>(data.size())));
}

bool IsCheckedResource(const QTreeWidgetItem* node) {
  const TResourcesTreeNodeData* data = NodeData(node);
  return data && data->Kind == kResourceNode && node->checkState(0) == Qt::Checked;
}

}  // namespace

TForm14::TForm14(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(ToolButton1, &QToolButton::clicked, this, &TForm14::ToolButton1Click);
  // Enter in the text starts the search, as a dialog's default button would.
  connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (ToolButton1->isEnabled()) ToolButton1->click();
  });
  connect(ToolButton3, &QToolButton::clicked, this, &TForm14::ToolButton3Click);
  connect(ToolButton2, &QToolButton::clicked, this, &TForm14::ToolButton2Click);
  connect(ToolButton5, &QToolButton::clicked, this, &TForm14::ToolButton5Click);
  connect(ToolButton6, &QToolButton::clicked, this, &TForm14::ToolButton6Click);
  connect(ToolButton7, &QToolButton::clicked, this, &TForm14::ToolButton7Click);
  connect(VirtualStringTree1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
    if (column == 0 && !Propagating_ && node->checkState(0) != node->data(0, kLastCheckRole).toInt())
      VirtualStringTree1Checked(node);
  });
  connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, &TForm14::TreeView1DblClick);
  connect(TreeView1, &QWidget::customContextMenuRequested, this, &TForm14::TreeView1ContextMenu);
  connect(JumptotheselectedItem1, &QAction::triggered, this, &TForm14::JumptotheselectedItem1Click);
  FormCreate();
  LinkFormToLanguage(this);
}

TForm14::~TForm14() {
  CountThreads_.StopAll();
  if (Form14 == this) Form14 = nullptr;
}

void TForm14::FormCreate() {
  VirtualStringTree1->setColumnWidth(0, 175);
  VirtualStringTree1->setColumnWidth(1, 40);
  VirtualStringTree1->setColumnWidth(2, 40);
  StatusPanel0 = new QLabel(StatusBar1);
  StatusPanel0->setObjectName("StatusBar1Panel0");
  StatusPanel0->setFixedWidth(kStatusPanelWidth);
  StatusBar1->addWidget(StatusPanel0);
  ProgressBar1 = new QProgressBar(StatusBar1);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  StatusBar1->addWidget(ProgressBar1, 1);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PopupMenu1->addAction(JumptotheselectedItem1);
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm14::PopupMenu1Popup);
  TreeView1->setItemDelegate(new THighlightedItemDelegate(TreeView1));
  TreeView1->setRootIsDecorated(true);
  EnableTreeNodeHints(TreeView1);
  TreeView1->viewport()->installEventFilter(this);
  ShowTimer_ = new QTimer(this);
  ShowTimer_->setInterval(kShowResultsMilliseconds);
  connect(ShowTimer_, &QTimer::timeout, this, &TForm14::ShowFoundResults);
}

void TForm14::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

bool TForm14::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TreeView1->viewport() && event->type() == QEvent::MouseMove)
    TreeView1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
  return QDialog::eventFilter(watched, event);
}

void TForm14::FormShow() {
  FitResourcesTreeColumns(VirtualStringTree1);
  CheckBox1->setChecked(ReadBoolSetting("Search_CaseSensitive", false));
  CheckBox2->setChecked(ReadBoolSetting("Search_WholeWords", false));
  CheckBox3->setChecked(ReadBoolSetting("Search_TopicParts_Name", true));
  CheckBox5->setChecked(ReadBoolSetting("Search_TopicParts_SecFields", true));
  CheckBox4->setChecked(ReadBoolSetting("Search_TopicParts_URL", false));
  (ReadBoolSetting("Search_NewChangedTopicsOnly", false) ? RadioButton2 : RadioButton1)->setChecked(true);
  const QString text = QString::fromStdString(ReadStringSetting("Search_Text", ""));

  Propagating_ = true;
  FillResourcesTree(VirtualStringTree1, Form1 ? Form1->ComboBox1->currentIndex() : 2, CountThreads_);
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1)) {
    node->setFlags((node->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate & ~Qt::ItemIsEditable);
    node->setCheckState(0, Qt::Unchecked);
  }
  const std::vector<std::string> checked = qm::SettingValueNames(kCheckedResourcesKey);
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1)) {
    const TResourcesTreeNodeData* record = NodeData(node);
    if (!record || record->Kind != kResourceNode) continue;
    if (std::find(checked.begin(), checked.end(), record->ID) == checked.end()) continue;
    node->setCheckState(0, Qt::Checked);
    PropagateCheckState(VirtualStringTree1, node);
  }
  Propagating_ = false;
  RememberCheckStates();

  LoadMruComboBox(ComboBox1, kHistoryList);
  ComboBox1->setEditText(text);
  ComboBox1->lineEdit()->selectAll();
  ComboBox1->setFocus();
}

void TForm14::done(int result) {
  // A close asked for while searching waits for the search's end.
  if (Searching_) {
    CloseRequested_ = true;
    return;
  }
  FormClose();
  QDialog::done(result);
}

void TForm14::FormClose() {
  const qm::TSettingsBatch saving;
  qm::RemoveSettingSubkey(kCheckedResourcesKey);
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1))
    if (IsCheckedResource(node)) WriteSubkeyBool(kCheckedResourcesKey, NodeData(node)->ID, true);
  WriteBoolSetting("Search_CaseSensitive", CheckBox1->isChecked());
  WriteBoolSetting("Search_WholeWords", CheckBox2->isChecked());
  WriteBoolSetting("Search_TopicParts_Name", CheckBox3->isChecked());
  WriteBoolSetting("Search_TopicParts_SecFields", CheckBox5->isChecked());
  WriteBoolSetting("Search_TopicParts_URL", CheckBox4->isChecked());
  WriteBoolSetting("Search_NewChangedTopicsOnly", RadioButton2->isChecked());
  WriteStringSetting("Search_Text", ComboBox1->currentText().toStdString());
}

void TForm14::RememberCheckStates() {
  Propagating_ = true;
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1))
    node->setData(0, kLastCheckRole, static_cast<int>(node->checkState(0)));
  Propagating_ = false;
}

void TForm14::VirtualStringTree1Checked(QTreeWidgetItem* node) {
  Propagating_ = true;
  PropagateCheckState(VirtualStringTree1, node);
  Propagating_ = false;
  RememberCheckStates();
}

void TForm14::SetAllChecks(Qt::CheckState state) {
  Propagating_ = true;
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1)) node->setCheckState(0, state);
  Propagating_ = false;
  RememberCheckStates();
}

void TForm14::ToolButton5Click() { SetAllChecks(Qt::Checked); }

void TForm14::ToolButton6Click() { SetAllChecks(Qt::Unchecked); }

void TForm14::ShowCount() {
  Label2->setText(LangText(LangForm ? LangForm->Edit40 : nullptr) + QString::number(Count_));
}

void TForm14::ToolButton1Click() {
  if (Searching_) return;
  const std::string pattern = ComboBox1->currentText().toStdString();
  if (pattern.empty()) {
    ShowErrorMessage(LangText(LangForm ? LangForm->Edit77 : nullptr), this);
    return;
  }
  Searching_ = true;
  ToolButton1->setEnabled(false);
  ToolButton3->setEnabled(true);
  Count_ = 0;
  Stop_ = false;
  AddToMruComboBox(ComboBox1, pattern, kHistoryList);
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);

  // The resources are taken as ticked now: ticks changed during the search
  // count from the next one.
  Chosen_.clear();
  std::vector<std::string> folders;
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1)) {
    if (!IsCheckedResource(node)) continue;
    Chosen_.push_back({NodeData(node)->ID, QString::fromStdString(NodeData(node)->Name)});
    folders.push_back(qm::ResourcesFolderPath() + Chosen_.back().ID + "/");
  }
  const auto cut = [this] { return SearchCut(); };
  // Counted in a worker, the window serving its events: a large store's
  // index takes a while to read, and its opening may wait for another
  // holder (the tree's counts). "Stop" and the program's end stop it there.
  int total = 0;
  qm::RunInWorkerThread(
      [&] {
        for (const std::string& folder : folders) {
          if (WorkerStopped()) return;
          total += CountResourceTopics(folder, [this] { return WorkerStopped(); });
        }
      },
      cut);
  // A range of 0 to 0 would show a busy bar.
  ProgressBar1->setRange(0, std::max(total, 1));
  ProgressBar1->setValue(0);
  TreeView1->clear();

  TSearchOptions options;
  options.Pattern = pattern;
  options.CaseSensitive = CheckBox1->isChecked();
  options.WholeWords = CheckBox2->isChecked();
  options.Name = CheckBox3->isChecked();
  options.SecondaryFields = CheckBox5->isChecked();
  options.URL = CheckBox4->isChecked();
  options.NewAndChangedOnly = RadioButton2->isChecked();

  {
    const std::lock_guard<std::mutex> lock(FoundLock_);
    Found_.clear();
  }
  Examined_ = 0;
  // The first resource is named at once, also while its store is waited for.
  Walking_ = Chosen_.empty() ? -1 : 0;
  ShownWalking_ = -1;
  ShowFoundResults();
  // The walk reads and matches in a worker and hands its hits over; the
  // window shows them a batch at a time.
  bool walkedAll = false;
  const auto walk = [&, hook = TopicWalkHookForTests] { walkedAll = WalkResources(folders, options, hook); };
  ShowTimer_->start();
  qm::RunInWorkerThread(walk, cut);
  ShowTimer_->stop();
  // Whatever was found up to the stop stays; the program's end shows nothing more.
  if (!qm::ProgramEndDecided()) ShowFoundResults();
  if (!walkedAll || qm::ProgramEndDecided()) {
    StatusPanel0->setText(LangText(LangForm ? LangForm->Edit76 : nullptr));
    EndSearch();
    return;
  }
  // A resource removed meanwhile left its topics unread: the search is done all the same.
  ProgressBar1->setValue(ProgressBar1->maximum());
  StatusPanel0->setText(LangText(LangForm ? LangForm->Edit75 : nullptr) + QString::number(Count_));
  PageControl1->setCurrentWidget(TabSheet2);
  EndSearch();
}

bool TForm14::WalkResources(const std::vector<std::string>& folders, const TSearchOptions& options,
                            const TTopicWalkHook& hook) {
  // Looked at after each topic: "Stop" ends the walk inside a resource too.
  const auto stopped = [this] { return WorkerStopped(); };
  for (size_t r = 0; r < Chosen_.size(); ++r) {
    if (stopped()) return false;
    const std::string& id = Chosen_[r].ID;
    // A removal or a relearn from here on drops what this walk finds.
    const std::uint64_t revision = qm::ResourceRevision(id);
    Walking_ = static_cast<int>(r);
    int topics = 0;
    bool cutInside = false;
    const bool read = SearchResourceTopics(
        folders[r], options,
        [&](const TResourceTopic& topic, const TSearchHit* hit) {
          ++Examined_;
          ++topics;
          if (hit) {
            TFound found{r,
                         revision,
                         {topic.Key, QString::fromStdString(SearchResultNodeText(hit->Text, hit->Matches))}};
            const std::lock_guard<std::mutex> lock(FoundLock_);
            Found_.push_back(std::move(found));
          }
          if (hook)
            qm::RunInMainThread([&] {
              ShowFoundResults();
              hook(id, topics);
              SearchCut();
            });
          // A resource removed or relearned meanwhile is read no further:
          // its removal waits for this walk's hold of its store.
          if (qm::ResourceChangedSince(id, revision)) return false;
          cutInside = stopped();
          return !cutInside;
        },
        // An opening that waits for another holder of the store gives up
        // at "Stop", at the end, and once the resource is removed.
        [&] { return stopped() || qm::ResourceChangedSince(id, revision); });
    if (cutInside || (!read && stopped())) return false;
  }
  return true;
}

bool TForm14::WorkerStopped() const { return Stop_ || qm::CurrentThreadTerminated(); }

bool TForm14::SearchCut() {
  if (qm::ProgramEndDecided()) Stop_ = true;
  return Stop_;
}

void TForm14::ShowFoundResults() {
  std::vector<TFound> found;
  {
    const std::lock_guard<std::mutex> lock(FoundLock_);
    found.swap(Found_);
  }
  std::vector<TSearchResult> results;
  for (size_t i = 0; i < found.size();) {
    const TFound& first = found[i];
    size_t next = i;
    results.clear();
    while (next < found.size() && found[next].Resource == first.Resource)
      results.push_back(std::move(found[next++].Result));
    // What was read before a removal or a relearn is gone with it.
    const std::string& id = Chosen_[first.Resource].ID;
    if (!qm::ResourceChangedSince(id, first.Revision)) {
      AddSearchResultNode(id, first.Revision, results);
      Count_ += static_cast<int>(results.size());
    }
    i = next;
  }
  ProgressBar1->setValue(std::min(Examined_.load(), ProgressBar1->maximum()));
  ShowCount();
  const int walking = Walking_;
  if (walking >= 0 && walking != ShownWalking_) {
    ShownWalking_ = walking;
    StatusPanel0->setText(LangText(LangForm ? LangForm->Edit74 : nullptr) +
                          Chosen_[static_cast<size_t>(walking)].Name);
  }
}

void TForm14::EndSearch() {
  ToolButton1->setEnabled(true);
  ToolButton3->setEnabled(false);
  Searching_ = false;
  // Once the program ends, a kept "Go to..." opens no page any more.
  if (GoToRequested_ && !qm::ProgramEndDecided()) {
    GoToRequested_ = false;
    CloseRequested_ = false;
    ToolButton7Click();
  } else if (CloseRequested_) {
    GoToRequested_ = false;
    CloseRequested_ = false;
    close();
  }
}

void TForm14::ToolButton3Click() { Stop_ = true; }

void TForm14::ToolButton2Click() { close(); }

void TForm14::AddSearchResultNode(const std::string& resourceID, std::uint64_t revision,
                                  const std::vector<TSearchResult>& results) {
  if (results.empty()) return;
  QTreeWidgetItem* resourceNode = nullptr;
  for (int i = 0; i < TreeView1->topLevelItemCount() && !resourceNode; ++i)
    if (ResultData(TreeView1->topLevelItem(i)) == resourceID) resourceNode = TreeView1->topLevelItem(i);
  const bool added = resourceNode == nullptr;
  if (added) {
    resourceNode = new QTreeWidgetItem(TreeView1);
    resourceNode->setText(0,
                          QString::fromStdString(SearchResourceNodeText(GetResourceDisplayName(resourceID))));
    SetResultData(resourceNode, resourceID);
    resourceNode->setData(0, kRevisionRole, QVariant::fromValue<qulonglong>(revision));
  }
  QList<QTreeWidgetItem*> nodes;
  nodes.reserve(static_cast<qsizetype>(results.size()));
  for (const TSearchResult& result : results) {
    auto* node = new QTreeWidgetItem();
    node->setText(0, result.Text);
    SetResultData(node, result.Key);
    nodes.push_back(node);
  }
  // One insertion for the batch: the tree lays itself out once.
  resourceNode->addChildren(nodes);
  if (added) resourceNode->setExpanded(true);
}

void TForm14::ToolButton7Click() {
  if (Searching_) {
    GoToRequested_ = true;
    return;
  }
  QTreeWidgetItem* node = TreeView1->currentItem();
  if (!node || !node->isSelected() || !Form1) return;
  // A result read before its resource was removed or relearned leads nowhere.
  const QTreeWidgetItem* resourceNode = node->parent() ? node->parent() : node;
  if (qm::ResourceChangedSince(ResultData(resourceNode),
                               resourceNode->data(0, kRevisionRole).toULongLong())) {
    ShowWarningMessage(LangText(LangForm ? LangForm->Edit80 : nullptr), this);
    return;
  }
  if (!node->parent()) {
    Form1->OpenResourcePage(ResultData(node));
  } else {
    const std::string id = ResultData(node->parent());
    const std::string key = ResultData(node);
    Form1->OpenResourcePage(id);
    Form1->AfterTopicListFilled(id, [id, key](QTreeWidget* list) {
      if (SelectTopicByKey(list, key) || !Form1 || Form1->ComboBox1->currentIndex() == kAllDownloadedTopics)
        return;
      // The topic is hidden by the display mode: show all downloaded topics.
      Form1->ComboBox1->setCurrentIndex(kAllDownloadedTopics);
      Form1->ComboBox1Select(kAllDownloadedTopics);
      Form1->OpenResourcePage(id);
      Form1->AfterTopicListFilled(id, [key](QTreeWidget* shown) { SelectTopicByKey(shown, key); });
    });
  }
  close();
}

void TForm14::TreeView1DblClick() { ToolButton7Click(); }

void TForm14::JumptotheselectedItem1Click() { ToolButton7Click(); }

void TForm14::PopupMenu1Popup() {
  const QTreeWidgetItem* node = TreeView1->currentItem();
  JumptotheselectedItem1->setEnabled(node && node->isSelected());
}

void TForm14::TreeView1ContextMenu(const QPoint& position) {
  if (QTreeWidgetItem* node = TreeView1->itemAt(position)) TreeView1->setCurrentItem(node);
  PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(position));
}

void TForm14::TreeView1MouseMove(const QPoint& position) {
  ActivateTreeNodeHint(TreeView1, position.x(), position.y());
}
