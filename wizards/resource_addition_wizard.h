#pragma once
// TForm3, "Resource Addition Wizard": the user teaches where the topics and their
// fields stand on a resource's page, page by page. Every "Next >" appends a
// step to the history, every "< Previous" drops one, so going back restores
// the earlier state exactly. The resource is assembled in a work folder of
// the private temporary folder and moved into the resources folder at the end.
#include <QDialog>
#include <QPointer>
#include <QWebEnginePage>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/hook_authorize.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/information_extraction.h"
#include "store/document_item.h"
#include "store/tag_path.h"
#include "ui_ResourceAdditionWizard.h"
#include "wizards/wizard_browser_page.h"
#include "wizards/wizard_busy.h"

class QGroupBox;
class QRadioButton;
class QTreeWidget;
class QWebEngineView;

// One state of the wizard.
struct TWizardStep {
  int32_t Page = 0;  // -1 once the resource was committed
  TInformationExtraction Structure;
  uint8_t Charset = 0;
  std::vector<TDocumentItem> Items;
  std::string ChangeableFieldID;
  std::string CurrentFieldID;
  uint8_t AlternativeMethod = 0;
  // The pages of earlier topics travel with the step, so that going back
  // forgets an address captured later and a new run starts without one.
  std::string CapturedPage2URL;
  std::string CapturedPage3URL;
};

// Start and end offset of a clicked run in the downloaded page text.
struct TClickedElement {
  int32_t Start = 0;
  int32_t End = 0;
};

// Everything one wizard run knows besides its controls.
struct TWizardState {
  std::vector<TWizardStep> WizardStepHistory;
  std::vector<TDocumentItem> ExtractedPageItems;
  std::vector<std::vector<std::string>> ExtractedPathIDs;
  uint8_t WizardMode = 0;  // 0 add, 1 relearn TargetResourceID
  std::string TargetResourceID;
  std::string WorkResourceID;
  // The work folder allocated in this showing, deleted when page 0 allocates
  // another one.
  bool WorkFolderOfThisShowing = false;
  std::string TeachingDocumentFile;
  std::string ConvertedTeachingFile;
  uint8_t WizardFinished = 0;
  // The pass flags and marks of the browsers are members of their pages
  // (qm::TWizardBrowserPage).
  int32_t ClickState = 0;  // 0 awaiting the first click, 1 the second
  TClickedElement FirstClick;
  TClickedElement SecondClick;
  std::unique_ptr<std::vector<std::string>> TeachingLines;
  std::unique_ptr<TDocumentParsing> TeachingParse;
};

class TForm3 : public QDialog, public Ui::TForm3 {
  Q_OBJECT
  // The tree commands of the main window reach the wizard through these.
  Q_PROPERTY(int WizardMode READ WizardMode WRITE SetWizardMode)
  Q_PROPERTY(QString TargetResourceID READ TargetResourceIDText WRITE SetTargetResourceIDText)
  Q_PROPERTY(bool WizardFinished READ IsWizardFinished)
  Q_PROPERTY(bool SynchronizeWhenClosed READ SynchronizeWhenClosed)

 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

  void FormCreate();
  void FormShow();
  void FormClose();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  // "Show this resource as a web page >>" of pages 2, 3, 7 and 14.
  void Label19Click();
  void Label41Click();
  void Label40Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox4Click();
  void ComboBox1Change(int index);
  void ListView5ColumnClick(int column);
  // "(send an email to the developers)." of page 9 and the example address of page 0.
  void Label28Click();
  void Label64Click();

  // Runs the transition of the page the caller acts for; nothing unless that
  // page is shown and no other transition or preparation runs.
  void ProcessWizardPage(int page);
  void ShowWizardPage();
  bool LearnFromClickedElements(TTagsCollection& examplePath);

  // A click on a text run of a teaching page, as its browser would report a
  // link to "start,end" (the same gate decides). The second click of a pair
  // moves the wizard on as "Next >" would.
  void DeliverClick(int page, int32_t start, int32_t end);
  // Following a link on page 4 or 5, as its browser would report it: the
  // address of the page of earlier topics; the wizard moves on.
  void DeliverCapturedAddress(int page, const std::string& url);
  // Whether a click or capture of the page's browser counts now: the page is
  // shown and no transition or preparation runs.
  bool PageIsCurrent(int page) const;

  void done(int result) override;

  // The login page (17): the recorder's report of a written (or failed)
  // recording, and the end of each document the login browser loads.
  void LoginRecorded(bool written);
  void WebBrowser7DocumentComplete();
  HookAuthorize& LoginRecorder() { return LoginRecorder_; }

  TWizardState& State() { return State_; }
  const TWizardState& State() const { return State_; }
  // The page shown (the last step's, 0 with an empty history).
  int ShownPage() const;
  bool Busy() const { return Busy_.Busy(); }
  // The browser of a page; null when the engine is missing or the page has none.
  QWebEngineView* Browser(int page);
  // The page of a teaching or capture browser; null for other pages.
  qm::TWizardBrowserPage* BrowserPage(int page);

  int WizardMode() const { return State_.WizardMode; }
  void SetWizardMode(int mode) { State_.WizardMode = static_cast<uint8_t>(mode); }
  QString TargetResourceIDText() const { return QString::fromStdString(State_.TargetResourceID); }
  void SetTargetResourceIDText(const QString& id) { State_.TargetResourceID = id.toStdString(); }
  bool IsWizardFinished() const { return State_.WizardFinished == 1; }
  bool SynchronizeWhenClosed() const { return CheckBox3->isChecked(); }

  // Set by the Similar Resource Addition Wizard; page 0 consumes them.
  std::string PresetURL;
  int PresetAccessType = -1;

  // How long page 17 shows its success; tests shorten it.
  static int AuthorizationPauseMs;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Advance(int page);
  // The step of a page, busy while it runs; true when it ends the wizard.
  bool ProcessWizardStep(int page);
  void PreparePage(int page);
  void PrepareTeachingPage(int page);
  void PrepareDownloadPage();
  void ExtractInto(std::vector<TDocumentItem>& items, const TInformationExtraction& structure,
                   std::vector<std::vector<std::string>>* pathIDs);
  void NavigateBrowser(int page, const QString& url);
  void ClickOnPage(int page, int32_t start, int32_t end);
  void CaptureOnPage(int page, const std::string& url);
  // The browser of a click or capture page, when made, shows nothing.
  void BlankBrowser(int page);
  void StopLoadingCapturePage(int page);
  QString ConvertedTeachingURL() const;
  bool EnsureTeachingParse();
  void ParsingProgress(int32_t stage, int32_t value);
  bool CommitResource();
  bool AllocateWorkFolder();
  std::string WorkFolder() const;

  void StartLoginRecording();
  void AdvanceAfterLogin(std::chrono::steady_clock::time_point completedAt, int visit);

  TWizardState State_;
  // The login recorder of every run; it watches the login browser while
  // page 17 is shown.
  HookAuthorize LoginRecorder_;
  // The page of the login browser whose completions are followed.
  QPointer<QWebEnginePage> LoginPage_;
  // A recording was written; the next completion of the login browser moves on.
  bool LoginRecordedFlag_ = false;
  // Counts the showings of page 17, so that a late advance knows its own.
  int LoginVisit_ = 0;
  std::map<int, QPointer<QWebEngineView>> Browsers_;
  std::string PendingCapture_;
  // Page 6 has no teaching page: it teaches nothing.
  bool TeachingDownloadFailed_ = false;
  // Page 0 was shown in this showing: going back to it keeps its answers.
  bool AddressPageShown_ = false;
  // Whether the web-page view shows the teaching page verified last.
  bool WebViewShowsTeachingPage_ = false;
  qm::TWizardBusy Busy_;
  int LastShownPage_ = 0;
  // Every choice of the form as it was made, for each run to start from.
  std::vector<std::pair<QRadioButton*, bool>> FirstAnswers_;
};

extern TForm3* Form3;

// The page after the teaching of fields (4 or 15); writes the step's
// changeable field ID.
int NextPageAfterField(TWizardStep& step);

// The selected item of a group of radio buttons, -1 when none; selecting -1
// clears the group.
int RadioGroupIndex(const QGroupBox* group);
void SetRadioGroupIndex(QGroupBox* group, int index);

// Fills a result table: one column per field, one row per item, texts
// converted with the charset; with pathIDs, each row keeps its entry in the
// user role of column 0.
void FillItemsListView(const std::vector<TDocumentItem>& items, const TInformationExtraction& structure,
                       QTreeWidget* listView, uint8_t charset,
                       const std::vector<std::vector<std::string>>* pathIDs);
// Names the detected reply and view columns "Replies" and "Views".
void NameDetectedColumns(TInformationExtraction& structure, const std::vector<TDocumentItem>& items);
// The first field, standard ones first, whose ID equals the ID; null when none.
TBaseInfoField* FindInfoFieldByID(TInformationExtraction& structure, const std::string& id);
// Cells of a verification table whose path ID is the one learned last are
// bold; all are black. Rows without IDs, and cells beyond a row's IDs, stay
// normal.
void BoldTaughtFieldColumn(QTreeWidget* list, const std::string& currentFieldID);
// The changeable column of page 15 white on grey.
void DrawChangeableColumnCell(QTreeWidget* list, int selectedColumn);
// The role under which a row of a verification table keeps its path IDs.
constexpr int kPathIDsRole = Qt::UserRole + 1;
