#include "ui/main_window/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <map>

#include "import/resource_import.h"
#include "import/resource_info_conversion.h"
#include "platform/folder_removal.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/thread.h"
#include "recognition/structure/old_structure_conversion.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/login_file.h"
#include "store/settings.h"
#include "store/unfinished_commits.h"
#include "ui/app_hint_unit.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/language_selection.h"
#include "ui/main_window/resource_pages.h"
#include "ui/message_dialogs.h"
#include "ui/non_visual_unit.h"
#include "ui/settings_failure.h"
#include "ui/single_instance.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/views/topic_list_views.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kCollapsedPanelWidth = 20;
constexpr int kTogglePauseMs = 20;
constexpr int kTreeColumns = 3;
constexpr int kSplitterWidth = 3;

// A stored list index; one outside the list reads as the default, so a
// list never starts without a selection.
int StoredIndex(const std::string& name, int defaultIndex, int count) {
  const int index = ReadIntSetting(name, defaultIndex);
  return index >= 0 && index < count ? index : defaultIndex;
}

}  // namespace

QSize DefaultMainWindowSize(const QSize& screen) {
  const int height = screen.height() - 50 < 750 ? screen.height() - 30 : 750;
  const int width = screen.width() - 50 < 1000 ? screen.width() - 50 : 1000;
  return {width, height};
}

void ShowLoadFailure(const std::string& message) { ShowPlainMessage(QString::fromStdString(message), Form1); }

int StoredLayoutVariant() {
  const int variant = ReadIntSetting("Layout", 1);
  return variant >= 0 && variant <= 3 ? variant : 1;
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setupUi(this);

  // The toolbar's buttons carry the names of their commands.
  for (QAction* action : ToolBar1->actions()) {
    if (QWidget* button = ToolBar1->widgetForAction(action); button && !action->isSeparator())
      button->setObjectName(action->objectName());
  }
  if (auto* synchronize = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(ToolButton3))) {
    synchronize->setMenu(PopupMenu3);
    synchronize->setPopupMode(QToolButton::MenuButtonPopup);
  }

  // The data module is made first; its pictures serve every window.
  if (NonVisual) {
    for (QAction* action : ToolBar1->actions()) {
      static const std::map<QString, int> images = {{"ToolButton1", 0}, {"ToolButton3", 1},
                                                    {"ToolButton7", 2}, {"ToolButton9", 3},
                                                    {"ToolButton8", 4}, {"ToolButton14", 5}};
      if (const auto it = images.find(action->objectName()); it != images.end())
        action->setIcon(NonVisual->ImageList2.Icon(it->second));
    }
    AdvOfficePager2->setTabIcon(0, NonVisual->ImageList1.Icon(15));
    AdvOfficePager2->setTabIcon(1, NonVisual->ImageList1.Icon(14));
  }

  StatusPanel_ = new QLabel(StatusBar1);
  StatusPanel_->setObjectName("StatusBar1Panel0");
  StatusPanel_->setMinimumWidth(50);
  StatusBar1->addWidget(StatusPanel_, 1);

  MarkAsRedTimer = new QTimer(this);
  MarkAsRedTimer->setObjectName("MarkAsRedTimer");
  MarkAsRedTimer->setInterval(2000);
  SchedulerTimer = new QTimer(this);
  SchedulerTimer->setObjectName("SchedulerTimer");

  // Without an open page the browsers' area still shows as an area of its own.
  PageControl1->setBackgroundRole(QPalette::Base);
  PageControl1->setAutoFillBackground(true);

  // The topic lists start without columns; their pages give them theirs.
  ListView1->setColumnCount(0);

  VirtualStringTree1->setColumnWidth(0, 175);
  VirtualStringTree1->setColumnWidth(1, 40);
  VirtualStringTree1->setColumnWidth(2, 40);

  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter3->setStretchFactor(0, 1);
  Splitter3->setStretchFactor(1, 0);

  LayoutGroup_ = new QActionGroup(this);
  for (QAction* item : {Variant11, Variant21, Variant31, Variant41}) LayoutGroup_->addAction(item);

  // Commands whose windows come later stay disabled until then.
  for (QAction* later : {AddaNewResource1,
                         AddaSimilarResource1,
                         SearchforOtherResourcesfromtheSiteWhere1,
                         relearn1,
                         PerformResourceAuthorization1,
                         MarkAllTopicsasRed1,
                         CreateFolder2,
                         RemoveSelectedItem1,
                         RenametheSelectedItem2,
                         SynchronizeSelectedResources1,
                         SynchronizeSelectedResources2,
                         SynchronizationManager1,
                         SearchtheResource1,
                         UpdateTopicsList1,
                         Synchronize1,
                         ResourceOptions1,
                         PerformResourceAuthorization2,
                         MarkAllTopicsasRed2,
                         CreateaResourceFolder1,
                         RemovetheSelectedItem1,
                         RenametheSelectedItem1,
                         MovetotheFolder1,
                         MoveUp1,
                         MoveDown1,
                         SearchforOtherResourcesfromtheSiteWhere2,
                         relearn2,
                         CopytheSelectedTopicURL1,
                         SynchronizeSelectedResources3,
                         SynchronizeSelectedResourcesinBackground1,
                         ToolButton1,
                         ToolButton3,
                         ToolButton9,
                         ToolButton7,
                         ToolButton18,
                         ToolButton15,
                         Exit2})
    later->setEnabled(false);

  connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
  connect(Help2, &QAction::triggered, this, &TForm1::Help2Click);
  connect(Language1, &QAction::triggered, this, &TForm1::Language1Click);
  connect(LayoutGroup_, &QActionGroup::triggered, this, &TForm1::LayoutMenuItemOnClick);
  connect(Hidetoolbarbuttonstext1, &QAction::triggered, this, &TForm1::Hidetoolbarbuttonstext1Click);
  connect(ShowMyResourcesPanel1, &QAction::triggered, this, &TForm1::ShowMyResourcesPanel1Click);
  connect(ImporttheResourcesfromaFile1, &QAction::triggered, this,
          &TForm1::ImporttheResourcesfromaFile1Click);
  connect(ExporttheResourcestoaFile1, &QAction::triggered, this, &TForm1::ExporttheResourcestoaFile1Click);
  UnderlyingPanel2->installEventFilter(this);
  Label3->installEventFilter(this);
  ConnectSettingsAndHelpCommands();

  InstallSearchCommands();
  InstallApplicationHandlers();

  InitResourcePages();
  SetUpLatestTopicsAndTray();
  InitTreeCommands();
  FormCreate();
  LinkFormToLanguage(this);
}

TForm1::~TForm1() {
  StopShowingSettingsProblems();
  // Count threads reach the tree through the main thread: stop them while it exists.
  CountThreads_.StopAll();
  if (LatestTopicsPage() == this) SetLatestTopicsPage(nullptr);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
  // What killed runs left goes first: their temporary folders (with copies
  // of recorded logins) are taken away at once and deleted by a worker, and
  // an import's or a wizard's folders go before anything opens the tree,
  // which would list them. Then data of older versions is converted.
  qm::RemoveStalePrivateTempFolders();
  const std::string resources = qm::ResourcesFolderPath();
  // Removed resources whose deletion the end or a kill cut short.
  qm::RemoveFoldersLeftAside(resources);
  RemoveUnfinishedImports(resources);
  qm::FinishUnfinishedCommits({}, resources);
  ShowSettingsProblems();
  ConvertOldStructureFiles(resources, ShowLoadFailure);
  ConvertResourceInfoFiles(resources);
  // Logins imported by older versions were left readable by everyone.
  qm::KeepLoginsPrivate(resources);

  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize defaults = DefaultMainWindowSize(screen ? screen->geometry().size() : QSize(1280, 1024));
  resize(ReadIntSetting("F1w", defaults.width()), ReadIntSetting("F1h", defaults.height()));
  if (screen) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  if (ReadBoolSetting("F1isMaksimized", false)) setWindowState(windowState() | Qt::WindowMaximized);

  const bool hide = ReadBoolSetting("HideToolBarText", false);
  ApplyHideToolBarText(hide);
  Hidetoolbarbuttonstext1->setChecked(hide);

  InitLatestTopicsList();
  CreateSchedulerData();
  HintsPanel->hide();
  RememberedPanelMinWidth_ = UnderlyingPanel2->minimumWidth();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first showing's work needs the laid-out sizes, so it runs right after.
  if (!Shown_ && !ShowPending_) {
    ShowPending_ = true;
    QMetaObject::invokeMethod(this, &TForm1::FormShow, Qt::QueuedConnection);
  }
}

void TForm1::FormShow() {
  if (Shown_ || Closed_) return;
  Shown_ = true;
  LatestSyncItems_.clear();

  ComboBox1->clear();
  ComboBox1->addItems(
      {LangForm->Edit1->text(), LangForm->Edit2->text(), LangForm->Edit3->text(), LangForm->Edit4->text()});
  ComboBox1->setCurrentIndex(StoredIndex("DisplayMode", 2, ComboBox1->count()));
  ComboBox2->clear();
  ComboBox2->addItems({LangForm->Edit105->text(), LangForm->Edit106->text(), LangForm->Edit107->text()});
  ComboBox2->setCurrentIndex(StoredIndex("LatestTopicsDisplayMode", 0, ComboBox2->count()));

  const bool panelVisible = ReadBoolSetting("MyResourcesPanelVisible", true);
  ShowMyResourcesPanel1->setChecked(panelVisible);
  if (panelVisible) {
    UnderlyingPanel2->setMinimumWidth(RememberedPanelMinWidth_);
    SetUnderlyingPanel2Tag(0);
    ApplyPanelVisibility();
    SetUnderlyingPanel2Width(ReadIntSetting("UP1w", UnderlyingPanel2->baseSize().width()));
    UnderlyingPanel2->unsetCursor();
  } else {
    UnderlyingPanel2->setMinimumWidth(0);
    SetUnderlyingPanel2Tag(ReadIntSetting("UP1w", kCollapsedPanelWidth));
    // The strip is narrower than the panel's content allows: hide that first.
    ApplyPanelVisibility();
    SetUnderlyingPanel2Width(kCollapsedPanelWidth);
    UnderlyingPanel2->setCursor(Qt::PointingHandCursor);
  }

  SetPanel2Height(ReadIntSetting("P2h", Panel2->baseSize().height()));
  ApplyControlsLayout(StoredLayoutVariant());
  SetAdvOfficePager2Size(ReadIntSetting("Aop2hw", AdvOfficePager2Size()));
  ResetTopicListColumnWidths();
  // The stored widths below are the user's; the defaults show the captions.
  FitResourcesTreeColumns(VirtualStringTree1);

  FillResourcesTree(VirtualStringTree1, ComboBox1->currentIndex(), CountThreads_);
  if (QTreeWidgetItem* root = VirtualStringTree1->topLevelItem(0)) {
    QTreeWidgetItem* focus = root->childCount() > 0 && root->isExpanded() ? root->child(0) : root;
    VirtualStringTree1->setCurrentItem(focus);
  }
  for (int column = 0; column < VirtualStringTree1->columnCount(); ++column)
    VirtualStringTree1->setColumnWidth(column, ReadIntSetting("TreeColumn" + std::to_string(column),
                                                              VirtualStringTree1->columnWidth(column)));

  StartAutomaticUpdateCheck();
  ShowDefaultStatusText();

  // No wait at all would mark a topic read while the user still moves on.
  const int interval = ReadIntSetting("MarkRedAfter", 2) * 1000;
  MarkAsRedTimer->setInterval(interval == 0 ? 1 : interval);
  if (ReadBoolSetting("SchedulerEnabled", false)) UpdateTrayTip();
  ShowAfterFirstShowing();
}

void TForm1::FormDestroy() {
  const qm::TSettingsBatch saving;
  DeselectResourcePageTopics();
  const bool maximized = isMaximized();
  WriteBoolSetting("F1isMaksimized", maximized);
  if (!maximized) {
    WriteIntSetting("F1h", height());
    WriteIntSetting("F1w", width());
  }
  for (int column = 0; column < kTreeColumns; ++column)
    WriteIntSetting("TreeColumn" + std::to_string(column), VirtualStringTree1->columnWidth(column));

  const int tag = UnderlyingPanel2Tag();
  WriteIntSetting("UP1w", tag != 0 ? tag : UnderlyingPanel2Width());
  WriteBoolSetting("MyResourcesPanelVisible", tag == 0);
  WriteIntSetting("P2h", Panel2Height());
  WriteIntSetting("Aop2hw", AdvOfficePager2Size());

  if (VirtualStringTree1->topLevelItemCount() > 0) {
    qm::TResourcesTree model(qm::ResourcesFolderPath());
    SaveCollapsedState(VirtualStringTree1, model);
  }
  FreeResourcePages();

  WriteIntSetting("DisplayMode", ComboBox1->currentIndex());
  WriteIntSetting("LatestTopicsDisplayMode", ComboBox2->currentIndex());
  if (const int variant = CheckedLayoutVariant(); variant >= 0) WriteIntSetting("Layout", variant);
  WriteBoolSetting("HideToolBarText", Hidetoolbarbuttonstext1->isChecked());
  StopLatestTopicsListThreads();
  DestroySchedulerData();
  if (ReadBoolSetting("SchedulerEnabled", false)) DeleteTrayIcon();
}

void TForm1::CloseProgram() {
  if (Closed_) return;
  Closed_ = true;
  MarkAsRedTimer->stop();
  SchedulerTimer->stop();
  if (Shown_) FormDestroy();
  if (Form2) Form2->FormDestroy();
  qm::BeginShutdown();
  CountThreads_.StopAll();
  qm::ShutdownThreads();
}

void TForm1::EndProgram() {
  if (EndDecided_ || Closed_) return;
  EndDecided_ = true;
  qm::DecideProgramEnd();
  // A start made from now on must not be sent to this window: it waits for
  // the data folder and runs itself.
  StopAnsweringLaterStarts();
  MarkAsRedTimer->stop();
  SchedulerTimer->stop();
  // Nothing here waits: downloads are cut and workers told to stop, and the
  // windows' steps see the decided end and leave without a message.
  qm::TerminateThreads();
  CloseWindowsAtEnd();
  if (qm::ApplicationLoopRunning()) {
    // Every running event loop returns, and so does any opened before the
    // program's own loop has returned; the program's start-up runs
    // CloseProgram once that loop has.
    qm::ExitEventLoops();
    return;
  }
  // Without the program's loop (a window driven by itself) the end runs
  // here, or once the waits under way have returned.
  qm::AfterMainThreadWaits([this] { CloseProgram(); });
}

void TForm1::CloseWindowsAtEnd() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this || !window->isVisible()) continue;
    // A window at rest closes as it always does; a busy one keeps that
    // close for the end of its step, and is hidden here all the same.
    if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
    window->hide();
  }
  hide();
}

void TForm1::SessionEnd() {
  SessionEnding_ = true;
  EndProgram();
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  if (!SessionEnding_ && !EndDecided_) FormCloseQuery(canClose);
  event->setAccepted(canClose);
  if (canClose) EndProgram();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == UnderlyingPanel2) UnderlyingPanel2Click();
    if (watched == Label3) Label3Click();
  }
  return QMainWindow::eventFilter(watched, event);
}

int TForm1::UnderlyingPanel2Tag() const { return UnderlyingPanel2->property("Tag").toInt(); }

void TForm1::SetUnderlyingPanel2Tag(int tag) { UnderlyingPanel2->setProperty("Tag", tag); }

int TForm1::UnderlyingPanel2Width() const { return Splitter1->sizes().value(0); }

void TForm1::SetUnderlyingPanel2Width(int width) {
  const QList<int> sizes = Splitter1->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  Splitter1->setSizes({width, std::max(0, total - width)});
}

bool TForm1::AdvOfficePager2TopOrBottom() const { return Splitter2->orientation() == Qt::Vertical; }

int TForm1::AdvOfficePager2Size() const {
  return Splitter2->sizes().value(Splitter2->indexOf(AdvOfficePager2));
}

void TForm1::SetAdvOfficePager2Size(int size) {
  const QList<int> sizes = Splitter2->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  const int rest = std::max(0, total - size);
  Splitter2->setSizes(Splitter2->indexOf(AdvOfficePager2) == 0 ? QList<int>{size, rest}
                                                               : QList<int>{rest, size});
}

int TForm1::Panel2Height() const { return Splitter3->sizes().value(1); }

void TForm1::SetPanel2Height(int height) {
  const QList<int> sizes = Splitter3->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  Splitter3->setSizes({std::max(0, total - height), height});
}

bool TForm1::Splitter1Visible() const {
  return Splitter1->handleWidth() > 0 && Splitter1->handle(1)->isEnabled();
}

void TForm1::ApplyPanelVisibility() {
  const bool shown = UnderlyingPanel2Tag() == 0;
  Panel1->setVisible(shown);
  // The splitter manages its handle's visibility itself; a handle of no
  // width that ignores the mouse is as good as none.
  Splitter1->setHandleWidth(shown ? kSplitterWidth : 0);
  Splitter1->handle(1)->setEnabled(shown);
  ShowMyResourcesPanel1->setChecked(shown);
}

void TForm1::ApplyControlsLayout(int variant) {
  // 0 pager on top, 1 left, 2 right, 3 at the bottom.
  const bool topOrBottom = variant == 0 || variant == 3;
  const bool pagerFirst = variant == 0 || variant == 1;
  Splitter2->setOrientation(topOrBottom ? Qt::Vertical : Qt::Horizontal);
  Splitter2->insertWidget(pagerFirst ? 0 : 1, AdvOfficePager2);
  Splitter2->setStretchFactor(Splitter2->indexOf(AdvOfficePager2), 0);
  Splitter2->setStretchFactor(Splitter2->indexOf(PageControl1), 1);
  AdvOfficePager2->setTabPosition(topOrBottom ? QTabWidget::East : QTabWidget::South);
  const QRect client = UnderlyngPanel->contentsRect();
  SetAdvOfficePager2Size(topOrBottom ? client.height() / 2 : (client.width() - UnderlyingPanel2Tag()) / 2);
  LayoutVariant_ = variant;
  if (QAction* item = MainWindowControlsLayout1->actions().value(variant)) item->setChecked(true);
}

int TForm1::CheckedLayoutVariant() const {
  const QList<QAction*> items = MainWindowControlsLayout1->actions();
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->isChecked()) return i;
  return -1;
}

void TForm1::ToggleMyResourcesPanel() {
  if (Toggling_) return;
  Toggling_ = true;
  const int tag = UnderlyingPanel2Tag();
  // Kept at once, as the other View options: a refusal is told now, not
  // only when the windows are gone.
  {
    const qm::TSettingsBatch saving;
    WriteIntSetting("UP1w", tag != 0 ? tag : UnderlyingPanel2Width());
    WriteBoolSetting("MyResourcesPanelVisible", tag != 0);
  }
  if (tag == 0) {
    const int width = UnderlyingPanel2Width();
    SetUnderlyingPanel2Tag(width);
    ApplyPanelVisibility();
    UnderlyingPanel2->setMinimumWidth(0);
    SetUnderlyingPanel2Width((width - kCollapsedPanelWidth) / 2);
    QTimer::singleShot(kTogglePauseMs, this, [this] {
      SetUnderlyingPanel2Width(kCollapsedPanelWidth);
      UnderlyingPanel2->setCursor(Qt::PointingHandCursor);
      Toggling_ = false;
    });
  } else {
    SetUnderlyingPanel2Width((tag - kCollapsedPanelWidth) / 2);
    QTimer::singleShot(kTogglePauseMs, this, [this, tag] {
      UnderlyingPanel2->setMinimumWidth(RememberedPanelMinWidth_);
      SetUnderlyingPanel2Width(tag);
      SetUnderlyingPanel2Tag(0);
      ApplyPanelVisibility();
      UnderlyingPanel2->unsetCursor();
      Toggling_ = false;
    });
  }
}

void TForm1::ApplyHideToolBarText(bool hide) {
  ToolBar1->setToolButtonStyle(hide ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
  for (QAction* action : ToolBar1->actions()) {
    QWidget* button = ToolBar1->widgetForAction(action);
    if (!button || action->isSeparator()) continue;
    if (hide)
      button->setMinimumSize(0, 0);
    else
      button->setMinimumSize(86, 48);
  }
}

void TForm1::ShowTextsOfLanguage() {
  if (!LangForm || !Shown_) return;
  const auto refill = [](QComboBox* box, const QStringList& items) {
    const int index = box->currentIndex();
    for (int i = 0; i < box->count() && i < items.size(); ++i) box->setItemText(i, items[i]);
    box->setCurrentIndex(index);
  };
  refill(ComboBox1, {LangForm->Edit1->text(), LangForm->Edit2->text(), LangForm->Edit3->text(),
                     LangForm->Edit4->text()});
  refill(ComboBox2, {LangForm->Edit105->text(), LangForm->Edit106->text(), LangForm->Edit107->text()});
  if (ListView1->columnCount() > 0) ListView1->headerItem()->setText(0, LangForm->Edit78->text());
  for (int i = 0; i < AdvOfficePager1->count(); ++i)
    if (auto* page = qobject_cast<TGenericPage*>(AdvOfficePager1->widget(i))) {
      TInformationExtraction structure;
      if (ReadResourceStructure(qm::ResourcesFolderPath() + page->ResourceID() + "/Resource.sstr2",
                                structure))
        SetInfoFieldColumnCaptions(page->ListView2, structure);
    }
}

void TForm1::ShowDefaultStatusText() { SetStatusText(LangForm->Edit73->text()); }

QString TForm1::StatusText() const { return StatusPanel_->text(); }

void TForm1::SetStatusText(const QString& text) { StatusPanel_->setText(text); }

void TForm1::Exit1Click() {
  // With no tray to hide into, "Exit" ends the program whatever the
  // scheduler: minimised instead, the window would vanish on a desktop
  // without a taskbar too. The window's own close still puts it on the
  // taskbar then.
  if (!qm::TTrayIcon::IsAvailable()) {
    EndProgram();
    return;
  }
  close();
}

void TForm1::Help2Click() {
  // No help file ships; when one is installed beside the program it opens.
  const QString file = QCoreApplication::applicationDirPath() + "/Help/" + LangForm->Edit100->text();
  if (QFileInfo(file).isFile()) QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TForm1::Language1Click() {
  if (Form10) Form10->exec();
}

void TForm1::LayoutMenuItemOnClick(QAction* item) {
  const int variant = MainWindowControlsLayout1->actions().indexOf(item);
  if (variant < 0) return;
  ApplyControlsLayout(variant);
  ResetTopicListColumnWidths();
  WriteIntSetting("Layout", variant);
}

void TForm1::Hidetoolbarbuttonstext1Click(bool checked) {
  ApplyHideToolBarText(checked);
  WriteBoolSetting("HideToolBarText", checked);
}

void TForm1::ShowMyResourcesPanel1Click() {
  // A click during the panel's move changes nothing, its check mark neither.
  if (Toggling_) {
    ShowMyResourcesPanel1->setChecked(!ShowMyResourcesPanel1->isChecked());
    return;
  }
  ToggleMyResourcesPanel();
}

void TForm1::UnderlyingPanel2Click() {
  if (UnderlyingPanel2Tag() != 0) ToggleMyResourcesPanel();
}

void TForm1::Label3Click() {
  ToggleMyResourcesPanel();
  if (!ReadBoolSetting("MyResourcePanelHintShow", true) || !AppHintForm1 || !LangForm) return;
  WriteBoolSetting("MyResourcePanelHintShow", !ShowAppHint(LangForm->Edit126->text(), true));
}

void TForm1::UpdateResourceTreeCounts(const std::string& resourceID) {
  CountThreads_.Start(VirtualStringTree1, ComboBox1->currentIndex(), {resourceID});
}
