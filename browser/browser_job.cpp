/*
 * Runs browser jobs in the main thread through one queue that gives at most kMaxPages jobs a page
 * at once and starts waiting jobs in order as others end. RunBrowserJob posts a job and blocks its
 * caller on the job's shared TBrowserJobState: the main thread keeps serving events, a worker
 * waits on the condition variable. Finish sets that state, then tells the queue, which deletes the
 * job on a later event-loop turn. The page, timers and load watches hang off a per-job context
 * object, so deleting the job ends them, and late engine callbacks check ended_ and the alive_
 * token.
 */
#include "browser/browser_job.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "browser/browser_engine.h"
#include "browser/browser_page.h"
#include "platform/main_thread.h"
#include "platform/thread.h"

namespace qm {

struct TBrowserJobState {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Done = false;
  bool Ok = false;

  // Only the first call counts, so a later Finish, Drop or EndAll cannot overwrite a result the
  // waiter may already have read; notifying after the lock is released lets woken waiters take it
  // at once.
  void Set(bool ok) {
    {
      std::lock_guard<std::mutex> lock(Lock);
      if (Done) return;
      Done = true;
      Ok = ok;
    }
    Changed.notify_all();
  }
};

class TBrowserJobQueue {
 public:
  static constexpr size_t kMaxPages = 4;

  void Add(TBrowserJob* job) {
    waiting_.push_back(job);
    StartWaiting();
  }

  void Ended(TBrowserJob* job) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if (*it != job) continue;
      running_.erase(it);
      // Not at once: the job may be deep inside one of its own callbacks.
      finished_.push_back(job);
      // The zero-delay timer runs DeleteFinished on the next event-loop turn, after the current
      // callback stack has unwound; jobs finished in between are deleted in one batch.
      QTimer::singleShot(0, QCoreApplication::instance(), [this] { DeleteFinished(); });
      break;
    }
    StartWaiting();
  }

  // Ends the job of that state now, running or waiting, its waiter gone.
  void Drop(const TBrowserJobState* state) {
    // A running job ends through Finish, so OnFinish runs and its slot is refilled; a waiting job
    // never started, so it is unlinked and deleted directly without OnFinish.
    for (TBrowserJob* job : running_)
      if (job->state_.get() == state) {
        job->Finish(false);
        return;
      }
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if ((*it)->state_.get() != state) continue;
      TBrowserJob* job = *it;
      waiting_.erase(it);
      job->ended_ = true;
      job->state_->Set(false);
      delete job;
      return;
    }
  }

  // Every job is deleted without OnFinish or Ended, so nothing new starts from the emptied lists;
  // each waiter whose state was not yet set gets false.
  void EndAll() {
    DeleteFinished();
    std::vector<TBrowserJob*> all(running_.begin(), running_.end());
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    running_.clear();
    waiting_.clear();
    for (TBrowserJob* job : all) {
      job->ended_ = true;
      job->state_->Set(false);
      delete job;
    }
  }

 private:
  void StartWaiting() {
    while (running_.size() < kMaxPages && !waiting_.empty()) {
      TBrowserJob* job = waiting_.front();
      waiting_.pop_front();
      running_.push_back(job);
      // The context is made only here, so Page() and After() do nothing for a job that is still
      // waiting.
      job->context_ = std::make_unique<QObject>();
      job->Start();
    }
  }

  void DeleteFinished() {
    std::vector<TBrowserJob*> finished;
    finished.swap(finished_);
    for (TBrowserJob* job : finished) delete job;
  }

  std::vector<TBrowserJob*> running_;
  std::deque<TBrowserJob*> waiting_;
  std::vector<TBrowserJob*> finished_;
};

namespace {

TBrowserJobQueue& Queue() {
  static TBrowserJobQueue queue;
  return queue;
}

bool IsWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

TBrowserJob::TBrowserJob()
    : state_(std::make_shared<TBrowserJobState>()), alive_(std::make_shared<bool>(true)) {}

// Clearing the alive token first makes callbacks queued through Poster or RunScript drop their
// work; resetting context_ deletes the page, load watches and pending After timers, all children
// of it.
TBrowserJob::~TBrowserJob() {
  *alive_ = false;
  context_.reset();  // the page with it
}

// OnFinish runs before the waiter is woken, so a subclass can publish its outcome first;
// Queue().Ended comes last because it schedules this object's deletion.
void TBrowserJob::Finish(bool ok) {
  if (ended_) return;
  ended_ = true;
  OnFinish(ok);
  state_->Set(ok);
  Queue().Ended(this);
}

TWebBrowserHookInvoke* TBrowserJob::Page() {
  if (!page_ && context_ && BrowserProfile()) page_ = new TWebBrowserHookInvoke(context_.get());
  return page_;
}

void TBrowserJob::After(int milliseconds, std::function<void()> fn) {
  if (!context_) return;
  QTimer::singleShot(milliseconds, context_.get(), [this, fn = std::move(fn)] {
    if (!ended_) fn();
  });
}

std::function<void(std::function<void()>)> TBrowserJob::Poster() {
  std::weak_ptr<bool> alive = alive_;
  TBrowserJob* self = this;
  return [alive, self](std::function<void()> fn) {
    RunInMainThread([&] {
      const std::shared_ptr<bool> living = alive.lock();
      if (living && *living && !self->ended_) fn();
    });
  };
}

struct TBrowserJob::TLoad {
  QUrl Address;
  std::function<void(bool)> Done;
  std::chrono::steady_clock::time_point Deadline;
  bool Answered = false;
  int Attempts = 0;
  // The current attempt's page and the owner of its connections.
  TWebBrowserHookInvoke* Page = nullptr;
  QObject* Watch = nullptr;
  bool Began = false;
};

void TBrowserJob::LoadHTMLDocument(const std::string& url, const std::function<void(bool)>& done) {
  const QUrl address = QUrl::fromEncoded(QByteArray::fromStdString(url));
  loadNeverBegan_ = false;
  loadErrorStatus_ = false;
  loadTimedOut_ = false;
  loadErrorDomain_ = 0;
  loadErrorCode_ = 0;
  loadErrorText_.clear();
  if (!Page() || !IsWebAddress(address)) {
    // Even this failure is reported through a timer, so done never runs inside the caller's own
    // call.
    After(0, [done] { done(false); });
    return;
  }
  auto load = std::make_shared<TLoad>();
  load->Address = address;
  load->Done = done;
  load->Deadline = std::chrono::steady_clock::now() + BrowserLimits().Load;
  // The overall limit spans every attempt: it stops the page, records whether any sign of loading
  // came, and answers false; deleting the watch disconnects this attempt's handlers so a late end
  // cannot answer again.
  After(static_cast<int>(BrowserLimits().Load.count()), [this, load] {
    if (load->Answered) return;
    load->Answered = true;
    delete load->Watch;
    load->Watch = nullptr;
    load->Page->triggerAction(QWebEnginePage::Stop);
    loadNeverBegan_ = !load->Began;
    loadTimedOut_ = true;
    load->Done(false);
  });
  BeginLoad(load);
}

void TBrowserJob::BeginLoad(const std::shared_ptr<TLoad>& load) {
  TWebBrowserHookInvoke* page = Page();
  load->Page = page;
  load->Watch = new QObject(context_.get());
  load->Began = false;
  const int attempt = ++load->Attempts;
  auto began = [load] { load->Began = true; };
  QObject::connect(page, &QWebEnginePage::loadProgress, load->Watch, began);
  QObject::connect(page, &QWebEnginePage::urlChanged, load->Watch, began);
  QObject::connect(
      page, &QWebEnginePage::loadingChanged, load->Watch, [this, load](const QWebEngineLoadingInfo& info) {
        load->Began = true;
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
        if (load->Answered || ended_) return;
        load->Answered = true;
        // Not the watch itself: this very call belongs to it.
        load->Watch->deleteLater();
        load->Watch = nullptr;
        const bool errorStatus =
            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400;
        loadErrorStatus_ = errorStatus;
        loadErrorDomain_ = info.errorDomain();
        loadErrorCode_ = info.errorCode();
        loadErrorText_ = info.errorString().toStdString();
        load->Done(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !errorStatus &&
                   !info.isErrorPage());
      });
  // Now and then a page takes a navigation (its request even reaches the
  // server) and never reports anything of it; a fresh page loads at once.
  const auto stall = BrowserLimits().Stall;
  // A restart is armed only for the first two attempts and only while two stall periods still fit
  // before the deadline, e.g. with a 5 s stall it is armed with 12 s left but not with 9 s left,
  // so at most three attempts run.
  if (load->Attempts < 3 && std::chrono::steady_clock::now() + 2 * stall < load->Deadline) {
    After(static_cast<int>(stall.count()), [this, load, attempt] {
      if (load->Answered || load->Attempts != attempt || load->Began) return;
      delete load->Watch;
      load->Watch = nullptr;
      if (page_ == load->Page) page_ = nullptr;
      load->Page->triggerAction(QWebEnginePage::Stop);
      delete load->Page;
      BeginLoad(load);
    });
  }
  QWebEngineHttpRequest request(load->Address);
  request.setHeader("Cache-Control", "no-cache");
  request.setHeader("Pragma", "no-cache");
  page->load(request);
}

// The engine's result and the script-limit timer race; the shared answered flag lets only the
// first of them call done.
void TBrowserJob::RunScript(const QString& script, const std::function<void(bool, const QVariant&)>& done) {
  TWebBrowserHookInvoke* page = Page();
  if (!page) {
    After(0, [done] { done(false, QVariant()); });
    return;
  }
  auto answered = std::make_shared<bool>(false);
  std::weak_ptr<bool> alive = alive_;
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                      [this, alive, answered, done](const QVariant& result) {
                        const std::shared_ptr<bool> living = alive.lock();
                        if (!living || !*living || ended_ || *answered) return;
                        *answered = true;
                        done(true, result);
                      });
  After(static_cast<int>(BrowserLimits().Script.count()), [answered, done] {
    if (*answered) return;
    *answered = true;
    done(false, QVariant());
  });
}

void TBrowserJob::GetDocumentOuterHTML(const std::function<void(bool, std::string)>& done) {
  RunScript(QStringLiteral("document.documentElement ? document.documentElement.outerHTML : null"),
            [done](bool ok, const QVariant& result) {
              if (!ok || result.userType() != QMetaType::QString) return done(false, std::string());
              done(true, result.toString().toStdString());
            });
}

// Ownership passes to the queue only when the posted lambda runs; taken tells whether it did when
// posting reports failure, so the job is deleted here only if the queue never got it.
bool RunBrowserJob(std::unique_ptr<TBrowserJob> job) {
  if (!job || !BrowserEngineAvailable()) return false;
  const std::shared_ptr<TBrowserJobState> state = job->state_;
  TBrowserJob* posted = job.release();
  bool taken = false;
  if (!RunInMainThread([&] {
        taken = true;
        Queue().Add(posted);
      })) {
    if (!taken) delete posted;
    return false;
  }
  // The job advances on this thread's events, so blocking here instead of serving them would never
  // end.
  if (IsMainThread()) {
    WaitServingEvents([&] {
      std::lock_guard<std::mutex> lock(state->Lock);
      return state->Done || ShutdownBegun();
    });
    std::lock_guard<std::mutex> lock(state->Lock);
    return state->Done && state->Ok;
  }
  {
    // The close of the program frees the worker, and so does the worker's
    // own termination (a window's "Cancel"), which wakes the wait; the
    // job's own limits end it otherwise. A worker that is no TThread sees
    // the close at the next look.
    const TTerminationWake wake([&state] {
      // Taking and releasing the lock before notifying means the waiter is either already in
      // wait_for or has not yet tested its condition, so the wakeup is not lost between test and
      // wait.
      std::unique_lock<std::mutex> held(state->Lock);
      held.unlock();
      state->Changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->Lock);
    // The 250 ms timeout re-checks shutdown and termination even when no notification arrives.
    while (!state->Done && !ShutdownBegun() && !CurrentThreadTerminated())
      state->Changed.wait_for(lock, std::chrono::milliseconds(250));
    if (state->Done) return state->Ok;
  }
  // No one waits for it any more: its page goes now, not at its limits.
  RunInMainThread([&] { Queue().Drop(state.get()); });
  return false;
}

void EndBrowserJobs() { Queue().EndAll(); }

}  // namespace qm
