// The main window's side of the update check: starting it, what its results
// show, and the home page.
#include <QAction>
#include <QTimer>
#include <cmath>
#include <string>

#include "platform/main_thread.h"
#include "store/folders.h"
#include "store/settings.h"
#include "store/time_stamp.h"
#include "sync/check_for_newer_version_unit.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/small_windows.h"
#include "ui/update_check/new_version_available_unit.h"
#include "ui/update_check/no_new_version_available_unit.h"

namespace {

void ShowUpdateCheckStatus(TUpdateCheckStatus status) {
  if (!Form1 || !LangForm) return;
  switch (status) {
    case TUpdateCheckStatus::Checking:
      Form1->SetStatusText(LangForm->Edit62->text());
      break;
    case TUpdateCheckStatus::Completed:
      Form1->SetStatusText(LangForm->Edit71->text());
      break;
    case TUpdateCheckStatus::Failed:
      Form1->SetStatusText(LangForm->Edit68->text());
      break;
  }
}

// Own version against the page's, and the text that offers the page's.
bool OffersNewerVersion(const std::string& pageText, QString* shownText) {
  const TVersionRecord own = ParseProductVersionText(FileVersionInfoValue("", "ProductVersion"));
  const TVersionRecord offered = ParseLatestVersionText(pageText);
  *shownText = "Quillmere " + QString::fromStdString(FormatVersionText(offered));
  return IsNewerVersion(own, offered);
}

// The result is shown from the main window's own events, so the check's
// thread ends at once instead of waiting while the user reads a window; a
// result that arrives once the program closes is dropped.
TUpdateCheckDone Deferred(void (TForm1::*handler)(const std::string&, bool)) {
  return [handler](const std::string& pageText, bool success) {
    if (!Form1) return;
    QTimer::singleShot(0, Form1, [handler, pageText, success] {
      if (Form1 && !qm::ShutdownBegun()) (Form1->*handler)(pageText, success);
    });
  };
}

}  // namespace

void TForm1::ConnectUpdateCheck() {
  SetUpdateCheckStatusFunction(ShowUpdateCheckStatus);
  connect(CheckforUpdates1, &QAction::triggered, this, &TForm1::CheckforUpdates1Click);
  connect(HomePage1, &QAction::triggered, this, &TForm1::HomePage1Click);
}

void TForm1::StartAutomaticUpdateCheck() {
  if (!ReadBoolSetting("CheckForUpdates", true)) return;
  // Missing or unreadable means never checked; any other local day, also a
  // later one set by a wrong clock, checks again.
  const std::optional<TDateTime> last = ReadDateTimeSetting("LastAutoUpdateCheck");
  if (last && std::trunc(*last) == std::trunc(CurrentDateTime())) return;
  CheckforUpdates1->setEnabled(false);
  new TGetLatestAvailableVersion(Deferred(&TForm1::OnAutomaticUpdateCheckDone));
}

void TForm1::OnAutomaticUpdateCheckDone(const std::string& pageText, bool success) {
  WriteDateTimeSetting("LastAutoUpdateCheck", CurrentDateTime());
  CheckforUpdates1->setEnabled(true);
  ShowDefaultStatusText();
  if (!success || !NewVersionAvailableForm || !LangForm) return;
  QString shown;
  if (!OffersNewerVersion(pageText, &shown) || pageText == ReadStringSetting("DoNotNotify", "")) return;
  TNewVersionAvailableForm* form = NewVersionAvailableForm;
  form->Label2->setText(shown);
  form->CheckBox1->setText(LangForm->Edit70->text());
  form->CheckBox1->setChecked(false);
  form->exec();
  if (form->CheckBox1->isChecked()) WriteStringSetting("DoNotNotify", pageText);
}

void TForm1::CheckforUpdates1Click() {
  CheckforUpdates1->setEnabled(false);
  new TGetLatestAvailableVersion(Deferred(&TForm1::OnManualUpdateCheckDone));
}

void TForm1::OnManualUpdateCheckDone(const std::string& pageText, bool success) {
  CheckforUpdates1->setEnabled(true);
  if (!LangForm) return;
  if (!success) {
    ShowAppHint(LangForm->Edit59->text(), false);
    return;
  }
  const bool checkForUpdates = ReadBoolSetting("CheckForUpdates", true);
  QString shown;
  if (OffersNewerVersion(pageText, &shown)) {
    if (!NewVersionAvailableForm) return;
    TNewVersionAvailableForm* form = NewVersionAvailableForm;
    form->Label2->setText(shown);
    form->CheckBox1->setText(LangForm->Edit72->text());
    form->CheckBox1->setChecked(checkForUpdates);
    form->exec();
    WriteBoolSetting("CheckForUpdates", form->CheckBox1->isChecked());
  } else {
    if (!NoNewVersionAvailableForm) return;
    TNoNewVersionAvailableForm* form = NoNewVersionAvailableForm;
    form->CheckBox1->setChecked(checkForUpdates);
    form->exec();
    WriteBoolSetting("CheckForUpdates", form->CheckBox1->isChecked());
  }
}

void TForm1::HomePage1Click() { OpenHomePage(); }

void TForm1::OpenHomePage() {
  if (LangForm) OpenWebAddress(LangForm->Edit54->text());
}
