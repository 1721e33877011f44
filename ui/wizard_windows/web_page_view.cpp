#include "ui/wizard_windows/web_page_view.h"

#include <QShowEvent>
#include <QUrl>
#include <QWebEngineView>

#include "browser/browser_engine.h"
#include "browser/browser_page.h"
#include "platform/main_thread.h"
#include "ui/form_language.h"

TForm7* Form7 = nullptr;

namespace {

constexpr Qt::WindowFlags kOnTopWindow = Qt::Window | Qt::WindowStaysOnTopHint;

// Passes the main-frame request of each load the window makes itself, and
// nothing else: no link, form, script, frame or new window of the page.
class TOwnLoadsOnlyPage : public qm::TBrowserPage {
 public:
  // The window shows the copies of downloaded pages the wizards made.
  explicit TOwnLoadsOnlyPage(QObject* parent) : qm::TBrowserPage(parent) { qm::MakeLocalCopyPage(this); }
  void LoadOwn(const QUrl& url) {
    Pass_ = true;
    setUrl(url);
  }

 protected:
  bool acceptNavigationRequest(const QUrl&, NavigationType, bool isMainFrame) override {
    if (!isMainFrame || !Pass_) return false;
    Pass_ = false;
    return true;
  }

 private:
  bool Pass_ = false;
};

}  // namespace

TForm7::TForm7(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlags(kOnTopWindow);
  connect(ToolButton1, &QToolButton::clicked, this, &TForm7::ToolButton1Click);
  LinkFormToLanguage(this);
}

TForm7::~TForm7() {
  // An owner that goes first takes this window with it.
  if (Form7 == this) Form7 = nullptr;
}

void TForm7::ShowFor(QDialog* wizard) {
  if (wizard && parentWidget() != wizard) {
    setParent(wizard, kOnTopWindow);
    connect(wizard, &QDialog::finished, this, &QWidget::hide, Qt::UniqueConnection);
  }
  show();
  raise();
}

QWebEngineView* TForm7::WebBrowser1() {
  if (WebBrowser1_ || !qm::IsMainThread() || !qm::BrowserProfile()) return WebBrowser1_;
  WebBrowser1_ = new QWebEngineView(this);
  WebBrowser1_->setObjectName("WebBrowser1");
  WebBrowser1_->setPage(new TOwnLoadsOnlyPage(WebBrowser1_));
  Form7Layout->addWidget(WebBrowser1_, 1);
  return WebBrowser1_;
}

void TForm7::Navigate(const QUrl& url) {
  if (QWebEngineView* view = WebBrowser1()) static_cast<TOwnLoadsOnlyPage*>(view->page())->LoadOwn(url);
}

void TForm7::showEvent(QShowEvent* event) {
  WebBrowser1();
  QDialog::showEvent(event);
}

void TForm7::ToolButton1Click() { close(); }
