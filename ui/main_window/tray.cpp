// Results the user could not see, the tray icon, hiding into the tray and
// coming back, and the close query that decides between the two.
#include <QApplication>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "store/settings.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/non_visual_unit.h"
#include "ui/views/resources_tree_views.h"
#include "ui/views/topic_list_views.h"

namespace {

// Indices into NonVisual's image list. The same index goes to the tray icon together with the icon
// it picks.
constexpr int kTrayResultsImage = 16;
constexpr int kTrayIdleImage = TNonVisual::kProgramImage;
constexpr int kTraySynchronisingImage = 18;

// Read anew on each call with a default of false, so the tray tip, balloons and close-to-tray
// follow the setting as it stands at that moment.
bool SchedulerEnabled() { return ReadBoolSetting("SchedulerEnabled", false); }

// Gives an empty icon while NonVisual does not exist.
QIcon TrayImage(int image) { return NonVisual ? NonVisual->ImageList1.Icon(image) : QIcon(); }

}  // namespace

void TForm1::SetUpTray() {
  TrayIcon = new qm::TTrayIcon(this);
  TrayIcon->SetContextMenu(TrayPopupMenu);
  connect(TrayIcon, &qm::TTrayIcon::Clicked, this, &TForm1::TrayIconClicked);
  connect(TrayIcon, &qm::TTrayIcon::MessageClicked, this, &TForm1::TrayMessageClicked);
  connect(Exit2, &QAction::triggered, this, &TForm1::Exit2Click);
  Exit2->setEnabled(true);
  // The window hides into the tray; a dialog closed meanwhile must not end
  // the program as the last window.
  QApplication::setQuitOnLastWindowClosed(false);
  // Read once here. ShowAfterFirstShowing acts on it after the window has first been shown.
  StartMinimized = QCoreApplication::arguments().contains(QStringLiteral("/Minimized"));
}

void TForm1::ShowAfterFirstShowing() {
  if (SchedulerEnabled()) UpdateTrayTip();
  if (!StartMinimized) return;
  // Hiding needs both a tray and the scheduler. Otherwise the window goes to the taskbar, where
  // the user can still find it.
  if (SchedulerEnabled() && qm::TTrayIcon::IsAvailable()) {
    MinimizeToTray();
  } else {
    WindowMinimised = true;
    showMinimized();
  }
}

void TForm1::NotifySyncResult(const TSynchronizationInfo& result) {
  // A run with no new or changed topics records nothing and shows no balloon. It still refreshes
  // the tip, so the synchronising icon goes back to idle.
  if (result.NewTopics > 0 || result.ChangedTopics > 0) {
    const bool latestTopicsShown = AdvOfficePager2->currentWidget() == AdvOfficePage2;
    const bool otherResourceShown =
        AdvOfficePager2->currentWidget() == AdvOfficePage1 && GetCurrentResourceID() != result.ResourceID;
    // A result counts as unseen when the window is minimised or hidden. It also counts when the
    // resource page shows another resource and the latest topics page is not showing.
    if (WindowMinimised || !isVisible() || (!latestTopicsShown && otherResourceShown)) {
      // Each resource keeps one entry, and the newest replaces the older one. For example,
      // resource A with 3 new topics and then A with 2 new leaves one entry of 2, not 5.
      UnseenSyncResults.erase(std::remove_if(UnseenSyncResults.begin(), UnseenSyncResults.end(),
                                             [&](const TSynchronizationInfo& seen) {
                                               return seen.ResourceID == result.ResourceID;
                                             }),
                              UnseenSyncResults.end());
      UnseenSyncResults.push_back(result);
    }
    ShowSyncResultBalloon(result);
  }
  UpdateTrayTip();
}

void TForm1::ShowSyncResultBalloon(const TSynchronizationInfo& result) {
  if (!SchedulerEnabled()) return;
  const QString text = QString::fromStdString(GetResourceDisplayName(result.ResourceID)) + ": " +
                       NewChangedTopicsText(result.NewTopics, result.ChangedTopics);
  LastBalloonResourceID = result.ResourceID;
  ShowTrayBalloon(kTrayResultsImage, qm::kProductName, text);
}

void TForm1::RemoveUnseenSyncResult(const std::string& id) {
  UnseenSyncResults.erase(
      std::remove_if(UnseenSyncResults.begin(), UnseenSyncResults.end(),
                     [&](const TSynchronizationInfo& seen) { return seen.ResourceID == id; }),
      UnseenSyncResults.end());
  UpdateTrayTip();
}

void TForm1::ClearUnseenSyncResults() {
  UnseenSyncResults.clear();
  UpdateTrayTip();
}

void TForm1::DeleteTrayIcon() { TrayIcon->Remove(); }

void TForm1::SetTrayIcon(int image, const QString& tip) { TrayIcon->SetIcon(image, TrayImage(image), tip); }

void TForm1::ShowTrayBalloon(int image, const QString& title, const QString& text) {
  TrayIcon->ShowMessage(image, TrayImage(image), title, text);
}

void TForm1::UpdateTrayTip() {
  if (!SchedulerEnabled()) return;
  if (!UnseenSyncResults.empty()) {
    int32_t newTopics = 0, changedTopics = 0;
    for (const TSynchronizationInfo& seen : UnseenSyncResults) {
      newTopics += seen.NewTopics;
      changedTopics += seen.ChangedTopics;
    }
    // Totals are summed over all entries. For example, entries (2 new, 1 changed) and (3 new, 0
    // changed) show 5 new and 1 changed from 2 resources.
    SetTrayIcon(kTrayResultsImage, qm::kProductName + " - " + NewChangedTopicsText(newTopics, changedTopics) +
                                       " " + LangForm->Edit110->text() +
                                       QString::number(UnseenSyncResults.size()) + LangForm->Edit111->text());
  } else if (SchedulerState() == TSchedulerData::Synchronizing) {
    SetTrayIcon(kTraySynchronisingImage, LangForm->Edit112->text());
  } else {
    SetTrayIcon(kTrayIdleImage, LangForm->Edit113->text());
  }
}

void TForm1::MinimizeToTray() {
  WindowMinimised = true;
  // Without a tray the window stays on the taskbar, the only way back.
  if (!qm::TTrayIcon::IsAvailable()) {
    showMinimized();
    return;
  }
  // The tray may have come after the icon was last asked for: without the
  // icon there the hidden window could not be brought back.
  UpdateTrayTip();
  if (!TrayIcon->Visible()) SetTrayIcon(kTrayIdleImage, LangForm->Edit113->text());
  // The minimised flag is dropped so the window returns in its earlier state. For example, a
  // maximised window comes back maximised rather than minimised.
  StateBeforeTray_ = windowState() & ~Qt::WindowMinimized;
  hide();
}

void TForm1::RestoreFromTray() {
  // A window hidden into the tray takes its saved state. A window minimised on the taskbar only
  // loses the minimised flag.
  const Qt::WindowStates state = isHidden() ? StateBeforeTray_ : windowState() & ~Qt::WindowMinimized;
  setWindowState(state);
  show();
  raise();
  activateWindow();
  WindowMinimised = false;
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Only a real change of minimised state updates the flag. hide() is not such a change, so the
    // flag stays true while the window sits in the tray.
    if (windowState() & Qt::WindowMinimized)
      WindowMinimised = true;
    else if (change->oldState() & Qt::WindowMinimized)
      WindowMinimised = false;
  }
  QMainWindow::changeEvent(event);
}

void TForm1::FormCloseQuery(bool& canClose) {
  canClose = true;
  // With the scheduler on, closing a visible window hides it into the tray. Closing it while
  // minimised really closes it.
  if (SchedulerEnabled() && !WindowMinimised) {
    MinimizeToTray();
    canClose = false;
  }
}

void TForm1::TrayIconClicked() {
  RestoreFromTray();
  // A single unseen result opens that resource's page and drops only its entry. Several results
  // show the latest topics page and clear every entry.
  if (UnseenSyncResults.size() == 1) {
    const std::string id = UnseenSyncResults.front().ResourceID;
    AdvOfficePager2->setCurrentWidget(AdvOfficePage1);
    OpenResourcePage(id);
    RemoveUnseenSyncResult(id);
  } else if (UnseenSyncResults.size() > 1) {
    AdvOfficePager2->setCurrentWidget(AdvOfficePage2);
    ClearUnseenSyncResults();
  }
}

void TForm1::TrayMessageClicked() {
  // Empty until a balloon has been shown. It is also cleared when the balloon's resource is
  // removed.
  if (LastBalloonResourceID.empty()) return;
  const std::string id = LastBalloonResourceID;
  RestoreFromTray();
  AdvOfficePager2->setCurrentWidget(AdvOfficePage1);
  OpenResourcePage(id);
  RemoveUnseenSyncResult(id);
}

void TForm1::Exit2Click() { EndProgram(); }
