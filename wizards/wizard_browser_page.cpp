#include "wizards/wizard_browser_page.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "store/char_set.h"
#include "store/crc32.h"
#include "store/decimal_text.h"
#include "store/text_helpers.h"

std::string FileCRC32Text(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return "";
  const std::optional<std::string> crc = CalculateCRC32().FileCRCHex(path);
  return crc ? *crc : "";
}

namespace qm {

namespace {

constexpr const char* kBlank = "about:blank";

bool IsAbsolutePath(const std::string& text) { return !text.empty() && text[0] == '/'; }

bool IsUserActionType(QWebEnginePage::NavigationType type) {
  return type == QWebEnginePage::NavigationTypeLinkClicked ||
         type == QWebEnginePage::NavigationTypeFormSubmitted;
}

// A server redirect or a page's own refresh is reported alike; only the
// redirect of a load the wizard started itself may pass.
bool IsOwnRedirect(const TWizardNavigation& request) {
  return request.MainFrame && request.OwnLoadRunning &&
         request.Type == QWebEnginePage::NavigationTypeRedirect;
}

// The gates' common start: "about:blank" passes untouched; the wizard's own
// load consumes the flag. True when the decision is already made.
bool DecideOwnNavigation(const TWizardNavigation& request, TWizardGateDecision& decision,
                         const std::function<bool()>& passes) {
  decision.PassNextNavigation = request.PassNextNavigation;
  if (request.Url == kBlank) {
    decision.Accept = true;
    return true;
  }
  // A frame of the page shown cannot be the wizard's own load.
  if (request.PassNextNavigation && request.MainFrame) {
    decision.PassNextNavigation = false;
    decision.Accept = passes();
    return true;
  }
  if (IsOwnRedirect(request)) {
    decision.Accept = true;
    return true;
  }
  // The shown page's frames load their own documents; what is followed or
  // submitted in a frame stays refused.
  if (!request.MainFrame && !IsUserActionType(request.Type)) {
    decision.Accept = true;
    return true;
  }
  return false;
}

}  // namespace

std::string NavigationText(const QUrl& url) {
  if (url.isLocalFile()) return url.toLocalFile().toStdString();
  return url.toString(QUrl::FullyEncoded).toStdString();
}

bool DocumentDiffersFromShown(const std::optional<std::string>& shownMark, const std::string& target) {
  if (!shownMark) return true;
  if (!IsAbsolutePath(target)) return false;
  const std::string crc = FileCRC32Text(target);
  return !crc.empty() && crc != *shownMark;
}

std::string ShownDocumentMarkOf(const std::string& completedUrl) {
  return IsAbsolutePath(completedUrl) ? FileCRC32Text(completedUrl) : "";
}

TWizardGateDecision ClickGate(const TWizardNavigation& request, const std::optional<std::string>& shownMark) {
  TWizardGateDecision decision;
  if (DecideOwnNavigation(request, decision,
                          [&] { return DocumentDiffersFromShown(shownMark, request.Url); }))
    return decision;
  if (!request.MainFrame || request.Type != QWebEnginePage::NavigationTypeLinkClicked || !request.UserInput ||
      !request.PageCurrent)
    return decision;
  const size_t slash = request.Url.find_last_of("\\/");
  const std::string segment = slash == std::string::npos ? request.Url : request.Url.substr(slash + 1);
  if (segment.find(',') == std::string::npos) return decision;
  const TCharSet comma(",");
  int32_t start = 0;
  int32_t end = 0;
  // A run's link names two offsets; anything else is no click at all.
  if (!TryDecimalToInt32(ExtractDelimitedWord(1, segment, comma), start) ||
      !TryDecimalToInt32(ExtractDelimitedWord(2, segment, comma), end))
    return decision;
  decision.Outcome = TWizardOutcome::Click;
  decision.Start = start;
  decision.End = end;
  return decision;
}

TWizardGateDecision CaptureGate(const TWizardNavigation& request, const std::string& location,
                                const std::optional<std::string>& lastCaptured) {
  TWizardGateDecision decision;
  if (DecideOwnNavigation(request, decision, [&] { return location != request.Url; })) return decision;
  if (!request.MainFrame || !IsUserActionType(request.Type) || !request.UserInput || !request.PageCurrent)
    return decision;
  if (lastCaptured && *lastCaptured == request.Url) return decision;
  decision.Outcome = TWizardOutcome::Capture;
  return decision;
}

namespace {

// The last mouse click or activating key of the application, with the
// widget it reached: a navigation counts as the user's only just after one
// inside the browser's view.
class TUserInputWatch : public QObject {
 public:
  static TUserInputWatch* Instance() {
    static QPointer<TUserInputWatch> watch;
    if (!watch && QCoreApplication::instance()) {
      watch = new TUserInputWatch(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(watch);
    }
    return watch;
  }

  bool RecentInside(const QWidget* view) const {
    const QWidget* target = Target_;
    if (!view || !target || (target != view && !view->isAncestorOf(target))) return false;
    return std::chrono::steady_clock::now() - At_ < std::chrono::seconds(3);
  }
  void Forget() { Target_ = nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool input = event->type() == QEvent::MouseButtonRelease;
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      input = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    if (input && watched->isWidgetType()) {
      Target_ = static_cast<QWidget*>(watched);
      At_ = std::chrono::steady_clock::now();
    }
    return false;
  }

 private:
  using QObject::QObject;
  QPointer<QWidget> Target_;
  std::chrono::steady_clock::time_point At_;
};

// The page a link opening a new window gets: its first request is judged as
// one of the wizard's browser, then refused, and the page goes.
class TNewWindowCatcher : public TBrowserPage {
 public:
  explicit TNewWindowCatcher(TWizardBrowserPage* owner) : TBrowserPage(owner), Owner_(owner) {
    MakeLocalCopyPage(this);
    // A window opened empty asks for nothing; it goes all the same.
    QTimer::singleShot(2000, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (url.toString() == QLatin1String(kBlank)) return true;
    if (!Done_) {
      Done_ = true;
      if (Owner_)
        Owner_->Post(Owner_->Judge(url, type, isMainFrame, TWizardBrowserPage::TRequestSource::NewWindow),
                     url);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<TWizardBrowserPage> Owner_;
  bool Done_ = false;
};

}  // namespace

TWizardBrowserPage::TWizardBrowserPage(TWizardBrowserRole role, QObject* parent)
    : TBrowserPage(parent), Role_(role) {
  TUserInputWatch::Instance();
  // A click page shows a copy of a downloaded page from a local file.
  if (role == TWizardBrowserRole::Click) MakeLocalCopyPage(this);
  connect(this, &QWebEnginePage::loadingChanged, this, &TWizardBrowserPage::LoadingChanged);
}

TWizardBrowserPage::~TWizardBrowserPage() = default;

void TWizardBrowserPage::LoadOwn(const QUrl& url) {
  // The engine may show the requested address before it asks; the pass rule
  // compares with what was shown before.
  Location_ = NavigationText(this->url());
  PassNextNavigation_ = true;
  Loading_ = true;
  setUrl(url);
}

void TWizardBrowserPage::Blank() {
  PassNextNavigation_ = false;
  OwnLoadRunning_ = false;
  // The engine does not ask before it loads "about:blank".
  AcceptedLoad_ = kBlank;
  Loading_ = true;
  setUrl(QUrl(QLatin1String(kBlank)));
}

void TWizardBrowserPage::ForgetMarks() {
  ShownDocument_.reset();
  LastCaptured_.reset();
}

TWizardGateDecision TWizardBrowserPage::Judge(const QUrl& url, NavigationType type, bool isMainFrame,
                                              TRequestSource source) {
  const bool engineRequest = source == TRequestSource::Engine;
  TWizardNavigation request;
  request.Url = NavigationText(url);
  request.Type = type;
  request.MainFrame = isMainFrame;
  request.OwnLoadRunning = engineRequest && OwnLoadRunning_;
  request.PageCurrent = IsCurrent_ && IsCurrent_();
  TUserInputWatch* watch = TUserInputWatch::Instance();
  request.UserInput =
      source == TRequestSource::User || (watch && watch->RecentInside(QWebEngineView::forPage(this)));
  request.PassNextNavigation = engineRequest && PassNextNavigation_;
  const std::string location = request.PassNextNavigation ? Location_ : NavigationText(this->url());
  TWizardGateDecision decision = Role_ == TWizardBrowserRole::Click
                                     ? ClickGate(request, ShownDocument_)
                                     : CaptureGate(request, location, LastCaptured_);
  if (!engineRequest) {
    decision.Accept = false;
  } else if (request.PassNextNavigation && !decision.PassNextNavigation) {
    PassNextNavigation_ = false;
    OwnLoadRunning_ = decision.Accept;
    Loading_ = decision.Accept;
  }
  if (engineRequest && isMainFrame && decision.Accept) AcceptedLoad_ = request.Url;
  if (decision.Outcome == TWizardOutcome::Capture) LastCaptured_ = request.Url;
  // One click or key makes one click or capture at most.
  if (decision.Outcome != TWizardOutcome::Nothing && source != TRequestSource::User && watch) watch->Forget();
  return decision;
}

void TWizardBrowserPage::Post(const TWizardGateDecision& decision, const QUrl& url) {
  // Run later: the wizard moves on, which may load this very browser.
  if (decision.Outcome == TWizardOutcome::Click && OnClick_) {
    QTimer::singleShot(
        0, this, [onClick = OnClick_, start = decision.Start, end = decision.End] { onClick(start, end); });
  } else if (decision.Outcome == TWizardOutcome::Capture && OnCapture_) {
    QTimer::singleShot(0, this, [onCapture = OnCapture_, text = NavigationText(url)] { onCapture(text); });
  }
}

bool TWizardBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  const TWizardGateDecision decision = Judge(url, type, isMainFrame, TRequestSource::Engine);
  Post(decision, url);
  return decision.Accept;
}

QWebEnginePage* TWizardBrowserPage::createWindow(WebWindowType) {
  // One throw-away page at a time: a page that asks for windows in a loop
  // gets no more.
  if (Catcher_) return nullptr;
  Catcher_ = new TNewWindowCatcher(this);
  return Catcher_;
}

void TWizardBrowserPage::LoadingChanged(const QWebEngineLoadingInfo& info) {
  if (NavigationText(info.url()) != AcceptedLoad_) return;
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    Loading_ = true;
    return;
  }
  Loading_ = false;
  OwnLoadRunning_ = false;
  if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) RememberShownDocument(info.url());
}

void TWizardBrowserPage::RememberShownDocument(const QUrl& url) {
  if (Role_ == TWizardBrowserRole::Click) ShownDocument_ = ShownDocumentMarkOf(NavigationText(url));
}

}  // namespace qm
