#include "browser/page_browser.h"

#include <QAuthenticator>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <memory>

#include "browser/browser_document_helpers.h"
#include "browser/browser_engine.h"

namespace {

// A document that reported no commit (no script ran in it) still completes.
constexpr int kCommitGraceMs = 1000;
// The proxy probe gives up after this long.
constexpr int kProbeLimitMs = 2000;

// Runs in every new main-frame document, apart from the page's own scripts.
const char* const kReporter = R"(
(function () {
  if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var bridge = channel.objects.qmPageBridge;
    var root = function () { return document.documentElement ? Math.round(document.documentElement.scrollTop) : 0; };
    var body = function () { return document.body ? Math.round(document.body.scrollTop) : 0; };
    var report = function (byScroll) {
      bridge.scrolled(root(), body(), !!document.body, document.readyState === 'complete', byScroll);
    };
    bridge.committed(root(), body(), !!document.body);
    document.addEventListener('scroll', function (e) {
      if (e.target === document || e.target === document.documentElement || e.target === document.body)
        report(true);
    }, true);
    document.addEventListener('DOMContentLoaded', function () { report(false); });
    window.addEventListener('load', function () { report(false); });
    document.addEventListener('mouseover', function (e) { if (!e.relatedTarget) bridge.mouseEntered(); }, true);
  });
})();
)";

QString ReporterSource() {
  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString source;
  if (channelScript.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channelScript.readAll());
  return source + QString::fromUtf8(kReporter);
}

}  // namespace

TPageBrowserPage::TPageBrowserPage(QObject* parent) : qm::TBrowserPage(parent) {
  connect(this, &QWebEnginePage::authenticationRequired,
          [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
  connect(this, &QWebEnginePage::loadStarted, this, [this] { proxyLoginGiven_ = false; });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
            qm::AnswerProxyLogin(authenticator, &proxyLoginGiven_);
          });
}

bool TPageBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (url.isLocalFile()) return false;
  return !isMainFrame || !BeforeNavigate || BeforeNavigate(url, type);
}

TPageBrowser::TPageBrowser(QWidget* parent) : QWebEngineView(parent) {
  page_ = new TPageBrowserPage(this);
  setPage(page_);
  bridge_ = new TPageBrowserBridge(this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("qmPageBridge"), bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);

  QWebEngineScript reporter;
  reporter.setName(QStringLiteral("qmPageReporter"));
  reporter.setInjectionPoint(QWebEngineScript::DocumentCreation);
  reporter.setWorldId(QWebEngineScript::ApplicationWorld);
  reporter.setRunsOnSubFrames(false);
  reporter.setSourceCode(ReporterSource());
  page_->scripts().insert(reporter);

  page_->BeforeNavigate = [this](const QUrl& url, QWebEnginePage::NavigationType type) {
    const bool proxyChanged = OnBeforeNavigate && OnBeforeNavigate();
    // A link followed just after the proxy changed could still go the old
    // way: it goes again once the new proxy holds. Other navigations (a
    // form's data, history) cannot be repeated and go on as they are.
    if (!proxyChanged || type != QWebEnginePage::NavigationTypeLinkClicked) return true;
    QTimer::singleShot(0, this,
                       [this, url] { Navigate(url.toString(QUrl::FullyEncoded).toStdString(), true); });
    return false;
  };
  bridge_->Committed = [this](int docTop, int bodyTop, bool hasBody) { Committed(docTop, bodyTop, hasBody); };
  bridge_->Scrolled = [this](int docTop, int bodyTop, bool hasBody, bool complete, bool byScroll) {
    Scrolled(docTop, bodyTop, hasBody, complete, byScroll);
  };
  bridge_->MouseEntered = [this] {
    if (OnMouseEnter) OnMouseEnter();
  };
  connect(page_, &QWebEnginePage::loadStarted, this, [this] {
    if (awaitingStart_) {
      awaitingStart_ = false;
      started_ = true;
    }
    ++loads_;
    loadCommitted_ = false;
    finishPending_ = false;
    complete_ = false;
  });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
    // A load that ends before the requested one starts is the old document's.
    if (awaitingStart_) return;
    if (loadCommitted_) {
      Finished();
      return;
    }
    // The engine may tell of the end, a failed load's error page included,
    // before the document reports itself; the end waits for that report.
    finishPending_ = true;
    const int load = loads_;
    QTimer::singleShot(kCommitGraceMs, this, [this, load] {
      if (finishPending_ && load == loads_) Finished();
    });
  });
}

TPageBrowser::~TPageBrowser() {
  // The page must go before the view that shows it.
  setPage(nullptr);
  delete page_;
}

bool TPageBrowser::Navigate(const std::string& url, bool proxyChanged) {
  // Addresses come from downloaded pages: only web pages are shown.
  const QUrl address(QString::fromStdString(url));
  if (!address.isValid() ||
      (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
    return false;
  awaitingStart_ = true;
  started_ = false;
  committedSinceNavigate_ = false;
  const int token = ++navigation_;
  if (!proxyChanged) {
    load(address);
    return true;
  }
  // The engine looks at its proxy when a request starts and uses what it
  // found from the next request on: a throwaway request to a closed local
  // port goes first, so that the topic already goes the new way.
  QPointer<qm::TBrowserPage> probe = new qm::TBrowserPage(this);
  auto done = std::make_shared<bool>(false);
  auto go = [this, probe, done, address, token] {
    if (*done) return;
    *done = true;
    if (probe) probe->deleteLater();
    // A later navigation replaces this one.
    if (token == navigation_) load(address);
  };
  connect(probe, &QWebEnginePage::loadFinished, this, go);
  QTimer::singleShot(kProbeLimitMs, this, go);
  probe->load(QUrl(QStringLiteral("http://127.0.0.1:1/")));
  return true;
}

std::string TPageBrowser::LocationURL() const {
  return hasDocument_ ? url().toString(QUrl::FullyEncoded).toStdString() : std::string();
}

void TPageBrowser::Committed(int docTop, int bodyTop, bool hasBody) {
  // Reports of the document that a requested navigation is replacing.
  if (awaitingStart_) return;
  if (started_) committedSinceNavigate_ = true;
  hasDocument_ = true;
  loadCommitted_ = true;
  complete_ = false;
  scrollWatch_ = true;
  docTop_ = docTop;
  bodyTop_ = bodyTop;
  hasBody_ = hasBody;
  if (OnNavigateComplete) OnNavigateComplete();
  if (finishPending_) Finished();
}

void TPageBrowser::Finished() {
  finishPending_ = false;
  complete_ = true;
  if (OnDocumentComplete) OnDocumentComplete();
}

void TPageBrowser::Scrolled(int docTop, int bodyTop, bool hasBody, bool complete, bool byScroll) {
  if (awaitingStart_) return;
  docTop_ = docTop;
  bodyTop_ = bodyTop;
  hasBody_ = hasBody;
  if (!byScroll || complete || !scrollWatch_ || !OnUserScroll) return;
  if (!OnUserScroll()) scrollWatch_ = false;
}

TScrollPosition TPageBrowser::ReadScrollPosition() const {
  return ScrollPositionFromTops(hasDocument_, docTop_, bodyTop_, hasBody_);
}

void TPageBrowser::ApplyScrollPosition(const TScrollPosition& position,
                                       const std::function<void(bool)>& done) {
  if (!position.IsPosition()) {
    if (done) done(false);
    return;
  }
  const QString script = ScrollToScript(position.Setter(), position.Pixels());
  page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [done](const QVariant& result) {
    if (done) done(result.toBool());
  });
}

bool TPageBrowser::FocusDocument() {
  setFocus();
  if (!hasDocument_) return false;
  page_->runJavaScript(QStringLiteral("window.focus()"), QWebEngineScript::ApplicationWorld);
  return true;
}

bool FocusBrowserDocument(TPageBrowser* browser) { return browser && browser->FocusDocument(); }
