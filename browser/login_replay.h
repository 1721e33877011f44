#pragma once
// Logging in again before a forum's pages are downloaded: a hidden browser
// opens the recorded page, fills the recorded form with the recorded values
// and submits it; the site's cookies then reach the downloads.
#include <QString>
#include <string>
#include <vector>

#include "browser/browser_job.h"
#include "sync/authorization_data.h"

// Replays the login of the "authorization.data" file at that path unless it
// succeeded already in this run (paths compare exactly). One replay per path
// runs at a time; other callers for the path wait for it. Without the
// recorded form on its page, a plain fetch of the page decides success; a
// hidden browser that never began to load the page fails the replay.
// Any thread; returns once the replay has ended, also when asked for inside
// another caller's wait for it in the same thread.
void AuthorizeResource(const std::string& path);

// The files whose replay succeeded in this run, in that order.
std::vector<std::string> AuthorizedLoginFiles();
bool IsAuthorizedLoginFile(const std::string& path);
// Forgets one, so that the next AuthorizeResource replays it again.
void RemoveAuthorizedLoginFile(const std::string& path);

// AuthorizeResource, then whether the file is listed: what the
// synchronisation's replay gets installed.
bool AuthorizeResourceAndTell(const std::string& path);

// Page scripts of the replay. Values from the file reach the page as JSON
// literals only; they never become script text.
QString FillStoredForm(int32_t formIndex, const HookAuthorizeInternal::FormInfo& form, bool onlyChanged);
QString SubmitStoredForm(const HookAuthorizeInternal::FormSubmitInfo& info);

// One replay in the hidden browser.
class PlayAuthorize : public qm::TBrowserJob {
 public:
  // ended runs once the replay has ended, however it ends.
  PlayAuthorize(std::string path, std::function<void()> ended = {});
  ~PlayAuthorize() override;

 protected:
  void Start() override;
  void OnFinish(bool ok) override;

 private:
  // Reads the file, opens the recorded page and fills the form; done(false)
  // when one of them fails.
  void LoadAndFillForm(const std::function<void(bool)>& done);
  // Submits the form and ends the replay once the page that follows has come
  // and its cookies have settled; a submit that did not happen, or a page
  // that does not come within the load limit, still ends it as a success.
  void SubmitForm();
  // The end of the main frame's load.
  void DocumentComplete();
  void WaitForCookies();
  // The page without the recorded form: a plain fetch of it decides.
  void FetchRecordedPage();

  std::string path_;
  std::function<void()> ended_;
  HookAuthorizeInternal::FormSubmitInfo record_;
  bool waitingForSubmit_ = false;
  bool documentComplete_ = false;
  std::chrono::steady_clock::time_point completedAt_;
};
