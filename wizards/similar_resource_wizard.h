#pragma once
// TForm13, "Similar Resource Addition Wizard": adds a resource that runs on the same
// forum engine as one already in the program, by copying that resource's
// learned structure, changeable columns and login instead of teaching them.
// The new resource is assembled in a work folder of the private temporary
// folder, which goes whenever the window closes.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "sync/get_document_from_url.h"
#include "ui/views/resources_tree_views.h"
#include "ui/wizard_windows/similar_wizard_result.h"
#include "ui_SimilarResourceWizard.h"
#include "wizards/wizard_busy.h"

class QWebEngineView;
namespace qm {
class TWizardBrowserPage;
}

class TForm13 : public QDialog, public Ui::TForm13 {
  Q_OBJECT
  // The main window reads it to synchronise the new resource.
  Q_PROPERTY(QString NewResourceID READ NewResourceIDText)

 public:
  explicit TForm13(QWidget* parent = nullptr);
  ~TForm13() override;

  void FormCreate();
  void FormShow();
  void FormClose();
  // "Next >", "< Previous", "Cancel".
  void Button1Click();
  void Button2Click();
  void Button3Click();
  // "Switch to the Resource Addition Wizard.", the example address, "Show
  // the resource page in the browser >>".
  void Label6Click();
  void Label23Click();
  void Label35Click();
  void VirtualStringTree1FocusChanged();
  // "Some resource fields have been recognized incorrectly".
  void RadioButton2Click();
  void CheckBox1Click();
  void CheckBox2Click();
  // A link followed in the browser of page 4 or 5, as its page's gate
  // (qm::TWizardBrowserPage) lets it through: the address of the next page.
  void WebBrowser1BeforeNavigate2(const std::string& url);
  void WebBrowser2BeforeNavigate2(const std::string& url);

  // What following a link in the browser of page 4 or 5 delivers; the same
  // gate as a link followed in that browser.
  void DeliverCapturedAddress(int page, const std::string& url);

  void done(int result) override;

  int CurrentPage() const { return PageControl1->currentIndex(); }
  // A step or a page's preparation runs (a download, a login replay).
  bool Busy() const { return Busy_.Busy(); }
  const std::string& NewResourceID() const { return NewResourceID_; }
  QString NewResourceIDText() const { return QString::fromStdString(NewResourceID_); }
  const std::string& ResourceURL() const { return ResourceURL_; }
  const std::string& Page2URL() const { return Page2URL_; }
  const std::string& Page3URL() const { return Page3URL_; }
  uint8_t Charset() const { return Charset_; }
  const std::vector<int32_t>& PageHistory() const { return PageHistory_; }
  // The work folder of the run's new resource ID with a trailing "/", or "".
  std::string WorkFolder() const;
  // The browser of page 4 or 5; null where no engine is available.
  QWebEngineView* Browser(int page);
  qm::TWizardBrowserPage* BrowserPage(int page);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The step of the page; the page it leads to, or one of these.
  static constexpr int kStay = -1;
  static constexpr int kEnded = -2;
  int RunStep(int page, const std::string* captured);
  void Advance(const std::string* captured);
  void ShowPage(int page);
  void PrepareCheckPage();
  // The check page as its page came or not: a line that says why not and
  // how to go on, the answer and the link that need the page.
  void ShowCheckPageCame(bool came, const qm::TDownloadCause& cause = {});
  // Neither answer of the check page chosen.
  void ClearCheckAnswer();
  bool PageIsCurrent(int page) const;
  void CaptureOnPage(int page, const std::string& url);
  // The page of browser 0 or 1 when it has been made.
  qm::TWizardBrowserPage* MadeBrowserPage(int b) const;
  void StopLoading(int b);
  bool AllocateWorkFolder();
  // False, with the error shown, when the resource could not be made whole:
  // then no folder and no node of it exist.
  bool CreateResource();
  void ParsingProgress(int32_t stage, int32_t value);
  void EndRun(int result);

  std::string NewResourceID_;
  // The work folder this showing made; the next one page 0 makes replaces it.
  bool WorkFolderOfThisShowing_ = false;
  std::string SimilarResourceID_;
  std::string SimilarParentID_;
  std::string ResourceURL_;
  std::string Page2URL_;
  std::string Page3URL_;
  std::string AsIsDocument_;
  std::string ConvertedDocument_;
  uint8_t Charset_ = 0;
  std::vector<int32_t> PageHistory_;
  bool WebWindowShowsPage_ = false;
  // The check page's download brought a page: only then may the wizard go on
  // from it, and only from it may a resource be made.
  bool CheckPageCame_ = false;
  qm::TWizardBusy Busy_;
  QPointer<QWebEngineView> Browsers_[2];
  TTreeCountThreads CountThreads_;
};

extern TForm13* Form13;
