#pragma once
// Work in a hidden browser. Browser objects live in the main thread; a job
// is posted there and advances from the engine's signals and its own
// timers, one step at a time, never in a nested event loop (nested loops end
// last-in-first-out, so one slow page would hold every other caller). At
// most four hidden pages exist at once; further jobs wait in order.
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>

class TWebBrowserHookInvoke;

namespace qm {

struct TBrowserJobState;

class TBrowserJob {
 public:
  TBrowserJob();
  virtual ~TBrowserJob();
  TBrowserJob(const TBrowserJob&) = delete;
  TBrowserJob& operator=(const TBrowserJob&) = delete;

 protected:
  // Main thread, when the job's turn has come.
  virtual void Start() = 0;

  // Ends the job with its result (the first call counts); the page goes.
  void Finish(bool ok);
  // Runs in Finish before the waiters learn the result.
  virtual void OnFinish(bool /*ok*/) {}

  // The job's hidden page, made on first use; null without an engine.
  TWebBrowserHookInvoke* Page();

  // Loads an http or https address without the cache; done(false) for
  // another scheme, a failed load, a main document with a status of 400 or
  // more, or no end within the load limit. A page that shows no sign of the
  // load (neither its start nor progress) within the stall limit is dropped
  // and the load begun again on a fresh one, while the load limit allows.
  void LoadHTMLDocument(const std::string& url, const std::function<void(bool ok)>& done);
  // Whether the last load ended at the load limit without its page ever
  // showing a sign of it.
  bool LoadNeverBegan() const { return loadNeverBegan_; }
  // Whether the last load's main document came with a status of 400 or more.
  bool LoadAnsweredErrorStatus() const { return loadErrorStatus_; }
  // How the last failed load ended as the engine told it: its error domain
  // (a QWebEngineLoadingInfo::ErrorDomain), code (the HTTP status in the
  // status domain, the engine's network error otherwise) and text; the
  // domain is 0 where the engine told nothing (the load limit, no page).
  int LoadErrorDomain() const { return loadErrorDomain_; }
  int LoadErrorCode() const { return loadErrorCode_; }
  const std::string& LoadErrorText() const { return loadErrorText_; }
  // Whether the last load ended at the load limit.
  bool LoadTimedOut() const { return loadTimedOut_; }

  // Runs a script apart from the page's own scripts; done(false, ...) when
  // no result comes within the script limit.
  void RunScript(const QString& script, const std::function<void(bool ok, const QVariant& result)>& done);

  // The root element's markup as UTF-8; false without a page or root.
  void GetDocumentOuterHTML(const std::function<void(bool ok, std::string html)>& done);

  // Calls fn after the delay unless the job has ended.
  void After(int milliseconds, std::function<void()> fn);

  // Runs fn in the main thread once the job's steps may go on; for work that
  // ran elsewhere. Dropped once the job or the program has ended. Any thread.
  std::function<void(std::function<void()>)> Poster();

  bool Ended() const { return ended_; }

 private:
  friend class TBrowserJobQueue;
  friend bool RunBrowserJob(std::unique_ptr<TBrowserJob> job);
  std::shared_ptr<TBrowserJobState> state_;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<QObject> context_;  // owns the page and the job's connections
  TWebBrowserHookInvoke* page_ = nullptr;
  bool ended_ = false;
  bool loadNeverBegan_ = false;
  bool loadErrorStatus_ = false;
  bool loadTimedOut_ = false;
  int loadErrorDomain_ = 0;
  int loadErrorCode_ = 0;
  std::string loadErrorText_;

  struct TLoad;
  void BeginLoad(const std::shared_ptr<TLoad>& load);
};

// Runs the job and waits for its result: a worker waits on it (the program's
// close, or the worker's termination, ends the job and frees it with false),
// the main thread serves its events meanwhile.
// False without an engine. Any thread.
bool RunBrowserJob(std::unique_ptr<TBrowserJob> job);

// Ends every job at the program's end (their waiters get false).
void EndBrowserJobs();

}  // namespace qm
