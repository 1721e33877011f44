/*
 * Runs the multi-page wizard that makes a new resource from an existing one. Page 0 reserves a
 * fresh RES<n> ID with a work folder under the temporary path. Page 1 copies the chosen resource's
 * structure file and Properties.xml there. The login page replays the copied login. The check page
 * downloads the address on a worker job and lists the items the copied structure finds. Pages 4
 * and 5 capture next-page addresses unless they can be derived, and the name page builds the
 * resource in a staging folder before one rename puts it into place. Advance runs each page's step
 * under Busy_ and records the page in PageHistory_ for "< Previous"; FormClose deletes the work
 * folder.
 */
#include "wizards/similar_resource_wizard.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEngineView>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "browser/browser_engine.h"
#include "browser/login_replay.h"
#include "platform/folder_ops.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "recognition/charset/proper_charset.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/html/recognition_limits.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/folders.h"
#include "store/login_file.h"
#include "store/page_charset.h"
#include "store/page_lines.h"
#include "store/proxy_settings.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "sync/download_url_and_convert_links.h"
#include "sync/resource_synchronization.h"
#include "ui/download_failure_text.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/processing/processing_window.h"
#include "ui/small_windows.h"
#include "ui/views/topic_list_views.h"
#include "ui/wizard_windows/web_page_view.h"
#include "wizards/resource_addition_wizard.h"
#include "wizards/resource_export.h"
#include "wizards/resource_staging.h"
#include "wizards/wizard_browser_page.h"
#include "wizards/wizard_job.h"

namespace fs = std::filesystem;

// The single window other code reaches; the destructor sets it back to null only while it still
// points at this window.
TForm13* Form13 = nullptr;

namespace {

// Files inside the work folder: the downloaded page as it came, its link-converted copy shown in
// the web window, and the similar resource's Properties.xml under another name so it cannot be
// taken for the new one's.
constexpr const char* kAsIsDocument = "as_is_document.htm";
constexpr const char* kConvertedDocument = "converted_document.htm";
constexpr const char* kOldProperties = "old_Properties.xml";
constexpr const char* kBlank = "about:blank";

// Pages of the wizard.
constexpr int kAddressPage = 0;
// Indices of PageControl1's pages. RunStep returns one of them, or kStay or kEnded, which are
// negative.
constexpr int kSimilarPage = 1;
constexpr int kCheckPage = 2;
constexpr int kNotRecognisedPage = 3;
constexpr int kNextPagePage = 4;
constexpr int kNextPageAgainPage = 5;
constexpr int kNamePage = 6;
constexpr int kLoginPage = 7;

// The page each capture browser belongs to.
constexpr int kBrowserPages[2] = {kNextPagePage, kNextPageAgainPage};

using LangLine = QLineEdit* TLangForm::*;
// Yields an empty text when no language form exists, so error messages still show, only without
// words.
QString LangText(LangLine edit) { return LangForm ? (LangForm->*edit)->text() : QString(); }

// Builds a fresh reader of the copied old properties on each call. URL values default to "" and
// general values to "0"; a missing IsAuthorizationRequired, for example, reads "0" and sends page
// 1 on to the check page.
std::string OldValue(const std::string& workFolder, const char* name, bool url) {
  const qm::TResourceProperties old(workFolder + kOldProperties);
  return url ? qm::GetResourceURLsValue(old, name, "") : qm::GetGeneralValue(old, name, "0");
}

}  // namespace

TForm13::TForm13(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  qm::PrepareWindowForBrowsers(this);
  // The check page's list starts with no columns; PrepareCheckPage clears it the same way before
  // every fill.
  ListView1->setColumnCount(0);
  connect(Button1, &QPushButton::clicked, this, &TForm13::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm13::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm13::Button3Click);
  connect(CheckBox1, &QCheckBox::clicked, this, &TForm13::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::clicked, this, &TForm13::CheckBox2Click);
  connect(RadioButton2, &QRadioButton::clicked, this, &TForm13::RadioButton2Click);
  connect(VirtualStringTree1, &QTreeWidget::currentItemChanged, this,
          &TForm13::VirtualStringTree1FocusChanged);
  OnLabelClick(Label6, [this] { Label6Click(); });
  OnLabelClick(Label23, [this] { Label23Click(); });
  OnLabelClick(Label35, [this] { Label35Click(); });
  FormCreate();
  LinkFormToLanguage(this);
}

// FormClose deletes the work folder even when the window is destroyed without closing. The count
// threads handed to FillResourcesTree on page 0 are stopped before the members they use are
// destroyed.
TForm13::~TForm13() {
  FormClose();
  CountThreads_.StopAll();
  if (Form13 == this) Form13 = nullptr;
}

void TForm13::FormCreate() {
  // The example line reads as one text; the layout keeps the labels side by side.
  for (QLabel* label : {Label22, Label23, Label24}) label->setContentsMargins(0, 0, 0, 0);
  // The example address is the one the Resource Addition Wizard shows.
  Label23->setText(
      QString::fromStdString(ReadStringSetting("ExampleForumURL", Label23->text().toStdString())));
  // Only the first column's width is set here.
  VirtualStringTree1->setColumnWidth(0, 300);
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. Only a show the program asks for resets the run through FormShow.
void TForm13::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

// With NewResourceID_ "RES12" this yields TempDirectoryPath() + "RES12/". It yields "" from
// FormShow until page 0's step reserves an ID.
std::string TForm13::WorkFolder() const {
  return NewResourceID_.empty() ? "" : TempDirectoryPath() + NewResourceID_ + "/";
}

// Page 4 maps to browser 0 and page 5 to browser 1; any other page gets null. The QPointer turns
// null if its view is destroyed, and the next call then makes a new one.
QWebEngineView* TForm13::Browser(int page) {
  if (page != kNextPagePage && page != kNextPageAgainPage) return nullptr;
  const int b = page - kNextPagePage;
  QPointer<QWebEngineView>& view = Browsers_[b];
  if (!view && qm::BrowserEngineAvailable() && qm::BrowserProfile()) {
    // Made on first use: a wizard that never reaches these pages starts no engine.
    const QString name = b == 0 ? QStringLiteral("WebBrowser1") : QStringLiteral("WebBrowser2");
    QWidget* place = findChild<QWidget*>(name + "Place");
    view = new QWebEngineView(place);
    view->setObjectName(name);
    auto* browserPage = new qm::TWizardBrowserPage(qm::TWizardBrowserRole::Capture, view);
    // Lets the browser page ask whether its wizard page is shown and no step runs.
    browserPage->SetIsCurrent([this, page] { return PageIsCurrent(page); });
    // A link the capture page lets through comes back as WebBrowser1/2BeforeNavigate2, then
    // CaptureOnPage, then Advance with the address.
    browserPage->SetOnCapture([this, b](const std::string& url) {
      if (b == 0)
        WebBrowser1BeforeNavigate2(url);
      else
        WebBrowser2BeforeNavigate2(url);
    });
    view->setPage(browserPage);
    place->layout()->addWidget(view);
  }
  return view;
}

// This may create the browser. MadeBrowserPage below never does.
qm::TWizardBrowserPage* TForm13::BrowserPage(int page) {
  QWebEngineView* view = Browser(page);
  return view ? qobject_cast<qm::TWizardBrowserPage*>(view->page()) : nullptr;
}

// Used where only an existing browser matters (show, close, stop loading, blanking), so none of
// those starts an engine.
qm::TWizardBrowserPage* TForm13::MadeBrowserPage(int b) const {
  const QPointer<QWebEngineView>& view = Browsers_[b];
  return view ? qobject_cast<qm::TWizardBrowserPage*>(view->page()) : nullptr;
}

// Busy_ counts too, so a capture that arrives during a download or a login replay does nothing.
bool TForm13::PageIsCurrent(int page) const { return isVisible() && !Busy_.Busy() && CurrentPage() == page; }

// Resets every piece of run state except the work folder, which FormClose deleted at the previous
// close. Clearing NewResourceID_ makes WorkFolder() "" until page 0 reserves a new ID.
void TForm13::FormShow() {
  PageHistory_.clear();
  NewResourceID_.clear();
  WorkFolderOfThisShowing_ = false;
  Page2URL_.clear();
  Page3URL_.clear();
  for (int b = 0; b < 2; ++b)
    if (qm::TWizardBrowserPage* browserPage = MadeBrowserPage(b)) browserPage->ForgetMarks();
  WebWindowShowsPage_ = false;
  CheckPageCame_ = false;
  // A close request left from the previous showing must not stop this showing's first step in
  // Advance.
  Busy_.ForgetClose();
  PageControl1->setCurrentIndex(kAddressPage);
  Button2->setEnabled(false);
  Button1->setEnabled(true);
  Edit1->setText(QStringLiteral("http://"));
  Edit1->setFocus();
  // Each run starts from the choices marked as defaults.
  RadioButton1->setChecked(true);
  SetRadioGroupIndex(RadioGroup2, 0);
  ShowPage(kAddressPage);
}

// NewResourceID_ is kept after the folder goes, so the main window can still read the
// NewResourceID property once the dialog has ended. Blanking the browsers stops their pages.
void TForm13::FormClose() {
  const std::string folder = WorkFolder();
  std::error_code ec;
  if (!folder.empty() && fs::is_directory(folder, ec)) DeleteDirectoryTree(folder);
  WorkFolderOfThisShowing_ = false;
  for (int b = 0; b < 2; ++b)
    if (qm::TWizardBrowserPage* browserPage = MadeBrowserPage(b)) {
      browserPage->ForgetMarks();
      browserPage->Blank();
    }
}

// The work folder is removed before the result reaches the caller.
void TForm13::done(int result) {
  // A download or a login replay under way ends first; its end closes the window.
  if (Busy_.KeepClose(result)) return;
  FormClose();
  QDialog::done(result);
}

void TForm13::EndRun(int result) { done(result); }

void TForm13::Button1Click() { Advance(nullptr); }

// The busy guard stops a second click or a capture from running a step inside another. A step
// result of zero or more shows that page and pushes the current one. For example, a check page
// step that derives both URLs returns 6, history gets 2 and the name page shows. kStay, kEnded or
// a close requested during the step leaves the page as it is.
void TForm13::Advance(const std::string* captured) {
  if (Busy_.Busy()) return;
  const qm::TBusyScope busy(Busy_, this, true);
  // Both buttons are enabled before the step; the step or the next page's preparation disables
  // what it must.
  Button1->setEnabled(true);
  Button2->setEnabled(true);
  const int page = CurrentPage();
  const int next = RunStep(page, captured);
  if (next >= 0 && !Busy_.CloseRequested()) {
    PageHistory_.push_back(page);
    ShowPage(next);
  }
}

// With an empty history it falls back to page 0. ShowPage prepares the page again, so going back
// to the check page downloads it again.
void TForm13::Button2Click() {
  if (Busy_.Busy()) return;
  const qm::TBusyScope busy(Busy_, this, true);
  int page = kAddressPage;
  if (!PageHistory_.empty()) {
    page = PageHistory_.back();
    PageHistory_.pop_back();
  }
  Button1->setEnabled(true);
  Button2->setEnabled(true);
  ShowPage(page);
}

void TForm13::Button3Click() { close(); }

// The typed address goes to the Resource Addition Wizard, which the caller opens on this result.
void TForm13::Label6Click() {
  if (Form3) Form3->PresetURL = Edit1->text().toStdString();
  EndRun(kSimilarWizardSwitchToAddition);
}

void TForm13::Label23Click() {
  // The caption comes from the settings: only a web address is opened.
  const QUrl url(Label23->text());
  if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
    QDesktopServices::openUrl(url);
}

void TForm13::Label35Click() {
  // A page that never came has nothing to show.
  if (!Form7 || !CheckPageCame_) return;
  Form7->ShowFor(this);
  // Form7 is navigated only once per download: PrepareCheckPage clears WebWindowShowsPage_ after
  // each new page.
  if (WebWindowShowsPage_) return;
  Form7->Navigate(QUrl::fromLocalFile(QString::fromStdString(ConvertedDocument_)));
  WebWindowShowsPage_ = true;
}

// "Next >" needs a resource node; a folder node or no selection keeps it disabled.
void TForm13::VirtualStringTree1FocusChanged() {
  const TResourcesTreeNodeData* nodeData = NodeData(VirtualStringTree1->currentItem());
  Button1->setEnabled(nodeData && nodeData->Kind == kResourceNode);
}

void TForm13::RadioButton2Click() {
  // Without a page only the way to the other wizard is open, and this answer leads there.
  if (CurrentPage() == kCheckPage && !CheckPageCame_ && !Busy_.Busy()) Button1->setEnabled(true);
}

// A ticked box means there is no next page, so "Next >" is allowed without a capture and loading
// stops. Unticking waits again for a link.
void TForm13::CheckBox1Click() {
  Button1->setEnabled(CheckBox1->isChecked());
  if (CheckBox1->isChecked()) StopLoading(0);
}

void TForm13::CheckBox2Click() {
  Button1->setEnabled(CheckBox2->isChecked());
  if (CheckBox2->isChecked()) StopLoading(1);
}

void TForm13::StopLoading(int b) {
  qm::TWizardBrowserPage* browserPage = MadeBrowserPage(b);
  if (browserPage && browserPage->Loading()) browserPage->triggerAction(QWebEnginePage::Stop);
}

void TForm13::WebBrowser1BeforeNavigate2(const std::string& url) { CaptureOnPage(kNextPagePage, url); }

void TForm13::WebBrowser2BeforeNavigate2(const std::string& url) { CaptureOnPage(kNextPageAgainPage, url); }

// The captured address reaches RunStep as its captured argument; a button click passes null.
void TForm13::CaptureOnPage(int page, const std::string& url) {
  // Only while its page is shown and no step runs: a late navigation of a
  // page left behind must not move the wizard on from elsewhere.
  if (!PageIsCurrent(page)) return;
  Advance(&url);
}

// A delivered address goes through the same gate as a link followed by the user. Only a Capture
// decision goes on, and CaptureOnPage checks again that the page is current. Addresses for other
// pages are dropped.
void TForm13::DeliverCapturedAddress(int page, const std::string& url) {
  qm::TWizardBrowserPage* browserPage =
      page == kNextPagePage || page == kNextPageAgainPage ? BrowserPage(page) : nullptr;
  if (!browserPage) return;
  const qm::TWizardGateDecision decision =
      browserPage->Judge(QUrl(QString::fromStdString(url)), QWebEnginePage::NavigationTypeLinkClicked, true,
                         qm::TWizardBrowserPage::TRequestSource::User);
  if (decision.Outcome == qm::TWizardOutcome::Capture) CaptureOnPage(page, url);
}

// Takes the lowest n from 1 whose RES<n> has no entry in the resources folder and whose temporary
// folder mkdir can create. For example, with RES1 and RES2 among the resources and a temporary
// RES3 from another run, mkdir fails with EEXIST and RES4 is taken. Any other mkdir error, an
// empty temporary path or running out of numbers gives false.
bool TForm13::AllocateWorkFolder() {
  // A second "Next >" on page 0 in one showing leaves no folder behind.
  if (WorkFolderOfThisShowing_ && !NewResourceID_.empty()) DeleteDirectoryTree(WorkFolder());
  WorkFolderOfThisShowing_ = false;
  NewResourceID_.clear();
  const std::string temp = TempDirectoryPath();
  const std::string resources = qm::ResourcesFolderPath();
  if (temp.empty()) return false;
  for (int n = 1; n < 1000000; ++n) {
    const std::string id = "RES" + std::to_string(n);
    if (EntryExists(resources + id)) continue;
    // Made and checked for existence in one step, so no other run's folder
    // is ever taken over.
    if (::mkdir((temp + id).c_str(), 0700) == 0) {
      NewResourceID_ = id;
      WorkFolderOfThisShowing_ = true;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// work is read before page 0 reserves its ID, so page 0 reads WorkFolder() again after
// AllocateWorkFolder.
int TForm13::RunStep(int page, const std::string* captured) {
  const std::string work = WorkFolder();
  switch (page) {
    case kAddressPage: {
      if (!AllocateWorkFolder()) {
        ShowErrorMessage(LangText(&TLangForm::Edit65), this);
        return kStay;
      }
      // Only an address without a scheme gets one.
      if (!Edit1->text().contains(QStringLiteral("://")))
        Edit1->setText(QStringLiteral("http://") + Edit1->text());
      ResourceURL_ = Edit1->text().toStdString();
      const std::string folder = WorkFolder();
      AsIsDocument_ = folder + kAsIsDocument;
      ConvertedDocument_ = folder + kConvertedDocument;
      // The main window's combo box index selects what the tree fills with; without a main window,
      // index 0 is used.
      FillResourcesTree(VirtualStringTree1, Form1 ? Form1->ComboBox1->currentIndex() : 0, CountThreads_);
      // The first top-level item may not be a resource node; the focus handler then decides
      // whether "Next >" is enabled.
      if (QTreeWidgetItem* root = VirtualStringTree1->topLevelItem(0)) {
        VirtualStringTree1->setCurrentItem(root);
        root->setSelected(true);
      }
      VirtualStringTree1FocusChanged();
      VirtualStringTree1->setFocus();
      if (Form4) Form4->hide();
      return kSimilarPage;
    }
    // A node whose parent carries no data is placed under "ROOT". The new resource later goes
    // under this parent.
    case kSimilarPage: {
      QTreeWidgetItem* node = VirtualStringTree1->currentItem();
      const TResourcesTreeNodeData* nodeData = NodeData(node);
      if (!nodeData || nodeData->Kind != kResourceNode) return kStay;
      SimilarResourceID_ = nodeData->ID;
      const TResourcesTreeNodeData* parentData = NodeData(node->parent());
      SimilarParentID_ = parentData ? parentData->ID : "ROOT";
      const std::string similar = qm::ResourcesFolderPath() + SimilarResourceID_ + "/";
      // Both copies must succeed, or the step stays with an error and nothing moves on.
      const bool copied =
          CopyResourceFile(similar + kStructureFileName, work + kStructureFileName, false) == TCopy::Copied &&
          CopyResourceFile(similar + "Properties.xml", work + kOldProperties, false) == TCopy::Copied;
      if (!copied) {
        ShowErrorMessage(LangText(&TLangForm::Edit65), this);
        return kStay;
      }
      return OldValue(work, "IsAuthorizationRequired", false) == "1" ? kLoginPage : kCheckPage;
    }
    case kCheckPage: {
      // Fields recognised wrongly lead to the other wizard, which adds
      // nothing from this page: open also when the page did not come.
      if (RadioButton2->isChecked()) {
        SetRadioGroupIndex(RadioGroup1, 0);
        return kNotRecognisedPage;
      }
      if (!CheckPageCame_) {
        Button1->setEnabled(false);
        return kStay;
      }
      // Both next-page addresses must derive from the old resource's base and page URLs. If, say,
      // the old Page3URL is empty, the result is false and page 4 asks for the links instead.
      const std::string base = OldValue(work, "BaseURL", true);
      const std::string page2 = OldValue(work, "Page2URL", true);
      const std::string page3 = OldValue(work, "Page3URL", true);
      Page2URL_.clear();
      Page3URL_.clear();
      const bool derived = !base.empty() && !page2.empty() &&
                           DeriveSimilarPageURL(base, page2, ResourceURL_, Page2URL_) && !page3.empty() &&
                           DeriveSimilarPageURL(base, page3, ResourceURL_, Page3URL_);
      return derived ? kNamePage : kNextPagePage;
    }
    // The first choice hands the address to the Resource Addition Wizard; any other choice ends
    // the run as rejected.
    case kNotRecognisedPage:
      if (RadioGroupIndex(RadioGroup1) == 0) {
        if (Form3) Form3->PresetURL = ResourceURL_;
        EndRun(kSimilarWizardSwitchToAddition);
      } else {
        EndRun(QDialog::Rejected);
      }
      return kEnded;
    // A button click with the box unticked stays; only a captured link moves on, and its address
    // is then what page 5 loads.
    case kNextPagePage:
      if (CheckBox1->isChecked()) {
        Page2URL_.clear();
        Page3URL_.clear();
        return kNamePage;
      }
      if (!captured) return kStay;
      Page2URL_ = *captured;
      return kNextPageAgainPage;
    case kNextPageAgainPage:
      if (CheckBox2->isChecked())
        Page3URL_.clear();
      else if (captured)
        Page3URL_ = *captured;
      else
        return kStay;
      return kNamePage;
    // No resource comes without a page from the check page. With CheckBox3 ticked, which the name
    // page sets each time it shows, the run ends asking for synchronisation.
    case kNamePage:
      if (!CheckPageCame_ || !CreateResource()) return kStay;
      EndRun(CheckBox3->isChecked() ? kSimilarWizardSynchronize : QDialog::Accepted);
      return kEnded;
    // Any answer but the first sends the address and access type 1 to the Resource Addition
    // Wizard. Otherwise the similar resource's login file is copied into the work folder and
    // replayed, and the wizard returns to the check page to download with that login.
    case kLoginPage: {
      if (RadioGroupIndex(RadioGroup2) != 0) {
        if (Form3) {
          Form3->PresetURL = ResourceURL_;
          Form3->PresetAccessType = 1;
        }
        EndRun(kSimilarWizardSwitchToAddition);
        return kEnded;
      }
      const std::string login = work + qm::kLoginFileName;
      CopyResourceFile(qm::ResourcesFolderPath() + SimilarResourceID_ + "/" + qm::kLoginFileName, login,
                       true);
      ShowProcessingWindow(true, LangText(&TLangForm::Edit129), this);
      // Work paths come back in later runs, perhaps with another site's
      // login: the replay of this copy must really run.
      RemoveAuthorizedLoginFile(login);
      AuthorizeResource(login);
      if (Form4) Form4->hide();
      return kCheckPage;
    }
    default:
      return kStay;
  }
}

// The index is set before browsers are blanked, so a blanked page already reads as not current.
void TForm13::ShowPage(int page) {
  PageControl1->setCurrentIndex(page);
  // A browser whose page is left shows nothing any more, so its live page
  // can start nothing.
  for (int b = 0; b < 2; ++b)
    if (qm::TWizardBrowserPage* browserPage = MadeBrowserPage(b);
        browserPage && page != kBrowserPages[b] && browserPage->url() != QUrl(QString::fromLatin1(kBlank)))
      browserPage->Blank();
  switch (page) {
    case kAddressPage:
      Button2->setEnabled(false);
      Button1->setEnabled(true);
      break;
    case kSimilarPage:
      VirtualStringTree1FocusChanged();
      break;
    case kCheckPage:
      PrepareCheckPage();
      break;
    case kNextPagePage:
    // Each showing starts with the box unticked and "Next >" disabled. Page 4 loads the resource
    // address and page 5 loads the captured Page2URL_, after the last capture's mark is dropped.
    case kNextPageAgainPage: {
      const int b = page - kNextPagePage;
      QCheckBox* box = b == 0 ? CheckBox1 : CheckBox2;
      box->setChecked(false);
      Button1->setEnabled(false);
      if (qm::TWizardBrowserPage* browserPage = BrowserPage(page)) {
        browserPage->DropLastCapturedMark();
        browserPage->LoadOwn(QUrl(QString::fromStdString(b == 0 ? ResourceURL_ : Page2URL_)));
      }
      break;
    }
    // The title is converted with the charset the check page detected. An empty title gives the
    // language form's default name.
    case kNamePage: {
      const std::string title = ExtractPageTitle(AsIsDocument_);
      Edit2->setText(title.empty() ? LangText(&TLangForm::Edit64)
                                   : QString::fromStdString(TProperCharset(Charset_).Convert(title)));
      CheckBox3->setChecked(true);
      break;
    }
    default:
      break;
  }
}

// Called from TDocumentParsing as it works. Serving events keeps the progress bar and Cancel alive
// during a long parse.
void TForm13::ParsingProgress(int32_t /*stage*/, int32_t value) {
  if (Form4) Form4->ProgressBar1->setValue(value);
  QCoreApplication::processEvents();
  // The program's end stops the learning where it stands.
  if (qm::ProgramEndDecided()) throw TRecognitionRefused("the program ends");
}

// Turning auto-exclusivity off for a moment is what lets a checked radio button in a group be
// unchecked.
void TForm13::ClearCheckAnswer() {
  for (QRadioButton* b : {RadioButton1, RadioButton2}) {
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
  }
}

// A page that did not come shows the failure text for its cause and disables the answer and the
// link that need a page.
void TForm13::ShowCheckPageCame(bool came, const qm::TDownloadCause& cause) {
  Label36->setText(came ? QString() : PageNotDownloadedText(cause));
  Label36->setVisible(!came);
  RadioButton1->setEnabled(came);
  Label35->setEnabled(came);
}

// Reads the earlier answer before clearing it. The download then runs on a TWizardJob while this
// thread serves events, and the window's close ends the wait. On success, the page is parsed with
// the copied structure, the found items are listed, and the earlier answer is restored.
void TForm13::PrepareCheckPage() {
  ListView1->clear();
  ListView1->setColumnCount(0);
  // A page that did not come is not judged: "Next >" waits for a page or
  // for the answer that leads to the other wizard, and the answer given
  // before comes back with the page.
  CheckPageCame_ = false;
  const bool fieldsWrong = RadioButton2->isChecked();
  Button1->setEnabled(false);
  ClearCheckAnswer();
  ShowCheckPageCame(true);
  // A failed download must not leave an earlier run's charset behind.
  Charset_ = 0;
  ShowProcessingWindow(true, LangText(&TLangForm::Edit16), this);
  const std::string work = WorkFolder();
  const bool alternative = qm::GetGeneralValue(qm::TResourceProperties(work + kOldProperties),
                                               "AlternativeHTMLGettingMethod", "0") == "1";
  const TProxyServerInfo proxy = ReadProxySettings();
  const std::string url = ResourceURL_;
  const std::string asIs = AsIsDocument_;
  const std::string converted = ConvertedDocument_;
  bool ok = false;
  qm::TDownloadCause cause;
  // Also the alternative method runs off this thread: its fetch asks this
  // thread for the browser and waits, which serving events lets happen.
  TWizardJob job([&] { ok = DownloadURLAndConvertLinks(url, asIs, converted, proxy, alternative, &cause); });
  job.Resume();
  // "Cancel" cuts the download at once, as the program's end does.
  job.WaitFor([this] { return Busy_.CloseRequested(); });
  if (Form4) Form4->hide();
  // A close during the download leaves the page untouched; the pending close then ends the run.
  if (Busy_.CloseRequested()) return;
  // On failure RadioButton1 stays disabled. If the "wrongly recognised" answer had been chosen, it
  // stays chosen and "Next >" stays open, since that way needs no page.
  if (!ok) {
    ShowCheckPageCame(false, cause);
    ShowResourceAccessError(cause);
    if (fieldsWrong) {
      RadioButton2->setChecked(true);
      Button1->setEnabled(true);
    }
    return;
  }
  // An unreadable page is parsed as an empty list of lines.
  const std::optional<std::vector<std::string>> lines = LoadPageLines(asIs);
  ShowProcessingWindow(false, LangText(&TLangForm::Edit9), this);
  std::unique_ptr<TDocumentParsing> parse;
  // A page past the recognition's limits shows no topics, and says why.
  qm::RunRecognitionStep(this, [&] {
    parse = std::make_unique<TDocumentParsing>(lines ? *lines : std::vector<std::string>(), this,
                                               &TForm13::ParsingProgress);
  });
  TInformationExtraction structure;
  std::vector<TDocumentItem> items;
  // A structure that cannot be read shows no topics, without a message.
  if (ReadResourceStructure(work + kStructureFileName, structure)) {
    ShowProcessingWindow(false, LangText(&TLangForm::Edit18), this);
    try {
      // Missing parsing, a refused step or a thrown exception all leave an empty item list.
      if (!parse ||
          !qm::RunRecognitionStep(this, [&] { parse->ExtractDocumentItems(structure, items, nullptr); }))
        items.clear();
    } catch (const std::exception&) {
      items.clear();
    }
  } else {
    structure = TInformationExtraction();
  }
  // Detected after parsing from the as-is file; the name page and CreateResource use it.
  Charset_ = static_cast<uint8_t>(DetectPageCharset(asIs));
  FillItemsListView(items, structure, ListView1, Charset_, nullptr);
  if (Form4) Form4->hide();
  WebWindowShowsPage_ = false;
  PageControl1->setCurrentIndex(kCheckPage);
  // The only place CheckPageCame_ becomes true, after the list is filled.
  CheckPageCame_ = true;
  (fieldsWrong ? RadioButton2 : RadioButton1)->setChecked(true);
  Button1->setEnabled(true);
}

// Properties are written in a staging folder, and the chain stops at the first write or copy that
// fails. The login file is copied only when the flag is "1", and any result but Failed passes.
// Then one rename puts the folder into the resources folder, and the tree node goes under the
// similar resource's parent.
bool TForm13::CreateResource() {
  const std::string work = WorkFolder();
  const std::string resources = qm::ResourcesFolderPath();
  const std::string name = Edit2->text().toStdString();
  const qm::TResourceProperties old(work + kOldProperties);
  const std::string loginFlag = qm::GetGeneralValue(old, "IsAuthorizationRequired", "0");
  // A resource without its structure could never be recognised: it is made
  // whole aside and only then comes into place.
  const std::string staging = qm::StagingPathFor(NewResourceID_, ".new");
  std::error_code ec;
  // StagingPathFor gives "" when the staging folder cannot be made; nothing is then created.
  bool made = !staging.empty() && fs::create_directory(staging, ec);
  if (made) {
    const std::string folder = staging + "/";
    // The download method stays the ordinary one: the similar resource's
    // alternative method is not carried over.
    qm::TResourceProperties properties(folder + "Properties.xml");
    made = qm::SetGeneralValue(properties, "DisplayName", name) &&
           qm::SetResourceURLsValue(properties, "BaseURL", ResourceURL_) &&
           qm::SetResourceURLsValue(properties, "Page2URL", Page2URL_) &&
           qm::SetResourceURLsValue(properties, "Page3URL", Page3URL_) &&
           qm::SetGeneralValue(properties, "Charset", std::to_string(static_cast<int>(Charset_))) &&
           qm::WriteChangeableInfoFields(properties, qm::ReadChangeableInfoFields(old)) &&
           qm::SetGeneralValue(properties, "IsAuthorizationRequired", loginFlag) &&
           CopyResourceFile(work + kStructureFileName, folder + kStructureFileName, false) == TCopy::Copied &&
           (loginFlag != "1" ||
            CopyResourceFile(work + qm::kLoginFileName, folder + qm::kLoginFileName, true) != TCopy::Failed);
  }
  if (made) {
    qm::KeepLoginPrivate(staging + "/");
    // Only the rename decides the outcome: it sets ec afresh, replacing whatever
    // create_directories left there.
    fs::create_directories(resources, ec);
    fs::rename(staging, resources + NewResourceID_, ec);
    made = !ec;
  }
  // The staging copy is deleted and an emptied staging folder removed, so a failure leaves neither
  // a folder nor a node.
  if (!made) {
    if (!staging.empty()) qm::DeletePath(staging);
    qm::RemoveEmptyStagingFolder();
    ShowErrorMessage(LangText(&TLangForm::Edit96), this);
    return false;
  }
  qm::RemoveEmptyStagingFolder();
  {
    // Records the new ID under the similar resource's parent in the stored tree before the main
    // window's view is changed.
    qm::TResourcesTree tree(resources);
    tree.MoveNodeToParent(NewResourceID_, SimilarParentID_);
  }
  // Without the main window or a shown parent node, the resource still exists and counts as made.
  if (!Form1) return true;
  QTreeWidget* view = Form1->VirtualStringTree1;
  QTreeWidgetItem* parent = FindTreeNodeByResourceID(view, SimilarParentID_);
  if (!parent) return true;
  TResourcesTreeItem* node = AddResourcesTreeNode(view, parent, NewResourceID_, kResourceNode, name);
  // A new resource starts with zero counts until it is synchronised.
  node->SetCounts("0", "0");
  view->scrollToItem(node, QAbstractItemView::PositionAtCenter);
  view->setCurrentItem(node);
  node->setSelected(true);
  return true;
}
