/*
 * A page-by-page wizard that teaches the program to recognise topics on a web page and stores the
 * result as a resource. State_.WizardStepHistory is a stack of steps: "Next >" reaches
 * ProcessWizardStep, which copies the top step, changes it by the shown page's answers, sets its
 * next page and pushes it, and "< Previous" pops one. ShowWizardPage shows the page of the top
 * step, and PreparePage fills it. Page 0 makes a work folder in the temporary folder, the teaching
 * pages learn from two clicked text runs, and page 13 moves the folder into the resources. Busy_
 * refuses commands while work runs and holds back a close until the work ends.
 */
#include "wizards/resource_addition_wizard.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "browser/browser_engine.h"
#include "browser/browser_page.h"
#include "platform/folder_ops.h"
#include "platform/folder_removal.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/charset/proper_charset.h"
#include "recognition/html/recognition_limits.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/crc32.h"
#include "store/folders.h"
#include "store/login_file.h"
#include "store/page_charset.h"
#include "store/page_lines.h"
#include "store/proxy_settings.h"
#include "store/resource_properties.h"
#include "store/resource_revisions.h"
#include "store/resources_tree.h"
#include "store/settings.h"
#include "sync/download_url_and_convert_links.h"
#include "ui/app_hint_unit.h"
#include "ui/download_failure_text.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/processing/my_splash_form.h"
#include "ui/processing/processing_window.h"
#include "ui/small_windows.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/views/resources_tree_views.h"
#include "ui/views/topic_list_views.h"
#include "ui/wizard_windows/presentation_window.h"
#include "ui/wizard_windows/web_page_view.h"
#include "wizards/numeric_columns.h"
#include "wizards/resource_staging.h"
#include "wizards/wizard_job.h"

namespace fs = std::filesystem;

// The wizard instance used by the other windows; the destructor sets it back to null when it
// points to this one.
TForm3* Form3 = nullptr;
// How long page 17 waits before moving on to page 6, in milliseconds.
int TForm3::AuthorizationPauseMs = 1000;

namespace {

// The browser of each page that has one.
const std::map<int, const char*> kBrowserNames = {{1, "WebBrowser1"}, {4, "WebBrowser2"}, {5, "WebBrowser3"},
                                                  {6, "WebBrowser5"}, {8, "WebBrowser6"}, {11, "WebBrowser4"},
                                                  {17, "WebBrowser7"}};

// The settings behind the mail link of page 9 and the example of page 0.
constexpr const char* kDefaultSupportEmail = "support@brindlecot.example";
constexpr const char* kDefaultExampleForumURL = "http://forum.example.org/viewforum.php?f=1";

// Click pages report two clicked text runs to learn from; capture pages report the address of a
// followed link. Every other browser page gets a plain TBrowserPage.
bool IsClickPage(int page) { return page == 1 || page == 6 || page == 8 || page == 11; }
bool IsCapturePage(int page) { return page == 4 || page == 5; }

// Standard and tabled fields together; page 3, page 10, page 14 and NextPageAfterField choose by
// this count.
size_t FieldCount(const TWizardStep& step) {
  return step.Structure.StandardFields.size() + step.Structure.TabledFields.size();
}

using LangLine = QLineEdit* TLangForm::*;
// Yields an empty text while LangForm is null instead of dereferencing it.
QString LangText(LangLine edit) { return LangForm ? (LangForm->*edit)->text() : QString(); }

}  // namespace

// Counts buttons in the order findChildren returns them and gives -1 when none is checked.
int RadioGroupIndex(const QGroupBox* group) {
  const auto buttons = group->findChildren<QRadioButton*>();
  for (int i = 0; i < buttons.size(); ++i)
    if (buttons[i]->isChecked()) return i;
  return -1;
}

// Auto-exclusive buttons cannot be unchecked one by one, so exclusivity is lifted while the states
// are set; an index out of range, such as -1, leaves every button unchecked.
void SetRadioGroupIndex(QGroupBox* group, int index) {
  const auto buttons = group->findChildren<QRadioButton*>();
  for (QRadioButton* b : buttons) b->setAutoExclusive(false);
  for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == index);
  for (QRadioButton* b : buttons) b->setAutoExclusive(true);
}

// A column of whole numbers with the smallest mean becomes the changeable field and the wizard
// goes on to page 4; with a single field that field is taken; otherwise page 15 lets the user
// choose. The views column found here is not used.
int NextPageAfterField(TWizardStep& step) {
  std::string views;
  DetectNumericColumns(step.Items, step.ChangeableFieldID, views);
  if (!step.ChangeableFieldID.empty()) return 4;
  if (FieldCount(step) == 1) {
    step.ChangeableFieldID = step.Structure.StandardFields.empty() ? step.Structure.TabledFields[0].GetID()
                                                                   : step.Structure.StandardFields[0].GetID();
    return 4;
  }
  return 15;
}

// Rebuilds the columns from the structure, then adds one row per item with its texts converted
// from the given charset, placed by position. When path IDs are given, each row keeps its list in
// column 0 under kPathIDsRole, which BoldTaughtFieldColumn reads back. Drawing is paused during
// the fill.
void FillItemsListView(const std::vector<TDocumentItem>& items, const TInformationExtraction& structure,
                       QTreeWidget* listView, uint8_t charset,
                       const std::vector<std::vector<std::string>>* pathIDs) {
  listView->setUpdatesEnabled(false);
  listView->clear();
  BuildInfoFieldColumns(structure, listView, "");
  const TProperCharset converter(charset);
  for (size_t i = 0; i < items.size(); ++i) {
    auto* row = new QTreeWidgetItem(listView);
    const auto& strings = items[i].InfoFieldStrings;
    for (size_t j = 0; j < strings.size(); ++j)
      row->setText(static_cast<int>(j), QString::fromStdString(converter.Convert(strings[j].Text)));
    if (pathIDs && i < pathIDs->size()) {
      QStringList ids;
      for (const std::string& id : (*pathIDs)[i]) ids << QString::fromStdString(id);
      row->setData(0, kPathIDsRole, ids);
    }
  }
  listView->setUpdatesEnabled(true);
}

// Searches the standard fields before the tabled ones; the pointer is into the structure's vectors
// and is invalid once either of them grows.
TBaseInfoField* FindInfoFieldByID(TInformationExtraction& structure, const std::string& id) {
  for (TStandardInfoField& f : structure.StandardFields)
    if (f.GetID() == id) return &f;
  for (TTabledInfoField& f : structure.TabledFields)
    if (f.GetID() == id) return &f;
  return nullptr;
}

// Changes the structure it is given: PreparePage passes the top step's structure, so the names
// stay in the history and appear in the column captions filled next.
void NameDetectedColumns(TInformationExtraction& structure, const std::vector<TDocumentItem>& items) {
  std::string replies, views;
  DetectNumericColumns(items, replies, views);
  if (!replies.empty())
    if (TBaseInfoField* f = FindInfoFieldByID(structure, replies))
      f->Name = LangText(&TLangForm::Edit39).toStdString();
  if (!views.empty())
    if (TBaseInfoField* f = FindInfoFieldByID(structure, views))
      f->Name = LangText(&TLangForm::Edit143).toStdString();
}

// A cell is bold when the path ID stored for its column equals the taught field's ID, compared
// without case; rows filled without path IDs get no bold cell. Every cell's text is set back to
// black, which clears the highlight of a chosen column.
void BoldTaughtFieldColumn(QTreeWidget* list, const std::string& currentFieldID) {
  const QString current = QString::fromStdString(currentFieldID);
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = list->topLevelItem(r);
    const QStringList ids = row->data(0, kPathIDsRole).toStringList();
    for (int c = 0; c < list->columnCount(); ++c) {
      QFont font = list->font();
      font.setBold(c < ids.size() && ids[c].compare(current, Qt::CaseInsensitive) == 0);
      row->setFont(c, font);
      row->setForeground(c, QBrush(Qt::black));
    }
  }
}

// The chosen column is drawn white on grey in every row and all other cells get back the default
// background; -1 marks no column.
void DrawChangeableColumnCell(QTreeWidget* list, int selectedColumn) {
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = list->topLevelItem(r);
    for (int c = 0; c < list->columnCount(); ++c) {
      const bool chosen = c == selectedColumn;
      row->setBackground(c, chosen ? QBrush(QColor(128, 128, 128)) : QBrush());
      row->setForeground(c, QBrush(chosen ? Qt::white : Qt::black));
    }
  }
}

// Lists start with no columns, as FillItemsListView builds them on each fill. The four links
// Label35, Label6, Label19 and Label55 all open the teaching page in Form7. FormCreate runs before
// the language is linked to the window.
TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  qm::PrepareWindowForBrowsers(this);
  for (QTreeWidget* list : {ListView1, ListView2, ListView3, ListView4, ListView5}) list->setColumnCount(0);
  connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm3::Button3Click);
  connect(CheckBox1, &QCheckBox::clicked, this, &TForm3::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::clicked, this, &TForm3::CheckBox2Click);
  connect(CheckBox4, &QCheckBox::clicked, this, &TForm3::CheckBox4Click);
  connect(ComboBox1, qOverload<int>(&QComboBox::currentIndexChanged), this, &TForm3::ComboBox1Change);
  ListView5->header()->setSectionsClickable(true);
  connect(ListView5->header(), &QHeaderView::sectionClicked, this, &TForm3::ListView5ColumnClick);
  OnLabelClick(Label28, [this] { Label28Click(); });
  OnLabelClick(Label64, [this] { Label64Click(); });
  for (QLabel* link : {Label35, Label6, Label19, Label55}) OnLabelClick(link, [this] { Label19Click(); });
  OnLabelClick(Label41, [this] { Label41Click(); });
  OnLabelClick(Label40, [this] { Label40Click(); });
  FormCreate();
  LinkFormToLanguage(this);
}

// FormClose runs here too, so the work folder is deleted even when the window goes away without
// done.
TForm3::~TForm3() {
  FormClose();
  if (Form3 == this) Form3 = nullptr;
}

// The checked state of every radio button is kept so that FormShow can restore it on each showing.
void TForm3::FormCreate() {
  // The example line reads as one text; the layout keeps the labels side by side.
  for (QLabel* label : {Label63, Label64, Label65}) label->setContentsMargins(0, 0, 0, 0);
  Label64->setText(QString::fromStdString(ReadStringSetting("ExampleForumURL", kDefaultExampleForumURL)));
  const QList<QRadioButton*> answers = findChildren<QRadioButton*>();
  FirstAnswers_.reserve(static_cast<size_t>(answers.size()));
  for (QRadioButton* answer : answers) FirstAnswers_.emplace_back(answer, answer->isChecked());
}

void TForm3::Label28Click() {
  const std::string address = ReadStringSetting("SupportEmail", kDefaultSupportEmail);
  QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QString::fromStdString(address)));
}

void TForm3::Label64Click() {
  // The caption comes from the settings: only a web address is opened.
  const QUrl url(Label64->text());
  if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
    QDesktopServices::openUrl(url);
}

// Also reached when ListView5ColumnClick changes the combo box.
void TForm3::ComboBox1Change(int index) { DrawChangeableColumnCell(ListView5, index); }

// A click on a header picks that column in the combo box when it has an entry for it; the redraw
// is repeated because setCurrentIndex emits no change when the index stays the same.
void TForm3::ListView5ColumnClick(int column) {
  if (column < ComboBox1->count()) ComboBox1->setCurrentIndex(column);
  DrawChangeableColumnCell(ListView5, ComboBox1->currentIndex());
}

// Only a showing the program asks for starts the wizard anew; a spontaneous one, coming from the
// window system, keeps the run as it is.
void TForm3::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

// Gives null for pages without a browser and while the engine or its profile is missing. The
// QPointer turns null when its view is deleted, and the next call makes a new one. The view is put
// into the layout of the widget named after the browser with "Place" added.
QWebEngineView* TForm3::Browser(int page) {
  const auto name = kBrowserNames.find(page);
  if (name == kBrowserNames.end()) return nullptr;
  QPointer<QWebEngineView>& view = Browsers_[page];
  if (!view && qm::BrowserEngineAvailable() && qm::BrowserProfile()) {
    // Made on first use: a wizard that is never shown starts no engine.
    QWidget* place = findChild<QWidget*>(QString(name->second) + "Place");
    view = new QWebEngineView(place);
    view->setObjectName(name->second);
    if (IsClickPage(page) || IsCapturePage(page)) {
      auto* browserPage = new qm::TWizardBrowserPage(
          IsClickPage(page) ? qm::TWizardBrowserRole::Click : qm::TWizardBrowserRole::Capture, view);
      // Clicks and captures are reported only while their page is the current one; see
      // PageIsCurrent.
      browserPage->SetIsCurrent([this, page] { return PageIsCurrent(page); });
      browserPage->SetOnClick([this, page](int32_t start, int32_t end) { ClickOnPage(page, start, end); });
      browserPage->SetOnCapture([this, page](const std::string& url) { CaptureOnPage(page, url); });
      view->setPage(browserPage);
    } else {
      view->setPage(new qm::TBrowserPage(view));
    }
    place->layout()->addWidget(view);
  }
  return view;
}

// Null for pages that are neither click nor capture pages, and for a page whose view cannot be
// made.
qm::TWizardBrowserPage* TForm3::BrowserPage(int page) {
  if (!IsClickPage(page) && !IsCapturePage(page)) return nullptr;
  QWebEngineView* view = Browser(page);
  return view ? qobject_cast<qm::TWizardBrowserPage*>(view->page()) : nullptr;
}

// Click and capture pages load through their own page object; the other browsers load through the
// view.
void TForm3::NavigateBrowser(int page, const QString& url) {
  if (qm::TWizardBrowserPage* browserPage = BrowserPage(page))
    browserPage->LoadOwn(QUrl(url));
  else if (QWebEngineView* view = Browser(page))
    view->setUrl(QUrl(url));
}

// A click or capture that arrives late, from a page no longer shown, while work runs or while the
// window is hidden, is dropped here.
bool TForm3::PageIsCurrent(int page) const {
  return isVisible() && !Busy_.Busy() && page == ShownPage() && page == PageControl1->currentIndex();
}

// Page 0 while the history is empty; -1 once the final step has been pushed.
int TForm3::ShownPage() const {
  return State_.WizardStepHistory.empty() ? 0 : State_.WizardStepHistory.back().Page;
}

// For example the ID "RES3" gives the temporary folder path followed by "RES3/"; empty while no
// work folder was allocated.
std::string TForm3::WorkFolder() const {
  return State_.WorkResourceID.empty() ? "" : TempDirectoryPath() + State_.WorkResourceID + "/";
}

// The steps of an earlier run are dropped, and the work folder of that run counts as not belonging
// to this showing.
void TForm3::FormShow() {
  // The pass flags are cleared by page 0, which blanks every browser.
  State_.WizardFinished = 0;
  State_.WizardStepHistory.clear();
  State_.WorkFolderOfThisShowing = false;
  AddressPageShown_ = false;
  // No answer of an earlier run is taken for one of this run.
  for (const auto& [answer, checked] : FirstAnswers_) {
    answer->setAutoExclusive(false);
    answer->setChecked(checked);
    answer->setAutoExclusive(true);
  }
  // A close request left over from an earlier run is forgotten, so it cannot end this one.
  Busy_.ForgetClose();
  PageControl1->setCurrentIndex(0);
  ShowWizardPage();
}

// Ends login recording, frees the teaching parse and deletes the work folder if it still exists;
// after a successful commit the folder has already been moved into the resources, so nothing is
// deleted. Wizard browser pages forget their marks, and capture pages are blanked.
void TForm3::FormClose() {
  LoginRecorder_.Stop();
  State_.TeachingParse.reset();
  State_.TeachingLines.reset();
  const std::string folder = WorkFolder();
  std::error_code ec;
  if (!folder.empty() && fs::is_directory(folder, ec)) DeleteDirectoryTree(folder);
  for (auto& [page, view] : Browsers_) {
    auto* browserPage = view ? qobject_cast<qm::TWizardBrowserPage*>(view->page()) : nullptr;
    if (!browserPage) continue;
    browserPage->ForgetMarks();
    if (IsCapturePage(page)) browserPage->Blank();
  }
}

// While Busy_ holds the close it is carried out later, when the work ends.
void TForm3::done(int result) {
  // Work under way ends first; its end closes the window.
  if (Busy_.KeepClose(result)) return;
  FormClose();
  QDialog::done(result);
}

// Runs the page on its tab; Advance checks that this is also the page of the top step.
void TForm3::Button1Click() {
  if (Busy_.Busy()) return;
  Advance(PageControl1->currentIndex());
}

// The same checks are made again in ProcessWizardPage, which ClickOnPage, CaptureOnPage and the
// login path also reach through here.
void TForm3::Advance(int page) {
  if (Busy_.Busy() || page != PageControl1->currentIndex() || page != ShownPage()) return;
  ProcessWizardPage(page);
  ShowWizardPage();
}

// Popping the top step drops every answer its page added; the page of the step below is then shown
// and prepared again. With no step there is nothing to go back to.
void TForm3::Button2Click() {
  if (Busy_.Busy() || State_.WizardStepHistory.empty()) return;
  State_.WizardStepHistory.pop_back();
  ShowWizardPage();
}

// Closing goes through done, so a close during work waits for the work to end.
void TForm3::Button3Click() { close(); }

// Form7 loads the teaching page only on the first open; the flag is cleared again by pages 0 and
// 7.
void TForm3::Label19Click() {
  if (!Form7) return;
  Form7->ShowFor(this);
  if (WebViewShowsTeachingPage_) return;
  Form7->Navigate(QUrl(ConvertedTeachingURL()));
  WebViewShowsTeachingPage_ = true;
}

void TForm3::Label41Click() {
  if (!Form8) return;
  Form8->show();
  Form8->raise();
}

void TForm3::Label40Click() { Label41Click(); }

// Checking the box lets page 4 be passed without a capture. Both captured addresses are cleared
// because the address of page 5 follows from that of page 4, and a page still loading is stopped.
void TForm3::CheckBox1Click() {
  Button1->setEnabled(CheckBox1->isChecked());
  if (!State_.WizardStepHistory.empty()) {
    State_.WizardStepHistory.back().CapturedPage2URL.clear();
    State_.WizardStepHistory.back().CapturedPage3URL.clear();
  }
  if (CheckBox1->isChecked()) StopLoadingCapturePage(4);
}

// Only the address of page 5 is cleared, as page 4's address stays valid.
void TForm3::CheckBox2Click() {
  Button1->setEnabled(CheckBox2->isChecked());
  if (!State_.WizardStepHistory.empty()) State_.WizardStepHistory.back().CapturedPage3URL.clear();
  if (CheckBox2->isChecked()) StopLoadingCapturePage(5);
}

// operator[] adds an empty entry for a page without a browser, but no view is made, so nothing is
// stopped then.
void TForm3::StopLoadingCapturePage(int page) {
  const QPointer<QWebEngineView> view = Browsers_[page];
  auto* browserPage = view ? qobject_cast<qm::TWizardBrowserPage*>(view->page()) : nullptr;
  if (!browserPage || !browserPage->Loading()) return;
  browserPage->triggerAction(QWebEnginePage::Stop);
  if (Form4) Form4->hide();
}

// The method is kept on the top step, and the shown page is prepared again with it.
void TForm3::CheckBox4Click() {
  if (Busy_.Busy() || State_.WizardStepHistory.empty()) return;
  State_.WizardStepHistory.back().AlternativeMethod = CheckBox4->isChecked() ? 1 : 0;
  ShowWizardPage();
}

// The run is wrapped as a local file address, "start,end" in the temporary folder (start 120 and
// end 135 gives "120,135"), and judged like a user's link click; only a click verdict is passed
// on, with the positions the gate returns.
void TForm3::DeliverClick(int page, int32_t start, int32_t end) {
  qm::TWizardBrowserPage* browserPage = BrowserPage(page);
  if (!browserPage || browserPage->Role() != qm::TWizardBrowserRole::Click) return;
  const QString run = QString::number(start) + "," + QString::number(end);
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(TempDirectoryPath()) + run);
  const qm::TWizardGateDecision decision = browserPage->Judge(
      url, QWebEnginePage::NavigationTypeLinkClicked, true, qm::TWizardBrowserPage::TRequestSource::User);
  if (decision.Outcome == qm::TWizardOutcome::Click) ClickOnPage(page, decision.Start, decision.End);
}

// Passed on only when the gate judges the address a capture.
void TForm3::DeliverCapturedAddress(int page, const std::string& url) {
  qm::TWizardBrowserPage* browserPage = BrowserPage(page);
  if (!browserPage || browserPage->Role() != qm::TWizardBrowserRole::Capture) return;
  const qm::TWizardGateDecision decision =
      browserPage->Judge(QUrl(QString::fromStdString(url)), QWebEnginePage::NavigationTypeLinkClicked, true,
                         qm::TWizardBrowserPage::TRequestSource::User);
  if (decision.Outcome == qm::TWizardOutcome::Capture) CaptureOnPage(page, url);
}

// Each field takes two clicks. The first is stored and its status shown; the second is stored, the
// state is reset to 0 for the next pair and the wizard advances, which learns from both. The
// status label and texts depend on the page, and a page that is not a click page is ignored.
void TForm3::ClickOnPage(int page, int32_t start, int32_t end) {
  if (!PageIsCurrent(page)) return;
  QLabel* status = nullptr;
  QLineEdit* afterFirst = nullptr;
  QLineEdit* afterSecond = LangForm->Edit35;
  switch (page) {
    case 6:
      status = Label12, afterFirst = LangForm->Edit31;
      break;
    case 8:
      status = Label22, afterFirst = LangForm->Edit28, afterSecond = LangForm->Edit32;
      break;
    case 1:
      status = Label15, afterFirst = LangForm->Edit34;
      break;
    case 11:
      status = Label39, afterFirst = LangForm->Edit38;
      break;
    default:
      return;
  }
  if (State_.ClickState == 0) {
    State_.FirstClick = {start, end};
    State_.ClickState = 1;
    status->setText(afterFirst->text());
    return;
  }
  State_.ClickState = 0;
  State_.SecondClick = {start, end};
  status->setText(afterSecond->text());
  // Drawn now, without serving other events: the learning takes a while.
  status->repaint();
  Advance(page);
}

// ProcessWizardStep reads PendingCapture_ on pages 4 and 5 during Advance; clearing it afterwards
// keeps a later "Next >" without a capture from reusing it.
void TForm3::CaptureOnPage(int page, const std::string& url) {
  if (!PageIsCurrent(page) || State_.WizardStepHistory.empty()) return;
  // The address belongs to the step it leads to, so going back forgets it.
  PendingCapture_ = url;
  Advance(page);
  PendingCapture_.clear();
}

// As in StopLoadingCapturePage, a page without a view only gets an empty entry and nothing is
// blanked.
void TForm3::BlankBrowser(int page) {
  const QPointer<QWebEngineView> view = Browsers_[page];
  if (auto* browserPage = view ? qobject_cast<qm::TWizardBrowserPage*>(view->page()) : nullptr)
    browserPage->Blank();
}

// The parse reports through this callback. Serving events keeps the window drawn during long work,
// and the exception aborts the parse in RunRecognitionStep.
void TForm3::ParsingProgress(int32_t /*stage*/, int32_t value) {
  if (Form4) Form4->ProgressBar1->setValue(value);
  QCoreApplication::processEvents();
  // The program's end stops the learning where it stands.
  if (qm::ProgramEndDecided()) throw TRecognitionRefused("the program ends");
}

// The lines are read again on every call and the parse is reused only while its text equals them,
// so a page downloaded anew is parsed anew. An unreadable file counts as no lines and gives false.
bool TForm3::EnsureTeachingParse() {
  std::optional<std::vector<std::string>> lines = LoadPageLines(State_.TeachingDocumentFile);
  State_.TeachingLines =
      std::make_unique<std::vector<std::string>>(lines ? std::move(*lines) : std::vector<std::string>());
  if (State_.TeachingParse && State_.TeachingParse->PageText != JoinPageLines(*State_.TeachingLines))
    State_.TeachingParse.reset();
  if (!State_.TeachingParse) {
    ShowProcessingWindow(false, LangText(&TLangForm::Edit9), this);
    qm::RunRecognitionStep(this, [this] {
      State_.TeachingParse =
          std::make_unique<TDocumentParsing>(*State_.TeachingLines, this, &TForm3::ParsingProgress);
    });
    if (Form4) Form4->hide();
  }
  return lines.has_value() && State_.TeachingParse;
}

// The text strings whose start and end equal the clicked positions exactly are looked up, and
// their two tag paths are generalised into examplePath. False when the parse was refused, when a
// click matches no string or when the step fails.
bool TForm3::LearnFromClickedElements(TTagsCollection& examplePath) {
  EnsureTeachingParse();
  if (!State_.TeachingParse) return false;  // refused, and said so
  const auto& strings = State_.TeachingParse->TextStrings;
  auto find = [&](const TClickedElement& click) {
    return std::find_if(strings.begin(), strings.end(), [&](const TTextStringFromDocument& s) {
      return s.Start == click.Start && s.End == click.End;
    });
  };
  const auto first = find(State_.FirstClick);
  const auto second = find(State_.SecondClick);
  if (first == strings.end() || second == strings.end()) {
    ShowPlainMessage(QStringLiteral("unknown strings"), this);
    return false;
  }
  return qm::RunRecognitionStep(
      this, [&] { State_.TeachingParse->GeneralizeTagPaths(first->TagPath, second->TagPath, examplePath); });
}

// The wizard closes as accepted only when the step just pushed ends it.
void TForm3::ProcessWizardPage(int page) {
  if (Busy_.Busy() || page != PageControl1->currentIndex() || page != ShownPage()) return;
  if (ProcessWizardStep(page)) {
    State_.WizardFinished = 1;
    done(QDialog::Accepted);
  }
}

// The top step is copied, so a page that sets makeStep to false leaves the history untouched, and
// ShowWizardPage then shows that page again. Busy_ stays set for the whole call.
bool TForm3::ProcessWizardStep(int page) {
  const qm::TBusyScope busy(Busy_, this);
  auto& history = State_.WizardStepHistory;
  TWizardStep step = history.empty() ? TWizardStep() : history.back();
  bool makeStep = true;
  // The learned path becomes one more example of the last standard field, and its checksum becomes
  // CurrentFieldID, which BoldTaughtFieldColumn compares with the row path IDs.
  auto learn = [&] {
    TTagsCollection path;
    if (!LearnFromClickedElements(path) || step.Structure.StandardFields.empty()) return false;
    step.Structure.StandardFields.back().ExamplePaths.push_back(path);
    step.CurrentFieldID = TagsCollectionCRC(path);
    return true;
  };
  auto addField = [&] { step.Structure.StandardFields.emplace_back(); };
  auto dropExample = [&] {
    if (!step.Structure.StandardFields.empty() && !step.Structure.StandardFields.back().ExamplePaths.empty())
      step.Structure.StandardFields.back().ExamplePaths.pop_back();
  };
  auto dropField = [&] {
    if (!step.Structure.StandardFields.empty()) step.Structure.StandardFields.pop_back();
  };
  switch (page) {
    // Only this page makes the work folder; its failure keeps the wizard on page 0. Answer 1 of
    // RadioGroup5, the access that needs a login, goes on to page 16, and any other answer goes to
    // page 6.
    case 0:
      if (!AllocateWorkFolder()) {
        ShowErrorMessage(LangForm->Edit96->text(), this);
        makeStep = false;
        break;
      }
      step.Structure = TInformationExtraction();
      addField();
      step.Structure.StandardFields.back().Name = LangText(&TLangForm::Edit27).toStdString();
      step.AlternativeMethod = 0;
      step.Page = RadioGroupIndex(RadioGroup5) == 1 ? 16 : 6;
      break;
    // Learning that fails pushes no step, so the same teaching page is shown again.
    case 1:
    case 11:
      makeStep = learn();
      step.Page = 2;
      break;
    // Accepting keeps the rows just extracted with the step; RadioButton2 asks for another example
    // of the same field on page 11; RadioButton1 drops the last example and goes to page 12 with
    // its first answer chosen.
    case 2:
      if (Form7) Form7->hide();
      if (RadioButton3->isChecked()) {
        step.Items = State_.ExtractedPageItems;
        step.Page = 3;
      } else if (RadioButton2->isChecked()) {
        step.Page = 11;
      } else if (RadioButton1->isChecked()) {
        dropExample();
        SetRadioGroupIndex(RadioGroup1, 0);
        step.Page = 12;
      }
      break;
    // Answer 0 adds an empty field and teaches it on page 1; the other answer finishes the fields.
    case 3:
      if (RadioGroupIndex(RadioGroup4) == 0) {
        addField();
        step.Page = 1;
      } else {
        step.Page = NextPageAfterField(step);
      }
      break;
    // A capture made by following a link goes on to page 5; with the checkbox and no address there
    // is nothing for page 5, so page 13 follows.
    case 4:
      if (!PendingCapture_.empty()) step.CapturedPage2URL = PendingCapture_;
      step.Page = step.CapturedPage2URL.empty() ? 13 : 5;
      break;
    case 5:
      if (!PendingCapture_.empty()) step.CapturedPage3URL = PendingCapture_;
      step.Page = 13;
      break;
    // On page 6 nothing is learned while the teaching page failed to download.
    case 6:
    case 8:
      makeStep = !(page == 6 && TeachingDownloadFailed_) && learn();
      step.Page = 7;
      break;
    case 7:
      if (Form7) Form7->hide();
      // The teaching page is searched for tabled coefficients, each of which becomes a tabled
      // field; when none are found or the step fails, page 10 follows instead of page 14.
      if (RadioButton6->isChecked()) {
        ShowProcessingWindow(true, LangText(&TLangForm::Edit46), this);
        std::vector<TTabledCoefficient> coefficients;
        if (EnsureTeachingParse()) {
          // The coefficients hang on the titles of the last extraction: the
          // step's own titles, whichever page extracted last.
          std::vector<TDocumentItem> items;
          if (!qm::RunRecognitionStep(this, [&] {
                State_.TeachingParse->ExtractDocumentItems(step.Structure, items, nullptr);
                State_.TeachingParse->DetermineTabledCoefficients(coefficients);
              }))
            coefficients.clear();
        }
        if (Form4) Form4->hide();
        for (const TTabledCoefficient& c : coefficients) {
          TTabledInfoField field;
          field.Coefficient = c;
          step.Structure.TabledFields.push_back(field);
        }
        step.Page = coefficients.empty() ? 10 : 14;
        SetRadioGroupIndex(RadioGroup3, 0);
      } else if (RadioButton5->isChecked()) {
        step.Page = 8;
      } else if (RadioButton4->isChecked()) {
        dropExample();
        step.Page = 9;
      }
      break;
    // Page 8 when the last field still holds an example to add to, otherwise page 6 to teach it
    // again.
    case 9:
      step.Page =
          !step.Structure.StandardFields.empty() && !step.Structure.StandardFields.back().ExamplePaths.empty()
              ? 8
              : 6;
      break;
    case 10:
      if (RadioGroupIndex(RadioGroup3) == 0) {
        addField();
        step.Page = 1;
      } else {
        step.Page = NextPageAfterField(step);
      }
      break;
    // Answer 0 teaches again, on page 11 when an example remains and on page 1 otherwise; answer 1
    // replaces the last field with an empty one; any other answer drops the last field and
    // finishes the fields.
    case 12:
      switch (RadioGroupIndex(RadioGroup1)) {
        case 0:
          step.Page = !step.Structure.StandardFields.empty() &&
                              !step.Structure.StandardFields.back().ExamplePaths.empty()
                          ? 11
                          : 1;
          break;
        case 1:
          dropField();
          addField();
          step.Page = 1;
          break;
        default:
          dropField();
          step.Page = NextPageAfterField(step);
          break;
      }
      break;
    // Page -1 ends the wizard; a commit that fails pushes no step and keeps page 13.
    case 13:
      makeStep = CommitResource();
      step.Page = -1;
      break;
    // Accepting keeps the extracted rows, and with fewer than three fields page 10 asks about
    // more; declining drops every tabled field.
    case 14:
      if (RadioGroupIndex(RadioGroup2) == 0) {
        step.Items = State_.ExtractedPageItems;
        step.Page = FieldCount(step) < 3 ? 10 : NextPageAfterField(step);
      } else {
        step.Structure.TabledFields.clear();
        step.Page = 10;
      }
      break;
    case 15: {
      // Entries follow the column order, standard fields first and then tabled ones: with two
      // standard fields and one tabled field, index 2 picks the tabled one, while an index past
      // all fields leaves the ID unchanged.
      const int i = ComboBox1->currentIndex();
      const int standard = static_cast<int>(step.Structure.StandardFields.size());
      if (i < 0)
        step.ChangeableFieldID.clear();
      else if (i < standard)
        step.ChangeableFieldID = step.Structure.StandardFields[i].GetID();
      else if (i - standard < static_cast<int>(step.Structure.TabledFields.size()))
        step.ChangeableFieldID = step.Structure.TabledFields[i - standard].GetID();
      step.Page = 4;
      break;
    }
    case 16:
      step.Page = 17;
      break;
    case 17: {
      ShowProcessingWindow(true, LangText(&TLangForm::Edit127), this);
      // The pause serves events while it waits, so the window stays drawn.
      QEventLoop pause;
      QTimer::singleShot(AuthorizationPauseMs, &pause, &QEventLoop::quit);
      pause.exec();
      if (Form4) Form4->hide();
      step.Page = 6;
      break;
    }
    default:
      makeStep = false;
      break;
  }
  if (makeStep) history.push_back(std::move(step));
  // True only when the step just pushed ends the wizard.
  return makeStep && history.back().Page == -1;
}

QString TForm3::ConvertedTeachingURL() const {
  return QUrl::fromLocalFile(QString::fromStdString(State_.ConvertedTeachingFile)).toString();
}

// Buttons are enabled here, before PreparePage disables those its page needs off. Page -1 keeps
// the current tab, as the window is closing. Events are served while Busy_ is set, so the new tab
// is drawn before a slow preparation and commands are refused meanwhile.
void TForm3::ShowWizardPage() {
  Button1->setEnabled(true);
  Button2->setEnabled(true);
  Button3->setEnabled(true);
  const int page = ShownPage();
  // A live page left showing could still refresh itself.
  if (page != LastShownPage_ && IsCapturePage(LastShownPage_)) BlankBrowser(LastShownPage_);
  LastShownPage_ = page;
  if (page < 0) return;
  PageControl1->setCurrentIndex(page);
  const qm::TBusyScope busy(Busy_, this);
  QCoreApplication::processEvents();
  PreparePage(page);
}

// Both outputs end empty when the page cannot be parsed or the extraction is refused.
void TForm3::ExtractInto(std::vector<TDocumentItem>& items, const TInformationExtraction& structure,
                         std::vector<std::vector<std::string>>* pathIDs) {
  items.clear();
  if (pathIDs) pathIDs->clear();
  ShowProcessingWindow(false, LangText(&TLangForm::Edit18), this);
  if (EnsureTeachingParse() && !qm::RunRecognitionStep(this, [&] {
        State_.TeachingParse->ExtractDocumentItems(structure, items, pathIDs);
      })) {
    items.clear();
    if (pathIDs) pathIDs->clear();
  }
  if (Form4) Form4->hide();
}

// Pages 1 and 8 have their own label and prompt, and any other page gets those of page 11.
// Resetting ClickState forgets a first click from an earlier visit.
void TForm3::PrepareTeachingPage(int page) {
  QLabel* status = page == 1 ? Label15 : page == 8 ? Label22 : Label39;
  QLineEdit* prompt = page == 1 ? LangForm->Edit33 : page == 8 ? LangForm->Edit24 : LangForm->Edit37;
  Button1->setEnabled(false);
  status->setText(prompt->text());
  State_.ClickState = 0;
  NavigateBrowser(page, ConvertedTeachingURL());
}

void TForm3::PreparePage(int page) {
  TWizardStep* last = State_.WizardStepHistory.empty() ? nullptr : &State_.WizardStepHistory.back();
  // Only the shown login page is watched.
  if (page != 17) LoginRecorder_.Stop();
  switch (page) {
    case 0:
      // Gone back to, the page keeps the address and the access the user
      // gave, to be corrected rather than typed again.
      if (!AddressPageShown_) {
        if (State_.WizardMode == 0) {
          Edit1->setText(PresetURL.empty() ? QStringLiteral("http://") : QString::fromStdString(PresetURL));
          PresetURL.clear();
        } else {
          qm::TResourceProperties properties(qm::ResourcesFolderPath() + State_.TargetResourceID +
                                             "/Properties.xml");
          Edit1->setText(QString::fromStdString(qm::GetResourceURLsValue(properties, "BaseURL", "")));
        }
        SetRadioGroupIndex(RadioGroup5, PresetAccessType != -1 ? PresetAccessType : 0);
        PresetAccessType = -1;
        AddressPageShown_ = true;
      }
      // "< Previous" has nothing to go back to on the first page.
      Edit1->setFocus();
      CheckBox1->setChecked(false);
      CheckBox2->setChecked(false);
      CheckBox4->setChecked(false);
      CheckBox3->setChecked(true);
      Button1->setEnabled(true);
      Button2->setEnabled(false);
      Label64->setText(QString::fromStdString(ReadStringSetting("ExampleForumURL", kDefaultExampleForumURL)));
      // Only browsers already made are blanked; none is created here.
      for (const auto& [p, view] : Browsers_) {
        if (!view) continue;
        if (auto* browserPage = qobject_cast<qm::TWizardBrowserPage*>(view->page()))
          browserPage->Blank();
        else
          view->setUrl(QUrl(QStringLiteral("about:blank")));
      }
      if (WebViewShowsTeachingPage_ && Form7) Form7->Navigate(QUrl(QStringLiteral("about:blank")));
      WebViewShowsTeachingPage_ = false;
      LoginRecordedFlag_ = false;
      ListView3->clear();
      break;
    case 1:
    case 8:
    case 11:
      PrepareTeachingPage(page);
      break;
    // last is not null here, as page 2 is reached only by a pushed step. Columns are named before
    // the lists are filled, so the names appear in the captions; ListView3 is filled without path
    // IDs, so none of its cells is bold.
    case 2:
      ListView1->clear();
      ExtractInto(State_.ExtractedPageItems, last->Structure, &State_.ExtractedPathIDs);
      NameDetectedColumns(last->Structure, State_.ExtractedPageItems);
      FillItemsListView(State_.ExtractedPageItems, last->Structure, ListView1, last->Charset,
                        &State_.ExtractedPathIDs);
      BoldTaughtFieldColumn(ListView1, last->CurrentFieldID);
      if (Form8) {
        FillItemsListView(State_.ExtractedPageItems, last->Structure, Form8->ListView1, last->Charset,
                          &State_.ExtractedPathIDs);
        BoldTaughtFieldColumn(Form8->ListView1, last->CurrentFieldID);
      }
      FillItemsListView(State_.ExtractedPageItems, last->Structure, ListView3, last->Charset, nullptr);
      break;
    case 3: {
      // Texts are set anew on each visit so that suffixes do not pile up. With fewer than three
      // fields, for example two, "yes" (another field) is recommended; otherwise "no".
      QRadioButton* yes = RadioGroup4Item0;
      QRadioButton* no = RadioGroup4Item1;
      yes->setText(LangForm->Edit47->text());
      no->setText(LangForm->Edit117->text());
      QRadioButton* recommended = FieldCount(*last) < 3 ? yes : no;
      recommended->setText(recommended->text() + " " + LangForm->Edit118->text());
      recommended->setChecked(true);
      for (QRadioButton* b : {yes, no}) b->setText(b->text() + ".");
      break;
    }
    case 4:
      // Addresses restored by "< Previous" may be captured again.
      if (qm::TWizardBrowserPage* browserPage = BrowserPage(4)) browserPage->DropLastCapturedMark();
      // The address typed on page 0 is loaded.
      NavigateBrowser(4, Edit1->text());
      Button1->setEnabled(CheckBox1->isChecked());
      break;
    case 5:
      if (qm::TWizardBrowserPage* browserPage = BrowserPage(5)) browserPage->DropLastCapturedMark();
      NavigateBrowser(5, QString::fromStdString(last->CapturedPage2URL));
      Button1->setEnabled(CheckBox2->isChecked());
      break;
    case 6:
      PrepareDownloadPage();
      break;
    // The extraction fills the top step's own items, which the later pages and the final step use.
    case 7: {
      ListView2->clear();
      WebViewShowsTeachingPage_ = false;
      std::vector<std::vector<std::string>> ids;
      ExtractInto(last->Items, last->Structure, &ids);
      FillItemsListView(last->Items, last->Structure, ListView2, last->Charset, &ids);
      BoldTaughtFieldColumn(ListView2, last->CurrentFieldID);
      if (Form8) {
        FillItemsListView(last->Items, last->Structure, Form8->ListView1, last->Charset, &ids);
        BoldTaughtFieldColumn(Form8->ListView1, last->CurrentFieldID);
      }
      break;
    }
    // With three fields the count shown is 2, one fewer than the fields.
    case 10: {
      const size_t n = FieldCount(*last);
      Label8->setText(n < 2 ? LangForm->Edit119->text()
                            : LangForm->Edit120->text() + " " + QString::number(n - 1) + " " +
                                  LangForm->Edit121->text());
      break;
    }
    // The title is converted from the step's charset; a page without a title gets the default
    // name.
    case 13: {
      const std::string title = ExtractPageTitle(State_.TeachingDocumentFile);
      Edit2->setText(title.empty() ? LangForm->Edit64->text()
                                   : QString::fromStdString(TProperCharset(last->Charset).Convert(title)));
      break;
    }
    case 14:
      ListView4->clear();
      ExtractInto(State_.ExtractedPageItems, last->Structure, nullptr);
      NameDetectedColumns(last->Structure, State_.ExtractedPageItems);
      FillItemsListView(State_.ExtractedPageItems, last->Structure, ListView4, last->Charset, nullptr);
      break;
    // Columns without a caption get a made-up name, and the last column is chosen at first.
    case 15:
      FillItemsListView(last->Items, last->Structure, ListView5, last->Charset, nullptr);
      ComboBox1->clear();
      for (int i = 0; i < ListView5->columnCount(); ++i) {
        const QString caption = ListView5->headerItem()->text(i);
        ComboBox1->addItem(caption.isEmpty() ? UnnamedColumnCaption(i) : caption);
      }
      if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
      DrawChangeableColumnCell(ListView5, ComboBox1->currentIndex());
      break;
    case 16:
      // The login address starts as the address of page 0.
      Edit3->setText(Edit1->text());
      Edit3->setFocus();
      break;
    case 17:
      // The recording of the login moves the wizard on.
      Button1->setEnabled(false);
      LoginRecordedFlag_ = false;
      ++LoginVisit_;
      StartLoginRecording();
      break;
    default:
      break;
  }
}

// The load signal is connected only once per page object, as LoginPage_ records it. The recording
// is written to "authorization.data" in the work folder, and a scheme is added to an address
// without one.
void TForm3::StartLoginRecording() {
  QWebEngineView* view = Browser(17);
  if (!view) return;
  QWebEnginePage* page = view->page();
  if (LoginPage_ != page) {
    LoginPage_ = page;
    // A failed load is no completion.
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
      if (ok) WebBrowser7DocumentComplete();
    });
  }
  QString address = Edit3->text().trimmed();
  if (!address.contains(QStringLiteral("://"))) address = QStringLiteral("http://") + address;
  LoginRecorder_.Start(page, address.toStdString(), WorkFolder() + "authorization.data",
                       [this](bool written) { LoginRecorded(written); });
}

// Reports for a page no longer current are ignored. A recording that was written waits for the
// next completed load to move on; a failed one blanks the browser and shows a hint.
void TForm3::LoginRecorded(bool written) {
  if (!PageIsCurrent(17)) return;
  if (written) {
    LoginRecordedFlag_ = true;
    return;
  }
  if (QWebEngineView* view = Browser(17)) view->setUrl(QUrl(QStringLiteral("about:blank")));
  // The hint's own loop runs after the report has been taken in.
  QTimer::singleShot(0, this, [] {
    if (LangForm) ShowAppHint(LangForm->Edit128->text(), false);
  });
}

// Runs on each completed load of the login browser; the forms of every newly loaded page are
// watched again.
void TForm3::WebBrowser7DocumentComplete() {
  if (ShownPage() != 17 || PageControl1->currentIndex() != 17) return;
  if (LoginRecordedFlag_ && PageIsCurrent(17)) {
    LoginRecordedFlag_ = false;
    // The advance waits and downloads; it runs after the engine's signal.
    const auto completedAt = std::chrono::steady_clock::now();
    const int visit = LoginVisit_;
    QTimer::singleShot(0, this, [this, completedAt, visit] { AdvanceAfterLogin(completedAt, visit); });
  }
  LoginRecorder_.HookForms();
}

// Runs again every 50 ms until the engine has settled the cookies set after the completed load.
void TForm3::AdvanceAfterLogin(std::chrono::steady_clock::time_point completedAt, int visit) {
  // Only while the login page shown then is still shown.
  if (visit != LoginVisit_ || ShownPage() != 17) return;
  // Page 6 downloads as the logged-in user: the login's cookies must have
  // reached the downloads first.
  if (!qm::EngineCookiesSettled(completedAt)) {
    QTimer::singleShot(50, this, [this, completedAt, visit] { AdvanceAfterLogin(completedAt, visit); });
    return;
  }
  Advance(17);
}

// The teaching page is downloaded into the work folder beside a converted copy with a unique name;
// MakeUniqueFileName gets the folder without its trailing "/". The strings are copied before the
// worker runs so that it reads no widget.
void TForm3::PrepareDownloadPage() {
  TWizardStep& last = State_.WizardStepHistory.back();
  Label12->clear();
  ShowProcessingWindow(true, LangText(&TLangForm::Edit16), this);
  CheckBox4->setEnabled(false);
  // Only an address without a scheme gets one.
  if (!Edit1->text().contains(QStringLiteral("://")))
    Edit1->setText(QStringLiteral("http://") + Edit1->text());
  const std::string folder = WorkFolder();
  State_.TeachingDocumentFile = folder + "teaching_doc.html";
  State_.ConvertedTeachingFile = MakeUniqueFileName(folder.substr(0, folder.size() - 1), "convfile", ".htm");
  const std::string url = Edit1->text().toStdString();
  const std::string asIs = State_.TeachingDocumentFile;
  const std::string converted = State_.ConvertedTeachingFile;
  const TProxyServerInfo proxy = ReadProxySettings();
  const bool alternative = last.AlternativeMethod == 1;
  bool ok = false;
  qm::TDownloadCause cause;
  // "Cancel" cuts the download at once, as the program's end does. Also the
  // alternative method runs off this thread: its fetch asks this thread for
  // the browser and waits, which serving events lets happen.
  qm::RunInWorkerThread(
      [&] { ok = DownloadURLAndConvertLinks(url, asIs, converted, proxy, alternative, &cause); },
      [this] { return Busy_.CloseRequested(); });
  // Page 6 refuses to learn while this is set.
  TeachingDownloadFailed_ = !ok;
  // A close asked for during the download is carried out by done once the work ends; the page is
  // not filled.
  if (Busy_.CloseRequested()) {
    if (Form4) Form4->hide();
    return;
  }
  if (!ok) {
    if (Form4) Form4->hide();
    CheckBox4->setEnabled(true);
    // Nothing to teach: the page says why and the way back, the browser
    // shows no earlier teaching page, and "Next >" waits for a page.
    Label12->setText(PageNotDownloadedText(cause));
    Button1->setEnabled(false);
    BlankBrowser(6);
    ShowResourceAccessError(cause);
    return;
  }
  TWizardStep& step = last;
  // The detected charset is kept in the step for every later display and in the work folder's
  // properties.
  step.Charset = static_cast<uint8_t>(DetectPageCharset(State_.TeachingDocumentFile));
  qm::TResourceProperties properties(folder + "Properties.xml");
  qm::SetResourceURLsValue(properties, "BaseURL", url);
  qm::SetGeneralValue(properties, "Charset", std::to_string(step.Charset));
  State_.ClickState = 0;
  Button1->setEnabled(false);
  Label12->setText(LangForm->Edit30->text());
  NavigateBrowser(6, ConvertedTeachingURL());
  if (Form4) Form4->hide();
  CheckBox4->setEnabled(true);
}

// The first name RES1, RES2 and so on that is free both in the resources and in the temporary
// folder is taken: with RES1 and RES2 taken in the resources, RES3 is made. symlink_status counts
// a dangling link as taken as well. The access answer of page 0 is written at once.
bool TForm3::AllocateWorkFolder() {
  // A second "Next >" on page 0 in one showing leaves no folder behind.
  std::error_code ec;
  if (State_.WorkFolderOfThisShowing && !State_.WorkResourceID.empty()) DeleteDirectoryTree(WorkFolder());
  State_.WorkFolderOfThisShowing = false;
  const std::string temp = TempDirectoryPath();
  const std::string resources = qm::ResourcesFolderPath();
  // Without a temporary folder no work folder can be made.
  if (temp.empty()) return false;
  for (int n = 1;; ++n) {
    const std::string id = "RES" + std::to_string(n);
    if (fs::exists(fs::symlink_status(resources + id, ec)) || fs::exists(fs::symlink_status(temp + id, ec)))
      continue;
    if (!fs::create_directories(temp + id, ec)) return false;
    State_.WorkResourceID = id;
    break;
  }
  State_.WorkFolderOfThisShowing = true;
  qm::TResourceProperties properties(WorkFolder() + "Properties.xml");
  return qm::SetGeneralValue(properties, "IsAuthorizationRequired",
                             RadioGroupIndex(RadioGroup5) == 1 ? "1" : "0");
}

// Writes the properties and structure into the work folder, moves the folder beside the resources
// and then renames it into place, either as a new resource or in place of the target one. On a
// failure putBack returns the folder to the temporary folder, where FormClose deletes it.
bool TForm3::CommitResource() {
  const TWizardStep& step = State_.WizardStepHistory.back();
  const std::string name = Edit2->text().toStdString();
  const std::string work = WorkFolder();
  const std::string workPath = work.substr(0, work.size() - 1);
  auto fail = [this] {
    ShowErrorMessage(LangForm->Edit96->text(), this);
    return false;
  };
  {
    qm::TResourceProperties properties(work + "Properties.xml");
    if (!properties.IsValid() || !qm::SetGeneralValue(properties, "DisplayName", name) ||
        !qm::SetResourceURLsValue(properties, "Page2URL", step.CapturedPage2URL) ||
        !qm::SetResourceURLsValue(properties, "Page3URL", step.CapturedPage3URL) ||
        !qm::SetGeneralValue(properties, "AlternativeHTMLGettingMethod",
                             std::to_string(static_cast<int>(step.AlternativeMethod))) ||
        !qm::WriteChangeableInfoFields(properties, {step.ChangeableFieldID}))
      return fail();
  }
  if (!WriteResourceStructure(work + "Resource.sstr2", step.Structure)) return fail();

  const std::string resources = qm::ResourcesFolderPath();
  std::error_code ec;
  fs::create_directories(resources, ec);
  // The temporary folder may lie on another file system: the folder is first
  // copied beside the resources, then renamed into place in one step.
  const std::string staging = qm::StagingPathFor(State_.WorkResourceID, ".new");
  qm::KeepLoginPrivate(work);
  if (staging.empty() || !qm::MovePath(workPath, staging)) return fail();
  auto putBack = [&] { qm::MovePath(staging, workPath); };

  if (State_.WizardMode == 0) {
    const std::string target = resources + State_.WorkResourceID;
    fs::rename(staging, target, ec);
    if (ec) {
      putBack();
      return fail();
    }
    qm::TResourcesTree tree(resources);
    State_.TargetResourceID = State_.WorkResourceID;
    if (Form1) {
      QTreeWidget* view = Form1->VirtualStringTree1;
      if (QTreeWidgetItem* root = FindTreeNodeByResourceID(view, "ROOT")) {
        TResourcesTreeItem* node =
            AddResourcesTreeNode(view, root, State_.TargetResourceID, kResourceNode, name);
        node->SetCounts("0", "0");
      }
    }
  } else {
    // The resource may not change under a running synchronisation.
    const uint64_t revision = qm::ResourceRevision(State_.TargetResourceID);
    if (IsResourceQueued(State_.TargetResourceID)) {
      auto wait = ShowWaitWindow(QApplication::windowIcon(), this, LangForm->Edit123->text());
      // The wait ended without the resource becoming idle: the folder goes back, with no error
      // message.
      if (!qm::WaitUntilResourceIdle(State_.TargetResourceID)) {
        putBack();
        return false;
      }
    }
    // The wait served events: a resource removed meanwhile is not put back.
    if (qm::ResourceChangedSince(State_.TargetResourceID, revision)) {
      putBack();
      return fail();
    }
    const std::string target = resources + State_.TargetResourceID;
    const std::string aside = qm::StagingPathFor(State_.TargetResourceID, ".old");
    // The old folder is set aside first; when the new one cannot take its place it is renamed back
    // before the work folder is returned.
    if (fs::exists(target, ec)) {
      fs::rename(target, aside, ec);
      if (ec) {
        putBack();
        return fail();
      }
    }
    fs::rename(staging, target, ec);
    if (ec) {
      fs::rename(aside, target, ec);
      putBack();
      return fail();
    }
    // The old store may hold many thousand topics: a worker deletes it.
    if (!qm::RemoveFolderInBackground(aside)) qm::DeletePath(aside);
    if (Form1) {
      // The old topics went with the old folder: what shows them closes with
      // no node focused, so that focusing the node below opens its page anew
      // whatever page the pager turns to meanwhile.
      Form1->VirtualStringTree1->setCurrentItem(nullptr);
      Form1->CloseResourceViews(State_.TargetResourceID);
      if (auto* node = dynamic_cast<TResourcesTreeItem*>(
              FindTreeNodeByResourceID(Form1->VirtualStringTree1, State_.TargetResourceID))) {
        node->SetName(name);
        node->SetCounts("0", "0");
      }
    }
  }
  // Page 13 ends with the resource's node centred, focused and selected in the main tree.
  qm::RemoveEmptyStagingFolder();
  if (Form1)
    if (QTreeWidgetItem* node =
            FindTreeNodeByResourceID(Form1->VirtualStringTree1, State_.TargetResourceID)) {
      QTreeWidget* view = Form1->VirtualStringTree1;
      view->scrollToItem(node, QAbstractItemView::PositionAtCenter);
      view->setCurrentItem(node);
      node->setSelected(true);
    }
  // The folder now belongs to the resources, so a later pass of page 0 does not try to delete it.
  State_.WorkFolderOfThisShowing = false;
  return true;
}
