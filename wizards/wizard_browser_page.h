#pragma once
// The page of the wizards' browsers. Such a browser never leaves the page the
// user sees: the wizard's own loads pass, every other navigation is refused,
// and the one the user starts may be handed to the wizard as a click on a
// text run of a teaching page (role Click) or as the address of a followed
// link (role Capture). Two gates decide; they are plain functions of the
// request and the browser's marks, so they are tested without the engine.
//
// How a wizard uses it (the Resource Addition Wizard does exactly this):
//   auto* page = new qm::TWizardBrowserPage(qm::TWizardBrowserRole::Capture, view);
//   view->setPage(page);
//   page->SetIsCurrent([this] { return /* its wizard page is shown, no transition runs */; });
//   page->SetOnCapture([this](const std::string& url) { /* keep it, move on */ });
//   page->LoadOwn(url);              // when its wizard page is shown
//   page->DropLastCapturedMark();    // ... so an address restored by going back is taken again
//   page->Blank();                   // when its wizard page is left
// A Click page takes SetOnClick(start, end) instead; loading the same content
// again keeps the view and its scroll position. The callbacks are posted, never
// run inside the engine's navigation request, and only while SetIsCurrent says so.
// A navigation counts only just after a mouse click or an Enter or space key
// reached the view (tests send real mouse events to its focusProxy(), see
// tests/common/web_view_input.h); a script's navigation counts for nothing.
#include <QPointer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "browser/browser_page.h"

// The CRC-32 of the file as 8 upper-case hexadecimal digits, "" without a file.
std::string FileCRC32Text(const std::string& path);

namespace qm {

enum class TWizardBrowserRole { Click, Capture };

// One navigation request as the gates see it.
struct TWizardNavigation {
  std::string Url;  // NavigationText of the requested address
  QWebEnginePage::NavigationType Type = QWebEnginePage::NavigationTypeLinkClicked;
  bool MainFrame = true;
  // The wizard's own load passed and has not finished: its redirects pass.
  bool OwnLoadRunning = false;
  // The browser's wizard page is shown and no transition runs.
  bool PageCurrent = false;
  // A mouse click or an Enter or space key reached the browser's view just
  // before: the engine reports a script's navigation as a link too.
  bool UserInput = false;
  // Set before the wizard's own load, consumed by the next request.
  bool PassNextNavigation = false;
};

enum class TWizardOutcome { Nothing, Click, Capture };

struct TWizardGateDecision {
  bool Accept = false;
  TWizardOutcome Outcome = TWizardOutcome::Nothing;
  bool PassNextNavigation = false;  // the flag after the request
  int32_t Start = 0;                // of a click
  int32_t End = 0;
};

// A requested address as text: a file URL becomes its path, anything else its
// encoded form.
std::string NavigationText(const QUrl& url);

// Whether the wizard's load of target must really load: true without a shown
// document; otherwise only when target is an existing file whose CRC text
// differs from the mark.
bool DocumentDiffersFromShown(const std::optional<std::string>& shownMark, const std::string& target);

// The mark of a completed document: the CRC text of a local file, "" otherwise.
std::string ShownDocumentMarkOf(const std::string& completedUrl);

// A click page: the wizard's own load passes unless it would show the content
// already shown; a main-frame link to "n,m" (its last path segment) is a click.
TWizardGateDecision ClickGate(const TWizardNavigation& request, const std::optional<std::string>& shownMark);

// A capture page: the wizard's own load passes unless the browser is already
// there; a main-frame link or form submission to an address other than the
// one captured last is a capture.
TWizardGateDecision CaptureGate(const TWizardNavigation& request, const std::string& location,
                                const std::optional<std::string>& lastCaptured);

class TWizardBrowserPage : public TBrowserPage {
  Q_OBJECT
 public:
  TWizardBrowserPage(TWizardBrowserRole role, QObject* parent = nullptr);
  ~TWizardBrowserPage() override;

  TWizardBrowserRole Role() const { return Role_; }
  void SetIsCurrent(std::function<bool()> isCurrent) { IsCurrent_ = std::move(isCurrent); }
  void SetOnClick(std::function<void(int32_t, int32_t)> onClick) { OnClick_ = std::move(onClick); }
  void SetOnCapture(std::function<void(const std::string&)> onCapture) { OnCapture_ = std::move(onCapture); }

  // The wizard's own load: the next request passes the gate's first rule.
  void LoadOwn(const QUrl& url);
  // Leaves whatever is shown, so a live page can start nothing more.
  void Blank();
  void DropLastCapturedMark() { LastCaptured_.reset(); }
  void ForgetMarks();

  const std::optional<std::string>& ShownDocumentMark() const { return ShownDocument_; }
  const std::optional<std::string>& LastCapturedMark() const { return LastCaptured_; }
  bool PassNextNavigationFlag() const { return PassNextNavigation_; }
  bool Loading() const { return Loading_; }

  // Where a request comes from: the engine for this page; the engine for a
  // new window a link of this page opens; a caller that stands for a user's
  // click (the wizard's test hooks).
  enum class TRequestSource { Engine, NewWindow, User };
  // Runs a request through the gate of the role and keeps the marks; the
  // outcome is the caller's to deliver. Only the engine's own request may be
  // accepted, and only it uses and consumes the flag.
  TWizardGateDecision Judge(const QUrl& url, NavigationType type, bool isMainFrame, TRequestSource source);
  // Delivers a decided click or capture through the callbacks, posted.
  void Post(const TWizardGateDecision& decision, const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  // The progress of the main frame's loads. A refused navigation starts and
  // stops too; only the end of a load let through ends the wizard's own load
  // and, completed, gives a click page its shown-document mark.
  void LoadingChanged(const QWebEngineLoadingInfo& info);
  void RememberShownDocument(const QUrl& url);

  TWizardBrowserRole Role_;
  std::function<bool()> IsCurrent_;
  std::function<void(int32_t, int32_t)> OnClick_;
  std::function<void(const std::string&)> OnCapture_;
  bool PassNextNavigation_ = false;
  bool OwnLoadRunning_ = false;
  bool Loading_ = false;
  std::string Location_;      // what was shown when the wizard's own load began
  std::string AcceptedLoad_;  // the address of the main-frame load let through last
  std::optional<std::string> ShownDocument_;
  std::optional<std::string> LastCaptured_;
  QPointer<QWebEnginePage> Catcher_;  // the page of a window a link opened
};

}  // namespace qm
