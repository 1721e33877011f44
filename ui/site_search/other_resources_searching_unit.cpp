/*
 * Runs a search for other resources like a stored one and lets the user keep what it finds.
 * BeginSubforumSearch makes a temporary run folder and starts TLookForOtherSubforums with
 * callbacks that hold the form through a QPointer. Each found result becomes a candidate folder in
 * that run folder, a checked node under the dialog tree's single top node, and a synchronization
 * run. While its ID is in qm::PendingCandidates a candidate is still synchronizing, and check
 * changes only record Data.Wanted; once it is done, AddCandidate copies it into the resources
 * folder under a group folder named after the original's host, and RemoveCandidate takes it out
 * again. The run folder is deleted on each new search and in FormDestroy, after that waits for the
 * search thread's end.
 */
#include "ui/site_search/other_resources_searching_unit.h"

#include <sys/stat.h>

#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "recognition/charset/proper_charset.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/folders.h"
#include "store/login_file.h"
#include "store/page_charset.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "store/url_helpers.h"
#include "sync/look_for_other_subforums.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/processing/progress_bar_unit.h"
#include "ui/search/search_matching.h"
#include "ui/small_windows.h"
#include "ui/views/resources_tree_views.h"
#include "ui/views/topic_list_views.h"

// The one open form; the destructor clears it only when it still points at this form.
TOtherResourcesSearchingForm* OtherResourcesSearchingForm = nullptr;

namespace {

// Prefix of candidate IDs. The same names are used in the run folder and, after copying, in the
// resources folder, so AddCandidate must check both for clashes.
constexpr char kCandidatePrefix[] = "SIMRES";

// symlink_status does not follow links, so a dangling link counts as present. When the status
// cannot be read, the path counts as absent.
bool FolderExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Makes folder + "SIMRES" + k for the first k after `start` whose name is
// free, in one step with the check, so no name is taken twice. Returns the ID,
// or "" when no folder could be made.
std::string MakeCandidateFolder(const std::string& folder, unsigned start) {
  // Tries at most 999999 numbers. For example, start 41 tries SIMRES42, then SIMRES43 while mkdir
  // reports EEXIST, and any other mkdir error ends the search at once with "".
  for (unsigned k = start + 1; k < start + 1000000; ++k) {
    std::string id = kCandidatePrefix + std::to_string(k);
    if (::mkdir((folder + id).c_str(), 0700) == 0) return id;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Seeded once per process. bound must be above zero, or the modulo divides by zero.
unsigned RandomBelow(unsigned bound) {
  static std::minstd_rand generator(std::random_device{}());
  return static_cast<unsigned>(generator() % bound);
}

// A copy of the file's bytes, written as every file of the program is;
// `mode` 0600 keeps a login to its owner.
bool CopyFileBytes(const std::string& source, const std::string& target, mode_t mode) {
  // Fails when the source cannot be read as a regular file or the atomic write fails. No partial
  // target is left to clean up here.
  std::string bytes;
  int error = 0;
  return qm::ReadRegularFile(source, bytes, error) && qm::WriteFileAtomically(target, bytes, nullptr, mode);
}

// Complete, and any state not listed, shows Edit136.
QString StateText(uint8_t state) {
  switch (state) {
    case SearchStateDownloading:
      return LangForm->Edit135->text();
    case SearchStateAnalysing:
      return LangForm->Edit140->text();
    case SearchStateStopped:
      return LangForm->Edit137->text();
    default:
      return LangForm->Edit136->text();
  }
}

// Ends in "/", so callers append file names directly.
std::string ResourcesFolderOf(const std::string& id) { return qm::ResourcesFolderPath() + id + "/"; }

}  // namespace

// Text and bold state both come from the node's Data through the form's static helpers. The bold
// font is the tree's own font, so only the weight changes.
QVariant TFoundResourceNode::data(int column, int role) const {
  if (column == 0 && role == Qt::DisplayRole)
    return TOtherResourcesSearchingForm::VirtualStringTree1GetText(this);
  if (column == 0 && role == Qt::FontRole &&
      TOtherResourcesSearchingForm::VirtualStringTree1PaintText(this)) {
    QFont font = treeWidget() ? treeWidget()->font() : QFont();
    font.setBold(true);
    return font;
  }
  return QTreeWidgetItem::data(column, role);
}

// The signals are connected before FormCreate, which ends with Label19Click, toggling the details
// panel Panel3 from the state the form was built with.
TOtherResourcesSearchingForm::TOtherResourcesSearchingForm(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  connect(Button1, &QPushButton::clicked, this, &TOtherResourcesSearchingForm::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TOtherResourcesSearchingForm::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TOtherResourcesSearchingForm::Button3Click);
  connect(ToolButton1, &QToolButton::clicked, this, &TOtherResourcesSearchingForm::ToolButton1Click);
  connect(ToolButton2, &QToolButton::clicked, this, &TOtherResourcesSearchingForm::ToolButton2Click);
  connect(VirtualStringTree1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
    if (column == 0) VirtualStringTree1Checked(node);
  });
  connect(VirtualStringTree1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { VirtualStringTree1FocusChanged(node); });
  OnLabelClick(Label19, [this] { Label19Click(); });
  FormCreate();
  LinkFormToLanguage(this);
}

TOtherResourcesSearchingForm::~TOtherResourcesSearchingForm() {
  FormDestroy();
  if (OtherResourcesSearchingForm == this) OtherResourcesSearchingForm = nullptr;
}

// ---- life cycle ----

void TOtherResourcesSearchingForm::FormCreate() {
  // The saved size is read under ORSFw/ORSFh, and the window is then centred on the primary
  // screen. For example, a 1920x1080 screen and a 600x400 window give the position (660, 340).
  resize(ReadIntSetting("ORSFw", width()), ReadIntSetting("ORSFh", height()));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
  }
  Panel4->hide();
  Label6->hide();
  Label7->hide();
  Label19Click();
}

void TOtherResourcesSearchingForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// Button1 may have been disabled by Button1Click before the last close.
void TOtherResourcesSearchingForm::FormShow() {
  Button1->setEnabled(true);
  // The language and the font of the day may take more lines than those of
  // the window's creation.
  if (Panel3->isHidden()) setFixedSize(width(), CollapsedHeight());
  // The steps below need the language texts.
  if (!LangForm) return;
  // A language applied meanwhile gave the link its form text back.
  Label19->setText(Panel3->isHidden() ? LangForm->Edit124->text() : LangForm->Edit125->text());
}

void TOtherResourcesSearchingForm::FormDestroy() {
  // Runs at most once. Destroyed_ also makes BeginSubforumSearch and AddFoundCandidate do nothing
  // from here on.
  if (Destroyed_) return;
  Destroyed_ = true;
  // Only the end of the search is waited for; nothing new starts now. Its
  // end steps run in this thread meanwhile, or not at all once the program
  // closes, and then the search sets the event itself.
  if (RunAfterCurrentSubforumSearch(nullptr))
    qm::WaitServingEvents([] { return qm::SubforumSearchFinishedEvent().IsSet(); });
  // Deleted only after the wait, since the search writes candidate folders into it until it ends.
  if (!RunTempFolder_.empty() && FolderExists(RunTempFolder_)) DeleteDirectoryTree(RunTempFolder_);
  RunTempFolder_.clear();
}

// Every way of closing ends here: close() (title bar, the buttons) and Escape.
void TOtherResourcesSearchingForm::reject() {
  FormClose();
  QDialog::reject();
}

// ClosingByStop_ is set by CloseAfterSubforumSearch just before close(). Reading it here clears
// it, so only that one close skips the hints page.
void TOtherResourcesSearchingForm::FormClose() {
  if (ClosingByStop_) {
    ClosingByStop_ = false;
  } else if (SubforumSearchRunning() && Form1) {
    // Closed from the title bar or the keyboard: the search goes on.
    Form1->ShowHintsPanelPage(1);
  }
}

// A minimised dialog would hide the search with no way back. Minimising is undone, and
// Button1Click is queued so it runs after this state change has been handled.
void TOtherResourcesSearchingForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized)) return;
  // Minimising sends the search to the background instead.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  QMetaObject::invokeMethod(this, &TOtherResourcesSearchingForm::Button1Click, Qt::QueuedConnection);
}

// ---- starting and ending ----

void TOtherResourcesSearchingForm::SetStatusTexts(const QString& text) {
  Label5->setText(text);
  if (Form1) Form1->Label9->setText(text);
}

// The search starts only after any search thread still running has ended, or at once when none
// runs.
void TOtherResourcesSearchingForm::StartOtherResourcesSearch() {
  SetStatusTexts(LangForm->Edit141->text());
  Button2->setEnabled(false);
  RunAfterSubforumSearchThread([this] { BeginSubforumSearch(); });
}

// RunAfterCurrentSubforumSearch returns false when no search thread runs. The handler then runs
// here, synchronously.
void TOtherResourcesSearchingForm::RunAfterSubforumSearchThread(const std::function<void()>& handler) {
  if (!RunAfterCurrentSubforumSearch(handler)) handler();
}

// Every item of this tree is made in this file as a TFoundResourceNode, which makes the cast hold.
// The result is null while the tree is empty.
TFoundResourceNode* TOtherResourcesSearchingForm::TopNode() const {
  return static_cast<TFoundResourceNode*>(VirtualStringTree1->topLevelItem(0));
}

// A new search on a destroyed form would write into a folder nothing deletes.
void TOtherResourcesSearchingForm::BeginSubforumSearch() {
  if (Destroyed_) return;
  GroupFolderID_.clear();
  if (!RunTempFolder_.empty() && FolderExists(RunTempFolder_)) DeleteDirectoryTree(RunTempFolder_);
  RunTempFolder_ = MakeTempSubfolder("QLM_subforums");
  // The run works on a copy of StoredID_, so a later change of StoredID_ does not affect the
  // candidates of this run.
  OriginalID_ = StoredID_;
  Label3->setText(QString::fromStdString(GetResourceDisplayName(OriginalID_)));
  Label5->clear();
  Label7->clear();
  Edit1->clear();
  ListView1->clear();
  Label6->hide();
  Label7->hide();

  Button1->setVisible(true);
  Button2->setText(LangForm->Edit134->text());
  Button2->setEnabled(true);
  {
    // Blocked so clearing and refilling the tree does not reach VirtualStringTree1Checked or the
    // focus handler for the nodes being removed.
    const QSignalBlocker blocker(VirtualStringTree1);
    VirtualStringTree1->clear();
    auto* top = new TFoundResourceNode();
    top->Data.Text = (LangForm->Edit139->text() + " (0)").toStdString();
    // The top node has no check box; VirtualStringTree1Checked ignores it as well.
    top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    VirtualStringTree1->addTopLevelItem(top);
  }
  Panel4->hide();

  // Callbacks can arrive after the form is gone. Report and Finished then do nothing, and Found
  // returns false, so no candidate is kept.
  QPointer<TOtherResourcesSearchingForm> self(this);
  TSubforumSearchEvents events;
  events.Report = [self](const TLookForOtherSubforums& search) {
    if (self) self->ReportSearchState(search.State(), search.FoundCount());
  };
  events.Found = [self](const TLookForOtherSubforums& search) {
    return self && self->AddFoundCandidate(search);
  };
  events.Finished = [self] {
    if (!self) return;
    self->Button1->setVisible(false);
    self->Button2->setText(LangForm->Edit138->text());
  };
  if (RunTempFolder_.empty()) {
    // Without its folder no candidate could be kept: the search ends as one
    // that found nothing.
    ReportSearchState(SearchStateComplete, 0);
    events.Finished();
    return;
  }
  TLookForOtherSubforums::Start(OriginalID_, std::move(events));
}

// Updates both this form's labels and the main window's. The count labels show only once something
// has been found.
void TOtherResourcesSearchingForm::ReportSearchState(uint8_t state, int foundCount) {
  const QString text = StateText(state);
  const QString count = QString::number(foundCount);
  if (Form1) {
    Form1->Label8->setVisible(foundCount > 0);
    Form1->Label10->setVisible(foundCount > 0);
    Form1->Label9->setText(text);
    Form1->Label10->setText(count);
  }
  // A search that ends with nothing found adds Edit66 to its text, and the text is bold only once
  // the search is complete.
  Label5->setText(state == SearchStateComplete && foundCount == 0 ? text + LangForm->Edit66->text() : text);
  QFont font = Label5->font();
  font.setBold(state == SearchStateComplete);
  Label5->setFont(font);
  Label6->setVisible(foundCount > 0);
  Label7->setVisible(foundCount > 0);
  Label7->setText(count);
}

// Runs only after the search thread has ended. ClosingByStop_ is set before close() so FormClose
// does not show the hints page again.
void TOtherResourcesSearchingForm::CloseAfterSubforumSearch() {
  if (Form1) Form1->HideHintsPanelPage(1);
  ClosingByStop_ = true;
  close();
  if (GroupFolderID_.empty() || !Form1) return;
  QTreeWidget* tree = Form1->VirtualStringTree1;
  // Every ancestor is expanded, so the group folder this run filled is visible and selected in the
  // main tree.
  if (QTreeWidgetItem* group = FindTreeNodeByResourceID(tree, GroupFolderID_)) {
    for (QTreeWidgetItem* n = group; n; n = n->parent()) n->setExpanded(true);
    tree->scrollToItem(group);
    tree->setCurrentItem(group);
    group->setSelected(true);
  }
}

// Sends the search to the background: the dialog closes, and the main window's hints page 1 goes
// on showing the state.
void TOtherResourcesSearchingForm::Button1Click() {
  Button1->setEnabled(false);
  if (Form1) Form1->ShowHintsPanelPage(1);
  close();
}

// Button2 reads Edit134 during a search and Edit138 after it. Either way the form closes only once
// the search thread has ended.
void TOtherResourcesSearchingForm::Button2Click() {
  SetStatusTexts(LangForm->Edit141->text());
  Button2->setEnabled(false);
  RunAfterSubforumSearchThread([this] { CloseAfterSubforumSearch(); });
}

void TOtherResourcesSearchingForm::Button3Click() {
  // The address may come from an imported archive: only web pages open.
  OpenWebAddress(Edit1->text());
}

// ---- candidates ----

bool TOtherResourcesSearchingForm::AddFoundCandidate(const TLookForOtherSubforums& search) {
  if (Destroyed_ || RunTempFolder_.empty() || !TopNode()) return false;
  // The random start spreads the first number over 1 to 1000 before the free-name search.
  const std::string id = MakeCandidateFolder(RunTempFolder_, RandomBelow(1000));
  if (id.empty()) return false;
  const std::string folder = RunTempFolder_ + id + "/";
  const std::string original = ResourcesFolderOf(search.OriginalID());
  const std::string title =
      TProperCharset(search.CharsetMode()).Convert(ExtractPageTitle(search.AcceptedPageFile()));

  // A candidate without its structure or its own properties could never be
  // synchronised as the resource it claims to be: it is dropped.
  bool written = WriteResourceStructure(folder + "Resource.sstr2", search.Structure()) &&
                 CopyFileBytes(original + "Properties.xml", folder + "Properties.xml", 0666);
  if (written) {
    qm::TResourceProperties properties(folder + "Properties.xml");
    std::string page2, page3;
    // A second or third page address that cannot be derived from the accepted probe URL is stored
    // as empty instead of as the original's.
    if (search.Page2URL().empty() ||
        !DeriveSimilarPageURL(search.BaseURL(), search.Page2URL(), search.AcceptedProbeURL(), page2))
      page2.clear();
    if (search.Page3URL().empty() ||
        !DeriveSimilarPageURL(search.BaseURL(), search.Page3URL(), search.AcceptedProbeURL(), page3))
      page3.clear();
    written = properties.IsValid() && qm::SetGeneralValue(properties, "DisplayName", title) &&
              qm::SetResourceURLsValue(properties, "BaseURL", search.AcceptedProbeURL()) &&
              qm::SetResourceURLsValue(properties, "Page2URL", page2) &&
              qm::SetResourceURLsValue(properties, "Page3URL", page3);
  }
  // The partial folder is removed, so its ID becomes free again.
  if (!written) {
    DeleteDirectoryTree(folder);
    return false;
  }
  // The login copy is kept private with mode 0600. Its failure does not drop the candidate.
  if (search.LoginRequired())
    CopyFileBytes(original + "authorization.data", folder + "authorization.data", 0600);

  TFoundResourceNode* top = TopNode();
  // For example, with three results found so far the top node reads Edit139 followed by " (3)" and
  // turns bold.
  top->Data.Text =
      (LangForm->Edit139->text() + " (" + QString::number(search.FoundCount()) + ")").toStdString();
  top->Data.Bold = 1;
  {
    // Blocked so setting the check box here does not run VirtualStringTree1Checked for a node
    // still being built.
    const QSignalBlocker blocker(VirtualStringTree1);
    auto* node = new TFoundResourceNode();
    node->Data.Text = title;
    node->Data.Items = search.AcceptedItems();
    node->Data.Link = search.AcceptedProbeURL();
    node->Data.CandidateID = id;
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Checked);
    top->addChild(node);
    top->setExpanded(true);
  }
  VirtualStringTree1->viewport()->update();

  // Registered as pending before its run starts, so a check change arriving meanwhile only records
  // the wish.
  qm::PendingCandidates().Add(id);
  StartCandidateSynchronization(id, search.AcceptedItems());
  return true;
}

// The callback removes the ID from the pending set even when the form is gone, so the set never
// keeps a finished run.
void TOtherResourcesSearchingForm::StartCandidateSynchronization(const std::string& id,
                                                                 const std::vector<TDocumentItem>& items) {
  QPointer<TOtherResourcesSearchingForm> self(this);
  auto* run = new TResourceSynchronization(
      id, RunTempFolder_, items,
      [self](const TSynchronizationInfo& info) {
        if (self)
          self->OnCandidateSynchronized(info);
        else
          qm::PendingCandidates().Remove(info.ResourceID);
      },
      nullptr, nullptr);
  run->Resume();
  if (!run->Suspended()) return;
  // The program closes: the run never starts and nothing waits for it.
  delete run;
  qm::PendingCandidates().Remove(id);
}

// Searched from the last child. When a new search has cleared the tree, no node matches and only
// the pending ID is removed.
void TOtherResourcesSearchingForm::OnCandidateSynchronized(const TSynchronizationInfo& info) {
  qm::PendingCandidates().Remove(info.ResourceID);
  TFoundResourceNode* top = TopNode();
  if (!top) return;
  for (int i = top->childCount(); i-- > 0;) {
    auto* node = static_cast<TFoundResourceNode*>(top->child(i));
    if (node->Data.CandidateID != info.ResourceID) continue;
    // Added as made; a change of the check box meanwhile counts as its
    // latest state only, applied once now.
    AddCandidate(node);
    if (!node->Data.Wanted) RemoveCandidate(node);
    return;
  }
}

// Data.Wanted keeps the latest wish whether it is applied now or when the synchronization ends.
void TOtherResourcesSearchingForm::AddOrRemoveCandidateResource(TFoundResourceNode* node, bool add) {
  node->Data.Wanted = add;
  // Still being synchronised: its end applies the latest wish.
  if (qm::PendingCandidates().Contains(node->Data.CandidateID)) return;
  if (add)
    AddCandidate(node);
  else
    RemoveCandidate(node);
}

// Data.Added makes repeated adds do nothing. Without the main window there is no tree to add to,
// and the node stays not added.
void TOtherResourcesSearchingForm::AddCandidate(TFoundResourceNode* node) {
  if (node->Data.Added || !Form1) return;
  QTreeWidget* tree = Form1->VirtualStringTree1;
  const std::string resources = qm::ResourcesFolderPath();

  // The group folder is made once per run under ROOT, named after the host of the original's
  // BaseURL. It is made again when it has gone from the main tree, for example after its last
  // candidate was removed.
  if (GroupFolderID_.empty() || !FindTreeNodeByResourceID(tree, GroupFolderID_)) {
    const qm::TResourceProperties properties(ResourcesFolderOf(OriginalID_) + "Properties.xml");
    const std::string name = URLHostPart(qm::GetResourceURLsValue(properties, "BaseURL", ""));
    qm::TResourcesTree model(resources);
    const std::string group = model.AddFolder("ROOT", name);
    // Without a group folder the candidate is not added, and Added stays false, so a later check
    // tries again.
    if (group.empty()) return;
    GroupFolderID_ = group;
    if (QTreeWidgetItem* root = tree->topLevelItem(0))
      AddResourcesTreeNode(tree, root, group, kFolderNode, name);
  }

  // Candidate IDs were chosen free only in the run folder. For example, if SIMRES1 and SIMRES2
  // exist among the resources, a clashing candidate is renamed to the first k free in both
  // folders, here SIMRES3, moved in the run folder first and then recorded on the node.
  std::string newID = node->Data.CandidateID;
  if (FolderExists(resources + newID)) {
    for (unsigned k = 1;; ++k) {
      newID = kCandidatePrefix + std::to_string(k);
      if (!FolderExists(resources + newID) && !FolderExists(RunTempFolder_ + newID)) break;
    }
    if (!MoveDirectory(RunTempFolder_ + node->Data.CandidateID, RunTempFolder_ + newID)) return;
    node->Data.CandidateID = newID;
  }
  // The copy goes into the resources folder; the run folder's copy stays until the run folder is
  // deleted.
  if (!CopyDirectory(RunTempFolder_ + newID, resources + newID)) return;
  qm::KeepLoginPrivate(resources + newID);
  {
    qm::TResourcesTree model(resources);
    model.MoveNodeToParent(newID, GroupFolderID_);
  }
  if (QTreeWidgetItem* group = FindTreeNodeByResourceID(tree, GroupFolderID_)) {
    TResourcesTreeItem* item = AddResourcesTreeNode(tree, group, newID, kResourceNode, node->Data.Text);
    // The new resource shows the number of items the search accepted, and zero for the second
    // count.
    item->SetCounts(std::to_string(node->Data.Items.size()), "0");
  }
  node->Data.Added = true;
}

// A resource missing from the main tree counts as removed. When RemoveResourcesTreeNode fails,
// Added stays true.
void TOtherResourcesSearchingForm::RemoveCandidate(TFoundResourceNode* node) {
  if (!node->Data.Added || !Form1) return;
  QTreeWidget* tree = Form1->VirtualStringTree1;
  if (QTreeWidgetItem* item = FindTreeNodeByResourceID(tree, node->Data.CandidateID))
    if (!Form1->RemoveResourcesTreeNode(item)) return;
  node->Data.Added = false;
  QTreeWidgetItem* group = GroupFolderID_.empty() ? nullptr : FindTreeNodeByResourceID(tree, GroupFolderID_);
  // The group folder goes once it is empty, and its ID is cleared so the next add makes a new one.
  if (group && group->childCount() == 0 && Form1->RemoveResourcesTreeNode(group)) GroupFolderID_.clear();
}

void TOtherResourcesSearchingForm::SetAllChecked(bool checked) {
  TFoundResourceNode* top = TopNode();
  if (!top) return;
  // The buttons and the tree are disabled because events are served during the loop, and a click
  // there would start a second pass over the same nodes.
  ToolButton1->setEnabled(false);
  ToolButton2->setEnabled(false);
  VirtualStringTree1->setEnabled(false);
  const int count = top->childCount();
  if (ProgressBarForm) {
    ProgressBarForm->ProgressBar1->setMaximum(count);
    ProgressBarForm->ProgressBar1->setValue(0);
    ProgressBarForm->show();
    ProgressBarForm->raise();
  }
  qm::ServeMainThreadEvents();
  const Qt::CheckState target = checked ? Qt::Checked : Qt::Unchecked;
  // Walks from the last child. Served events may shrink the list, which the check below catches.
  for (int i = count; i-- > 0;) {
    // Served events may have started a new search, which cleared the tree.
    if (TopNode() != top || i >= top->childCount()) break;
    auto* node = static_cast<TFoundResourceNode*>(top->child(i));
    if (node->checkState(0) != target) {
      {
        const QSignalBlocker blocker(VirtualStringTree1);
        // The check box is set with signals blocked, so AddOrRemoveCandidateResource runs exactly
        // once for the node, here.
        node->setCheckState(0, target);
      }
      AddOrRemoveCandidateResource(node, checked);
    }
    if (ProgressBarForm) ProgressBarForm->ProgressBar1->setValue(ProgressBarForm->ProgressBar1->value() + 1);
    // Serves events about once in every five nodes, keeping the window and the progress bar live
    // without serving them after each node.
    if (RandomBelow(5) == 2) qm::ServeMainThreadEvents();
  }
  VirtualStringTree1->viewport()->update();
  if (ProgressBarForm) ProgressBarForm->hide();
  ToolButton1->setEnabled(true);
  ToolButton2->setEnabled(true);
  VirtualStringTree1->setEnabled(true);
}

void TOtherResourcesSearchingForm::ToolButton1Click() { SetAllChecked(true); }

void TOtherResourcesSearchingForm::ToolButton2Click() { SetAllChecked(false); }

// Ignores the top node, and any change that already matches Data.Wanted, so a repeated signal does
// not add or remove twice.
void TOtherResourcesSearchingForm::VirtualStringTree1Checked(QTreeWidgetItem* node) {
  auto* found = static_cast<TFoundResourceNode*>(node);
  if (!found || found == TopNode()) return;
  const bool checked = found->checkState(0) == Qt::Checked;
  if (checked == found->Data.Wanted) return;
  AddOrRemoveCandidateResource(found, checked);
}

// The detail panel shows only for a candidate. Its columns and charset come from the original
// resource, because the candidate shares that structure.
void TOtherResourcesSearchingForm::VirtualStringTree1FocusChanged(QTreeWidgetItem* node) {
  if (!node) {
    Panel4->hide();
    return;
  }
  Panel4->setVisible(node != TopNode());
  if (node == TopNode()) return;
  const auto* found = static_cast<TFoundResourceNode*>(node);
  const std::string folder = ResourcesFolderOf(OriginalID_);
  TInformationExtraction structure;
  ReadResourceStructure(folder + "Resource.sstr2", structure);
  BuildInfoFieldColumns(structure, ListView1, "");
  FillTopicsListView(ListView1, found->Data.Items, ResourceCharsetMode(folder));
  Edit1->setText(QString::fromStdString(found->Data.Link));
}

QString TOtherResourcesSearchingForm::VirtualStringTree1GetText(const TFoundResourceNode* node) {
  return QString::fromStdString(node->Data.Text);
}

bool TOtherResourcesSearchingForm::VirtualStringTree1PaintText(const TFoundResourceNode* node) {
  return node->Data.Bold == 1;
}

// ---- details ----

int TOtherResourcesSearchingForm::CollapsedHeight() const {
  // The wrapped explanation needs the lines of the window's width, more than
  // the layout's minimum counts.
  const int wrapped = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : 0;
  return std::max({layout()->minimumSize().height(), minimumSizeHint().height(), wrapped});
}

void TOtherResourcesSearchingForm::Label19Click() {
  if (!LangForm) return;
  // Collapsing: a maximised window is made normal first, so the height measured is the window's
  // own. For example, a full height of 700 with 300 collapsed remembers 400 for the details and
  // fixes the size at 300.
  if (!Panel3->isHidden()) {
    if (isMaximized()) showNormal();
    const int full = height();
    Panel3->hide();
    layout()->activate();
    const int collapsed = CollapsedHeight();
    DetailsHeight_ = std::max(0, full - collapsed);
    setFixedSize(width(), collapsed);
    Label19->setText(LangForm->Edit124->text());
  } else {
    // Expanding: the fixed size is lifted, and the remembered details height is added back; in the
    // example, 300 + 400 gives 700.
    Panel3->show();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(width(), height() + DetailsHeight_);
    Label19->setText(LangForm->Edit125->text());
  }
}
