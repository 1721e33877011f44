#pragma once
// Records the login the user submits in a visible browser: every form
// submitted there is written as the resource's "authorization.data". A
// script in the page's isolated world reports each submission over a web
// channel of that world, so the page's own scripts can neither see the
// report nor make one up. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sync/authorization_data.h"
#include "sync/login_recording.h"

class QWebEnginePage;

// The document's reports of submitted forms.
class THookAuthorizeBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::function<void(const QString& report)> Submitted;

 public slots:
  void submitted(const QString& report) {
    // The handler may end the watch and drop itself.
    const auto handler = Submitted;
    if (handler) handler(report);
  }
};

// One report as JSON ({"index", "name", "inputs": [{"name", "value",
// "defaultValue"}]}); a report that is not such an object gives index -1.
HookAuthorizeInternal::TOnSubmitParams ParseSubmitReport(const QString& report);

class HookAuthorize {
 public:
  HookAuthorize();
  virtual ~HookAuthorize();
  HookAuthorize(const HookAuthorize&) = delete;
  HookAuthorize& operator=(const HookAuthorize&) = delete;

  // Watches the browser from now on (and no other), loads the login page
  // and, once it has loaded or StartLimit has passed, hooks the forms that
  // are there; the forms of every later document are hooked as it becomes
  // ready. Each submission writes targetFile and calls finished with the
  // result. The page's web channel, when it has one, must serve the
  // isolated world; otherwise one is made for it.
  void Start(QWebEnginePage* browser, const std::string& loginURL, const std::string& targetFile,
             std::function<void(bool written)> finished);
  // Hooks the forms of the current document that are not hooked yet; done
  // learns whether the document has any form.
  void HookForms(const std::function<void(bool hasForms)>& done = {});
  // Ends the watch: the wait of Start ends without hooking, and nothing is
  // recorded until the next Start.
  void Stop();

  // A submission the document reported: fills the record and writes it. A
  // form that is not among the document's forms writes nothing.
  void OnSubmit(const HookAuthorizeInternal::TOnSubmitParams& params);
  bool Save(const std::string& path) const;

  const HookAuthorizeInternal::FormSubmitInfo& Record() const { return record_; }
  QWebEnginePage* Browser() const { return browser_; }
  // Whether Start still waits for the login page.
  bool Waiting() const { return waiting_; }
  // Ends Start's wait as StartLimit passing does: the forms shown by now are
  // hooked. Lets a caller that knows the page is as complete as it gets
  // (a test holding the rest of the page) not depend on the clock.
  void PassStartLimit() { EndWait(generation_); }

  std::chrono::milliseconds StartLimit{60000};

 private:
  void Attach(QWebEnginePage* browser);
  void EndWait(int generation);

  QPointer<QWebEnginePage> browser_;
  // The page whose channel carries the bridge; it stays registered there, so
  // that documents that come later find it at their start.
  QPointer<QWebEnginePage> channelPage_;
  HookAuthorizeInternal::FormSubmitInfo record_;
  std::function<void(bool)> finished_;
  std::string targetFile_;
  std::unique_ptr<THookAuthorizeBridge> bridge_;
  // Owns the connections and timer of one watch.
  std::unique_ptr<QObject> watch_;
  std::shared_ptr<bool> alive_;
  int generation_ = 0;
  bool waiting_ = false;
};
