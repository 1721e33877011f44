#pragma once
// TForm1, "Quillmere", the main window: the "My Resources" tree on the left, the topics and
// latest-topics pager with the browser pages on the right, menus, toolbar
// and status bar; its size, layout and views are kept between runs.
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sync/latest_topics_list.h"
#include "sync/resource_synchronization.h"
#include "ui/main_window/topic_changes.h"
#include "ui/scheduler/scheduler_data.h"
#include "ui/sync_manager/sync_manager_host.h"
#include "ui/tray_icon.h"
#include "ui/views/resources_tree_views.h"
#include "ui_MainWindow.h"

class QActionGroup;
class QFileDialog;
class QHelpEvent;
class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class QTreeWidgetItem;
class TGenericBrowserTab;
class TGenericPage;
class TPageBrowser;
class TLatestTopicRows;
class TTopicListFill;
struct TResourceTopic;

class TForm1 : public QMainWindow, public Ui::TForm1, public TSyncManagerHost, public TLatestTopicsPage {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Life cycle: creation, the first showing, and the saving work of the
  // window's end.
  void FormCreate();
  void FormShow();
  void FormDestroy();
  // Ends the program's work once, whichever way it ends: saves while every
  // window exists, closes the gate of main-thread calls and waits for every
  // worker. The forms are destroyed afterwards.
  void CloseProgram();
  // The one way the program ends, whatever asks for it (the window's close
  // where it ends the program, the tray's "Exit", a termination signal, the
  // session's end, a restart). Decided once and not refused: work under way
  // is told to stop, every window closes, and the event loop is left by a
  // call no close query can refuse; CloseProgram runs once the loop has
  // returned, when nothing of the stack that asked is left.
  void EndProgram();
  // The desktop session ends: the program ends without a close query.
  void SessionEnd();
  // At the decided end: every other window closes (a busy one keeps its
  // close for the end of its step but is hidden at once), then this one.
  void CloseWindowsAtEnd();

  // Steps of the life cycle whose subjects come with their own parts of the
  // window: the latest-topics list, the scheduler, the resource pages, the
  // update check and the tray. Each is called at its place and filled where
  // its subject is built.
  void InitLatestTopicsList();
  void CreateSchedulerData();
  void ResetTopicListColumnWidths();
  void StartAutomaticUpdateCheck();
  void UpdateTrayTip();
  void DeselectResourcePageTopics();
  void FreeResourcePages();
  void StopLatestTopicsListThreads();
  void DestroySchedulerData();
  void DeleteTrayIcon();

  // Layout.
  void ApplyControlsLayout(int variant);
  void ToggleMyResourcesPanel();
  void ApplyHideToolBarText(bool hide);
  void ShowDefaultStatusText();
  // The texts the window took from the message texts, again from them: a
  // language applied while the program runs reaches them before its restart.
  void ShowTextsOfLanguage();

  // Handlers.
  void Exit1Click();
  void Help2Click();
  void Language1Click();
  void LayoutMenuItemOnClick(QAction* item);
  void Hidetoolbarbuttonstext1Click(bool checked);
  void ShowMyResourcesPanel1Click();
  void UnderlyingPanel2Click();
  void Label3Click();
  void ImporttheResourcesfromaFile1Click();
  void ExporttheResourcestoaFile1Click();

  // The import's window side: the wait window, the new nodes, their counts
  // and the report.
  void ImportResourcesFromFile(const std::string& archivePath);

  // The width the collapsed "My Resources" panel returns to; 0 while shown.
  int UnderlyingPanel2Tag() const;
  int UnderlyingPanel2Width() const;
  // Height of the pager when it lies above or below the browsers, else its width.
  int AdvOfficePager2Size() const;
  bool AdvOfficePager2TopOrBottom() const;
  int Panel2Height() const;
  bool Splitter1Visible() const;
  bool Shown() const { return Shown_; }
  QString StatusText() const;
  void SetStatusText(const QString& text);

  TTreeCountThreads& CountThreads() { return CountThreads_; }

  // What the Synchronization Manager asks of the main window.
  QWidget* HostWindow() override { return this; }
  void SetStatusBarText(const QString& text) override { SetStatusText(text); }
  void UpdateResourceTreeCounts(const std::string& resourceID) override;
  void RefreshResourcePage(const std::string& resourceID) override;
  void StartUpdateLatestTopicsList(const std::string& resourceID) override;
  void NotifySyncResult(const TSynchronizationInfo& result) override;
  TLatestSyncItemList& LatestSyncItems() override { return LatestSyncItems_; }
  void RebuildLatestSyncPanel() override;
  std::vector<std::string> ScheduledResourceIDs() override;
  bool IsResourceScheduled(const std::string& resourceID) override;
  void SetSchedulerState(uint8_t state) override;
  uint8_t SchedulerState() override;

  // --- Settings, update check, home page and "About"
  // (settings_and_help_commands.cpp, update_check_results.cpp) ---
  void ConnectSettingsAndHelpCommands();
  void ConnectUpdateCheck();
  void Settings1Click();
  void About1Click();
  // Callbacks of the automatic check and of "Check for Update...".
  void OnAutomaticUpdateCheckDone(const std::string& pageText, bool success);
  void OnManualUpdateCheckDone(const std::string& pageText, bool success);
  void CheckforUpdates1Click();
  void HomePage1Click();
  void OpenHomePage();
  // --- end of settings, update check, home page and "About" ---

  // ---- Scheduler ----
  // The scheduler's model, made at creation and saved and freed at the end.
  std::unique_ptr<TSchedulerData> SchedulerData;
  // Starts the scheduled resources' run in the background.
  void SchedulerTimerTimer();
  // The Scheduler window; the tool button adds the hint that the program
  // keeps working in the tray.
  void ToolButton14Click();
  void Scheduler1Click();
  // ---- end of Scheduler ----

  // ---- Search (search_command.cpp) ----
  void ToolButton9Click();
  void SearchtheResource1Click();
  void InstallSearchCommands();
  // ---- end of search ----

  // ---- Application-wide handlers (application_handlers.cpp) ----
  // The hint hook, and the saving work when the program quits or the
  // session ends. Installed before the tray's own session handler.
  void InstallApplicationHandlers();
  // The application's hint hook: a tool tip over a tree view with node
  // hints shows the node's whole text, and only when the node cuts it.
  // True when it handled the event.
  bool ApplicationEvents1ShowHint(QWidget* control, QHelpEvent* event);

  // ---- Resource pages, topic lists and reading topics (resource_pages.cpp,
  // topic_reading.cpp) ----
  // Shows the resource's page, building it when needed.
  void OpenResourcePage(const std::string& id);
  // Lookups by resource ID (compared exactly); null when there is none.
  TGenericPage* FindTopicsPage(const std::string& id) const;
  QTreeWidget* FindTopicList(const std::string& id) const;
  TGenericBrowserTab* FindBrowserTab(const std::string& id) const;
  TPageBrowser* FindPageBrowser(const std::string& id) const;
  QLabel* FindPageStatusPanel(const std::string& id) const;
  QToolButton* FindPageToolButton(const std::string& id, int tag) const;
  void SetPageToolButtonEnabled(const std::string& id, int tag, bool enabled);
  // The resource of the active topics page; "0" without one.
  std::string GetCurrentResourceID() const;
  // Starts the fill of a page's topic list from its store, in a worker; the
  // list keeps what it shows until every new row is made, then shows them
  // at once, its selected topic still selected. A newer fill replaces one
  // under way.
  void FillTopicList(QTreeWidget* list, const std::string& id);
  // True while the resource's page (any page for "") waits for its topics.
  bool TopicListFilling(const std::string& id = std::string()) const;
  // Runs step with the page's list once the fill under way has shown its
  // topics, at once when none is; never when the page goes first.
  void AfterTopicListFilled(const std::string& id, std::function<void(QTreeWidget*)> step);
  // The user changed the stored topic as `change` says: a fill under way of
  // the resource's page or of Latest Topics shows the change too.
  void KeepTopicChange(const std::string& id, const std::string& key,
                       const TTopicChangesDuringFill::TChange& change);
  void SetBrowserSessionProxy();

  void AdvOfficePager1Change(int index);
  void AdvOfficePager1ClosePage(int index);
  void ComboBox1Select(int index);
  void ListView2MouseEnter(QTreeWidget* list);
  void GenericPageShow(TGenericPage* page);
  void VirtualStringTree1FocusChanged(QTreeWidgetItem* node);
  void ListView2SelectItem(QTreeWidget* list, QTreeWidgetItem* item, bool selected);
  void MarkAsRedTimerTimer();
  void ToolButton11Click(QToolButton* button);
  void ToolButton12Click(QToolButton* button);
  void ToolButton5Click(QToolButton* button);
  void ToolButton4Click(QToolButton* button);
  void ToolButton13Click(QToolButton* button);
  void PopupMenu2Popup();
  void OpentheSelectedTopicintheBrowser2Click();
  void CopytheSelectedTopicURL1Click();
  void MarkAllTopicsasRead1Click();
  // Puts the browsers behind the proxy as set; true when that changed it.
  bool WebBrowser1BeforeNavigate2(TPageBrowser* browser);
  void WebBrowser1NavigateComplete2(TPageBrowser* browser);
  void WebBrowser1DocumentComplete(TPageBrowser* browser);
  bool OnUserScrollDuringLoad(TPageBrowser* browser);
  void OnBrowserMouseEnter(TPageBrowser* browser);
  void AttachBrowserData(TPageBrowser* browser);
  void FreeBrowserData(TPageBrowser* browser);

  // Set while a refresh rebuilds a topic list, whose selection changes then
  // mean nothing.
  bool RefreshingTopicList = false;
  // The topic the mark-as-read timer marks: {resource ID, key}.
  std::pair<std::string, std::string> PendingMarkAsReadTopic;

 private:
  void InitResourcePages();
  // A fill's rows are made a slice at a time, so events are served between.
  void MakeTopicRows(TGenericPage* page, const std::shared_ptr<TTopicListFill>& fill);
  void ShowTopicRows(TGenericPage* page, const std::shared_ptr<TTopicListFill>& fill);
  // The page's fill read its topics before its resource was removed or
  // relearned: neither they nor the rows shown stay.
  void DropOutdatedTopicRows(TGenericPage* page);
  // An empty list shows its columns while its topics are read.
  void ShowTopicListHeader(QTreeWidget* list, const std::string& id);
  void ShowTopicInBrowser(QTreeWidget* list, const std::string& id);
  void NavigatePageBrowser(TPageBrowser* browser, const std::string& url);
  void LeaveTopic(QTreeWidgetItem* item, const std::string& id);
  void OpenTopicExternally(const TResourceTopic& topic);
  QTreeWidget* TopicListOfButton(QToolButton* button, std::string* id) const;
  void SetPageStatus(const std::string& id, const QString& text);
  // The Latest Topics page fills these in; until it exists there is nothing
  // to select, mark or remove there, so they do nothing. Each only ever tries
  // the latest-topics lock.
  void SelectLatestTopicItem(const std::string& id, const std::string& key);
  void MarkLatestTopicItemRead(const std::string& id, const std::string& key);
  void ToggleLatestTopicFavorite(const std::string& id, const std::string& key);
  void AdvOfficePage2Show();
  void RemoveLatestSyncEntry(const std::string& id);
  void RemoveUnseenSyncResult(const std::string& id);
  // A login replay serves events; a selection made meanwhile waits for it.
  bool ReplayingLogin_ = false;
  std::vector<QPointer<QTreeWidget>> WaitingLists_;
  // ---- end of resource pages ----

 public:
  // ---- Resource tree commands and the hints panel (tree_commands.cpp) ----
  // Priorities of a synchronisation started from the tree.
  static constexpr int kBackgroundPriority = 1;
  static constexpr int kForegroundPriority = 2;

  void SynchronizeSelectedResources(int priority);
  void SynchronizeTreeNode(QTreeWidgetItem* node, int priority);
  void MarkAllTopicsOfResourceRead(const std::string& id);
  // What follows a finished Resource Addition Wizard for the resource it
  // made or relearned: the synchronisation its check box asked for, then the
  // offer to search the resource's site.
  void FinishResourceAddition(const std::string& id, bool synchronize);
  void OfferSiteSearch(const std::string& id);
  // Shows the Resource Addition Wizard modally for a new resource (empty ID)
  // or to relearn the resource, then does what a finished run asks for.
  void RunResourceAdditionWizard(const std::string& id);
  // Closes the resource's page and drops its Latest Topics entries; the
  // folder on disk stays.
  void CloseResourceViews(const std::string& id);
  // Removes the item from "nodes.xml" and the node from the tree, then the
  // data of every resource at and below it; false, changing nothing, when the
  // file could not be saved. The node is not used once a wait began.
  bool RemoveResourcesTreeNode(QTreeWidgetItem* node);
  void ShowHintsPanelPage(int page);
  void HideHintsPanelPage(int page);
  int ShownHintsPanelPage() const { return ShownHintsPage_; }
  void UpdateAuthorizationMenuItem(QAction* item, const TResourcesTreeNodeData* data);
  void UpdateSiteSearchMenuItem(QAction* item, const TResourcesTreeNodeData* data);

  void SynchronizeSelectedResources1Click();
  void ToolButton3Click();
  void SynchronizeSelectedResources3Click();
  void Synchronize1Click();
  void SynchronizeSelectedResources2Click();
  void SynchronizeSelectedResourcesinBackground1Click();
  void SynchronizationManager1Click();
  void AddaNewResource1Click();
  void ToolButton1Click();
  void relearn1Click();
  // "Add a Similar Resource...": the Similar Resource Addition Wizard, then
  // what its result asks for.
  void AddaSimilarResource1Click();
  void ToolButton7Click();
  void UpdateTopicsList1Click();
  void PerformResourceAuthorization1Click();
  void MarkAllTopicsasRed1Click();
  void CreateFolder2Click();
  void CreateaResourceFolder1Click();
  void RemoveSelectedItem1Click();
  void RemovetheSelectedItem1Click();
  void RenametheSelectedItem2Click();
  void RenametheSelectedItem1Click();
  void MovetotheFolder1Click();
  void MoveUp1Click();
  void MoveDown1Click();
  // Shows the Resource Properties window for the focused resource.
  void ResourceOptions1Click();
  void Button1Click();
  void Button2Click();
  void Label7Click();
  // Starts the search for other resources of the resource's site and shows
  // its window.
  void OpenOtherResourcesSearch(const std::string& id);
  void SearchforOtherResourcesfromtheSiteWhere1Click();
  void PopupMenu1Popup();
  void Resource1Click();
  // False refuses editing the node's caption (the root).
  bool VirtualStringTree1Editing(QTreeWidgetItem* node);
  void VirtualStringTree1NewText(QTreeWidgetItem* node, const QString& text);
  // Starts the in-place editor on the node's caption.
  void EditTreeNode(QTreeWidgetItem* node);

  // The resource the hints panel offers to search the site of.
  std::string SiteSearchCandidateID;

 private:
  void InitTreeCommands();
  // What of the resource's views closes without waiting: the selections and
  // its page (the Latest Topics list waits for its lock).
  void CloseResourcePages(const std::string& id);
  // Waits until no one holds the resource's store, then puts its folder aside
  // for a worker to delete.
  void DeleteResourceFolder(const std::string& id);
  // Cuts the resources' runs, closes their views and deletes their folders;
  // pagesClosed runs once their pages have closed, before anything waits.
  void DeleteResourcesData(const std::vector<std::string>& ids, const std::function<void()>& pagesClosed);
  void RemoveFocusedItem();
  void MoveFocusedNode(bool down);
  void RestoreMenuItems(QMenu* menu);
  void UpdateSharedMenuItems(const TResourcesTreeNodeData* nodeData, QAction* remove, QAction* rename,
                             QAction* authorization, QAction* markRead, QAction* siteSearch,
                             QAction* relearn);
  int ShownHintsPage_ = -1;
  // ---- end of resource tree commands ----

 public:
  QTimer* MarkAsRedTimer = nullptr;
  QTimer* SchedulerTimer = nullptr;
  // The import's open dialog, made anew for each choice.
  QFileDialog* OpenDialog();
  QFileDialog* OpenDialog1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetUnderlyingPanel2Tag(int tag);
  void SetUnderlyingPanel2Width(int width);
  void SetAdvOfficePager2Size(int size);
  void SetPanel2Height(int height);
  void ApplyPanelVisibility();
  int CheckedLayoutVariant() const;

  bool Shown_ = false;
  bool ShowPending_ = false;
  bool Closed_ = false;
  bool EndDecided_ = false;
  bool Toggling_ = false;
  int RememberedPanelMinWidth_ = 0;
  int LayoutVariant_ = 1;
  QLabel* StatusPanel_ = nullptr;
  QActionGroup* LayoutGroup_ = nullptr;
  TTreeCountThreads CountThreads_;
  TLatestSyncItemList LatestSyncItems_;

  // ---- Latest Topics page, latest-synchronisations panel and tray ----
 public:
  // The Latest Topics page.
  void ComboBox2Select();
  void ToolButton18Click();
  void ToolButton15Click();
  void ListView1SelectItem(QTreeWidgetItem* item, bool selected);
  void ListView1MouseEnter();
  // Rebuilds ListView1 from the entries, serving no events; returns the
  // selection it had (restored by RestoreLatestTopicsSelection).
  TLatestTopicsSelection FillLatestTopicsListView(const TLatestTopicEntries& entries);
  // The first item of that resource and topic key (both exact), or null.
  QTreeWidgetItem* FindLatestTopicItem(const std::string& resourceID, const std::string& key) const;
  void SetLatestTopicsListVisible(bool visible);

  // What the list threads ask of the page.
  int LatestTopicsPeriodIndex() override;
  int LatestTopicsListedPeriodIndex() override;
  std::vector<std::string> TreeResourceIDs() override;
  bool LatestTopicsFilled() override { return LatestTopicsFilled_; }
  void LatestTopicsFillStarted() override;
  void LatestTopicsFillEnded() override;
  void LatestTopicsClearStarted() override;
  void LatestTopicsClearEnded() override;
  bool LatestTopicsCancelRequested() override;
  void SetLatestTopicsProgress(int position) override;
  TLatestTopicEntries LatestTopicsEntries() override;
  TLatestTopicsSelection RebuildLatestTopicsList(const TLatestTopicEntries& entries) override;
  void RestoreLatestTopicsSelection(const TLatestTopicsSelection& selection) override;
  void StartLatestTopicsRows(TLatestTopicsRead read, std::function<void(bool)> finished) override;
  void DropLatestTopicsRows() override;
  int LatestTopicsUpdateStarted() override;
  void ReapplyLatestTopicsChanges(int update, TLatestTopicEntries& entries) override;
  void LatestTopicsUpdateEnded(int update) override;
  void DeleteLatestTopicsItems() override;
  void RemoveLatestTopicsOfResource(const std::string& resourceID) override;
  // Clears the Latest Topics selection when it holds a topic of the resource.
  void ClearLatestTopicSelectionOf(const std::string& resourceID);

  // The latest-synchronisations panel: button i shows LatestSyncItems()[i].
  void CategoryButtons1ButtonClicked(int index);

  // Results the user could not see, the tray icon and hiding into it.
  void ShowSyncResultBalloon(const TSynchronizationInfo& result);
  void ClearUnseenSyncResults();
  void SetTrayIcon(int image, const QString& tip);
  void ShowTrayBalloon(int image, const QString& title, const QString& text);
  void MinimizeToTray();
  void RestoreFromTray();
  void FormCloseQuery(bool& canClose);
  void TrayIconClicked();
  void TrayMessageClicked();
  void Exit2Click();

  qm::TTrayIcon* TrayIcon = nullptr;
  bool WindowMinimised = false;
  bool SelectingLatestTopic = false;
  std::string LastBalloonResourceID;
  std::vector<TSynchronizationInfo> UnseenSyncResults;
  // Started by the scheduler's autostart: to the tray (or minimised) after
  // the first showing.
  bool StartMinimized = false;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void SetUpLatestTopicsAndTray();
  void SetUpLatestSyncPanel();
  void SetUpTray();
  void ShowAfterFirstShowing();
  // A fill's rows are made a slice at a time, so events are served between.
  void MakeLatestTopicRows(const std::shared_ptr<TLatestTopicRows>& rows);
  // Replaces the list's rows with these at once; returns the selection it had.
  TLatestTopicsSelection ShowLatestTopicRows(const QList<QTreeWidgetItem*>& rows, int fields);

  bool LatestTopicsFilled_ = false;
  // The rows of the fill under way, null when none are being made.
  std::shared_ptr<TLatestTopicRows> LatestRows_;
  // The period of the last fill whose rows showed; -1 before the first.
  int LatestListedPeriod_ = -1;
  // From a fill's start to its end, the user's changes its rows take again.
  bool LatestFillUnderWay_ = false;
  TTopicChangesDuringFill LatestFillChanges_;
  // The same for each resource update of the list under way, by its token.
  std::map<int, TTopicChangesDuringFill> LatestUpdateChanges_;
  int LastLatestUpdate_ = 0;
  bool SessionEnding_ = false;
  Qt::WindowStates StateBeforeTray_ = Qt::WindowNoState;
  class TLatestSyncButtonDelegate* LatestSyncDelegate_ = nullptr;
  // ---- end of Latest Topics page, latest-synchronisations panel and tray ----
};

extern TForm1* Form1;

// The window's size when nothing is stored, from the screen's size.
QSize DefaultMainWindowSize(const QSize& screen);

// An old file that cannot be opened, in a plain message box, as the old
// formats' readers report it.
void ShowLoadFailure(const std::string& message);

// True when the resource's address holds exactly one short number, so that
// its site can be searched for other resources.
bool CanSearchOtherResources(const std::string& id);

// "Layout" as stored; a value outside 0 to 3 reads as 1.
int StoredLayoutVariant();
