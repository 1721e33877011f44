#include "browser/login_replay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineLoadingInfo>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "browser/browser_engine.h"
#include "browser/browser_page.h"
#include "platform/main_thread.h"
#include "platform/thread.h"
#include "store/folders.h"
#include "store/proxy_settings.h"
#include "store/text_codecs.h"
#include "sync/get_document_from_url.h"

using HookAuthorizeInternal::FormInfo;
using HookAuthorizeInternal::FormSubmitInfo;
using HookAuthorizeInternal::InputInfo;

namespace {

// A replay under way; callers for the same path wait for its end.
struct TReplay {
  bool Done = false;
};

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<std::string> g_authorized;
std::map<std::string, std::shared_ptr<TReplay>> g_running;

bool ListedLocked(const std::string& path) {
  return std::find(g_authorized.begin(), g_authorized.end(), path) != g_authorized.end();
}

// Recorded bytes as the page gets them: UTF-8 as it is, anything else in
// the locale's legacy code page.
QString PageText(const std::string& bytes) {
  if (qm::IsValidUtf8(bytes)) return QString::fromStdString(bytes);
  return QString::fromStdString(qm::TSingleByteDecoder::ForCodePage(qm::LegacyCodePage()).Decode(bytes));
}

// Markup names can hide the DOM's own members (an input named "elements" or
// "submit", a form named "forms"); the prototypes' members cannot be hidden.
const char kDomAccess[] =
    "var formsOf = Object.getOwnPropertyDescriptor(Document.prototype, 'forms').get;"
    "var elementsOf = Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, 'elements').get;"
    "var attributeOf = Element.prototype.getAttribute;"
    "function formAt(i) {"
    "  var forms = formsOf.call(document);"
    "  if (typeof i !== 'number' || i < 0 || i >= forms.length) return null;"
    "  var f = forms[i];"
    "  return f instanceof HTMLFormElement ? f : null;"
    "}";

QString WithData(const char* body, const QJsonObject& data) {
  return QStringLiteral("(function (d) {") + QLatin1String(kDomAccess) + QLatin1String(body) +
         QStringLiteral("})(") + QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)) +
         QStringLiteral(")");
}

// Whoever ends the replay first marks it: the job at its end, or the
// owner when the job never ran. A waiter then needs nothing from the
// owner's frame, which may lie below its own wait in the same thread.
void MarkReplayDone(const std::string& path, const std::shared_ptr<TReplay>& replay) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (replay->Done) return;
    replay->Done = true;
    const auto it = g_running.find(path);
    if (it != g_running.end() && it->second == replay) g_running.erase(it);
  }
  g_changed.notify_all();
}

void WaitForReplay(const std::shared_ptr<TReplay>& replay) {
  qm::WaitServingEvents([&] {
    std::lock_guard<std::mutex> lock(g_lock);
    return replay->Done || qm::ShutdownBegun();
  });
}

// The plain fetch of the recorded page, on the thread layer so that the
// program's close stops and awaits it.
class TFetchThread : public TThread {
 public:
  TFetchThread(std::string url, std::string target, std::function<void(std::function<void()>)> post,
               std::function<void(bool)> done)
      : Url_(std::move(url)), Target_(std::move(target)), Post_(std::move(post)), Done_(std::move(done)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    const bool ok = GetDocumentFromURL(Url_, Target_, ReadProxySettings(), false);
    std::remove(Target_.c_str());
    Post_([this, ok] { Done_(ok); });
  }

 private:
  std::string Url_;
  std::string Target_;
  std::function<void(std::function<void()>)> Post_;
  std::function<void(bool)> Done_;
};

}  // namespace

void AuthorizeResource(const std::string& path) {
  std::shared_ptr<TReplay> replay;
  bool mine = false;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (ListedLocked(path)) return;
    std::shared_ptr<TReplay>& running = g_running[path];
    if (!running) {
      running = std::make_shared<TReplay>();
      mine = true;
    }
    replay = running;
  }
  if (!mine) return WaitForReplay(replay);
  qm::RunBrowserJob(std::make_unique<PlayAuthorize>(path, [path, replay] { MarkReplayDone(path, replay); }));
  MarkReplayDone(path, replay);
}

std::vector<std::string> AuthorizedLoginFiles() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_authorized;
}

bool IsAuthorizedLoginFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_lock);
  return ListedLocked(path);
}

void RemoveAuthorizedLoginFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_authorized.erase(std::remove(g_authorized.begin(), g_authorized.end(), path), g_authorized.end());
}

bool AuthorizeResourceAndTell(const std::string& path) {
  AuthorizeResource(path);
  return IsAuthorizedLoginFile(path);
}

QString FillStoredForm(int32_t formIndex, const FormInfo& form, bool onlyChanged) {
  QJsonArray inputs;
  for (const InputInfo& input : form.Inputs) {
    inputs.append(QJsonObject{{QStringLiteral("name"), PageText(input.Name)},
                              {QStringLiteral("value"), PageText(input.Value)},
                              {QStringLiteral("changed"), input.ChangedByUser == 1}});
  }
  const QJsonObject data{{QStringLiteral("index"), formIndex},
                         {QStringLiteral("name"), PageText(form.FormName)},
                         {QStringLiteral("onlyChanged"), onlyChanged},
                         {QStringLiteral("inputs"), inputs}};
  return WithData(
      "var form = formAt(d.index);"
      "if (!form || (attributeOf.call(form, 'name') || '') !== d.name) return false;"
      "var all = elementsOf.call(form), inputs = [];"
      "for (var i = 0; i < all.length; i++) if (all[i] instanceof HTMLInputElement) inputs.push(all[i]);"
      "var n = Math.min(inputs.length, d.inputs.length);"
      "for (var k = 0; k < n; k++) {"
      "  var e = inputs[k], r = d.inputs[k];"
      "  if (e.name !== r.name || (d.onlyChanged && !r.changed)) continue;"
      "  try { e.value = r.value; } catch (x) {}"
      "}"
      "return true;",
      data);
}

QString SubmitStoredForm(const FormSubmitInfo& info) {
  return WithData(
      "var form = formAt(d.index);"
      "if (!form) return false;"
      "var all = elementsOf.call(form);"
      "for (var i = 0; i < all.length; i++) {"
      "  var e = all[i];"
      "  if (!(e instanceof HTMLInputElement || e instanceof HTMLButtonElement) || e.type !== 'submit') "
      "continue;"
      "  try { e.focus(); } catch (x) {}"
      "  try { e.click(); return true; } catch (x) { break; }"
      "}"
      "try { HTMLFormElement.prototype.submit.call(form); return true; } catch (x) { return false; }",
      QJsonObject{{QStringLiteral("index"), info.FormIndex}});
}

PlayAuthorize::PlayAuthorize(std::string path, std::function<void()> ended)
    : path_(std::move(path)), ended_(std::move(ended)) {}

PlayAuthorize::~PlayAuthorize() {
  // A job ended by the program's close never reaches OnFinish.
  if (ended_) ended_();
}

void PlayAuthorize::Start() {
  qm::ApplyEngineProxy(ReadProxySettings());
  LoadAndFillForm([this](bool filled) {
    if (filled) {
      SubmitForm();
    } else if (LoadNeverBegan()) {
      // The browser, not the site, failed: a fetch that reaches the page
      // would count a login that never happened.
      Finish(false);
    } else {
      FetchRecordedPage();
    }
  });
}

void PlayAuthorize::OnFinish(bool ok) {
  if (ok) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!ListedLocked(path_)) g_authorized.push_back(path_);
  }
  if (ended_) ended_();
}

void PlayAuthorize::LoadAndFillForm(const std::function<void(bool)>& done) {
  // On failure the page URL read so far still serves the plain fetch.
  if (!ReadAuthorizationData(path_, record_)) return After(0, [done] { done(false); });
  LoadHTMLDocument(record_.PageURL, [this, done](bool loaded) {
    if (!loaded) return done(false);
    RunScript(FillStoredForm(record_.FormIndex, record_.Form, true),
              [done](bool ok, const QVariant& filled) { done(ok && filled.toBool()); });
  });
}

void PlayAuthorize::SubmitForm() {
  documentComplete_ = false;
  waitingForSubmit_ = true;
  QObject::connect(Page(), &QWebEnginePage::loadingChanged, Page(),
                   [this](const QWebEngineLoadingInfo& info) {
                     if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) DocumentComplete();
                   });
  RunScript(SubmitStoredForm(record_), [this](bool ok, const QVariant& submitted) {
    // A page already on its way to the next one may answer nothing.
    if (!ok || (submitted.isValid() && !submitted.toBool())) return Finish(true);
    if (documentComplete_) return;  // its cookies are being waited for
    After(static_cast<int>(qm::BrowserLimits().Load.count()), [this] { Finish(true); });
  });
}

void PlayAuthorize::DocumentComplete() {
  if (!waitingForSubmit_ || documentComplete_) return;
  documentComplete_ = true;
  completedAt_ = std::chrono::steady_clock::now();
  WaitForCookies();
}

void PlayAuthorize::WaitForCookies() {
  if (qm::EngineCookiesSettled(completedAt_)) return Finish(true);
  After(50, [this] { WaitForCookies(); });
}

void PlayAuthorize::FetchRecordedPage() {
  const std::string folder = TempDirectoryPath();
  if (folder.empty()) return Finish(false);
  const std::string target = MakeUniqueFileName(folder, "doresauth", ".tmp");
  // Off the main thread: the download may take its full time limits.
  auto* fetch = new TFetchThread(record_.PageURL, target, Poster(), [this](bool ok) { Finish(ok); });
  fetch->Resume();
  if (fetch->Suspended()) {
    // The program is closing: the thread never runs.
    delete fetch;
    Finish(false);
  }
}
