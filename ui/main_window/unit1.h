#pragma once
// The main window: the "My Resources" tree on the left, the topics and
// latest-topics pager with the browser pages on the right, menus, toolbar
// and status bar; its size, layout and views are kept between runs.
#include <QMainWindow>
#include <QSize>
#include <string>

#include "ui/sync_manager/sync_manager_host.h"
#include "ui/views/resources_tree_views.h"
#include "ui_Unit1.h"

class QActionGroup;
class QFileDialog;
class QLabel;
class QTimer;

class TForm1 : public QMainWindow, public Ui::TForm1, public TSyncManagerHost {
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

  // Steps of the life cycle whose subjects come with their own parts of the
  // window: the application's message and hint handlers, the latest-topics
  // list, the scheduler, the resource pages, the update check and the tray.
  // Each is called at its place and filled where its subject is built.
  void InstallApplicationHandlers();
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
  std::vector<TLatestSyncPanelItem>& LatestSyncItems() override { return LatestSyncItems_; }
  void RebuildLatestSyncPanel() override;
  std::vector<std::string> ScheduledResourceIDs() override;
  void SetSchedulerState(uint8_t state) override;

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

  QTimer* MarkAsRedTimer = nullptr;
  QTimer* SchedulerTimer = nullptr;
  // The import's open dialog, made at first use.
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
  bool Toggling_ = false;
  int RememberedPanelMinWidth_ = 0;
  int LayoutVariant_ = 1;
  QLabel* StatusPanel_ = nullptr;
  QActionGroup* LayoutGroup_ = nullptr;
  TTreeCountThreads CountThreads_;
  std::vector<TLatestSyncPanelItem> LatestSyncItems_;
};

extern TForm1* Form1;

// The window's size when nothing is stored, from the screen's size.
QSize DefaultMainWindowSize(const QSize& screen);

// An old file that cannot be opened, in a plain message box, as the old
// formats' readers report it.
void ShowLoadFailure(const std::string& message);

// "Layout" as stored; a value outside 0 to 3 reads as 1.
int StoredLayoutVariant();
