/*
 * Supports sync-manager tests with a local HTTP forum server whose answers can be held back, and
 * with a fixture that builds resources on disk, a manager form and its log. The server records
 * each request path, tracks how many requests wait at once, and while holding withholds answers
 * until a path is released or all are. Hold, Release, ReleaseAll and the accessors share one mutex
 * and one condition variable. SetUp swaps the global LangForm and NonVisual for the fixture's own
 * instances. TearDown releases the server, waits for the manager's rows and threads to finish,
 * reopens after shutdown and then restores those globals.
 */
#include "sync_manager_fixture.h"

#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>

#include "common/language_state.h"
#include "origin_server.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/resource_properties.h"
#include "sync/get_document_from_url.h"
#include "ui/lang_unit.h"
#include "ui/non_visual_unit.h"

namespace qmtest {

HeldForumServer::HeldForumServer() {
  httplib::Server& s = http_.server();
  // More workers than the manager runs threads, so that held answers never
  // keep a request from arriving.
  s.new_task_queue = [] { return new httplib::ThreadPool(40); };
  // Handles any two-segment path such as /R01/p1. inFlight_ counts the requests currently waiting
  // and maxInFlight_ keeps the peak, so tests can read concurrency limits; a path with no page set
  // gets a 404.
  s.Get(R"(/(\w+)/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path;
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.push_back(path);
    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    // The wait releases the mutex, so other requests and calls to Release can proceed while this
    // one blocks.
    changed_.wait(lock, [&] { return !holding_ || released_.count(path) > 0; });
    --inFlight_;
    const auto page = pages_.find(path);
    if (page == pages_.end()) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    } else {
      res.set_content(page->second, "text/html");
    }
  });
}

// Ends holding so that blocked handler threads return before the server is torn down.
HeldForumServer::~HeldForumServer() { ReleaseAll(); }

void HeldForumServer::SetPage(const std::string& path, const std::string& html) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[path] = html;
}

void HeldForumServer::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

void HeldForumServer::Release(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing here removes a path from released_, so a released path also answers any later request
  // at once.
  released_.insert(path);
  changed_.notify_all();
}

void HeldForumServer::ReleaseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Wakes every waiter; released_ is left unchanged.
  holding_ = false;
  changed_.notify_all();
}

std::vector<std::string> HeldForumServer::Arrived() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy so the caller can inspect it without holding the lock.
  return arrived_;
}

int HeldForumServer::InFlight() {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

int HeldForumServer::MaxInFlight() {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxInFlight_;
}

// Each title becomes one div of class t holding a link, matching the Title field path that
// MakeResource writes; for {"x"} the body is the single line <div class="t"><a
// href="t.php?id=x">Topic x</a></div>.
std::string TopicListPage(const std::vector<std::string>& titles) {
  std::string page = "<html><body>\n";
  for (const std::string& title : titles)
    page += "<div class=\"t\"><a href=\"t.php?id=" + title + "\">Topic " + title + "</a></div>\n";
  return page + "</body></html>\n";
}

void SyncManagerTest::SetUpTestSuite() {
  KeepPlainDownloadsLocal();
  ASSERT_TRUE(InitDocumentDownloads());
}

void SyncManagerTest::SetUp() {
  ResetLanguageState();
  // Starts from an empty resources folder so that resources from earlier tests are not picked up.
  std::filesystem::remove_all(qm::ResourcesFolderPath());
  // The globals are saved here and restored in TearDown.
  previousLangForm_ = LangForm;
  previousNonVisual_ = NonVisual;
  nonVisual_ = std::make_unique<TNonVisual>();
  langForm_ = std::make_unique<TLangForm>();
  NonVisual = nonVisual_.get();
  LangForm = langForm_.get();
  host_.window.setGeometry(100, 80, 600, 500);
  ASSERT_TRUE(server_.Start());
}

void SyncManagerTest::TearDown() {
  // Whatever a test left running ends before the server and the manager go.
  server_.ReleaseAll();
  // Waits for every row to leave the manager's list, which ReleaseAll allows, before the form is
  // destroyed.
  if (form_) WaitUntil([this] { return form_->ListView1->topLevelItemCount() == 0; });
  form_.reset();
  // No thread may still be running when the shutdown state is reopened for the next test.
  WaitUntil([] { return qm::RunningThreadCount() == 0; });
  qm::ReopenAfterShutdown();
  LangForm = previousLangForm_;
  NonVisual = previousNonVisual_;
  ResetLanguageState();
}

void SyncManagerTest::MakeResource(const std::string& id, bool secondPage) {
  const std::string folder = qm::ResourcesFolderPath() + id + "/";
  std::filesystem::create_directories(folder);
  qm::TResourceProperties properties(folder + "Properties.xml");
  ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum " + id));
  ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", server_.Url("/" + id + "/p1")));
  if (secondPage) {
    ASSERT_TRUE(qm::SetResourceURLsValue(properties, "Page2URL", server_.Url("/" + id + "/p2")));
  }

  TStandardInfoField title;
  title.Name = "Title";
  // The example path runs from the link outward: a inside div class t inside body inside html.
  title.ExamplePaths = {{TTagProperties{"a", 0, {}}, TTagProperties{"div", 0, {{"class", "t"}}},
                         TTagProperties{"body", 0, {}}, TTagProperties{"html", 0, {}}}};
  TInformationExtraction structure;
  structure.StandardFields = {title};
  ASSERT_TRUE(WriteResourceStructure(folder + "Resource.sstr2", structure));
}

void SyncManagerTest::MakeManager() {
  form_ = std::make_unique<TForm2>(&host_);
  // A fixed clock gives every log line the same timestamp, so tests can compare lines exactly.
  form_->SetLogClock([] { return QDateTime(QDate(2026, 3, 4), QTime(13, 45, 7)); });
}

std::vector<std::string> Ids(int count) {
  std::vector<std::string> ids;
  // Ids below ten are zero-padded so that they sort as text; for example, Ids(11) gives R01
  // through R09, then R10 and R11.
  for (int i = 1; i <= count; ++i) ids.push_back((i < 10 ? "R0" : "R") + std::to_string(i));
  return ids;
}

void SyncManagerTest::QueueHeldResources(const std::vector<std::string>& ids,
                                         const std::vector<std::string>& titles) {
  for (const std::string& id : ids) {
    MakeResource(id);
    server_.SetPage("/" + id + "/p1", TopicListPage(titles));
  }
  MakeManager();
  server_.Hold();
  for (const std::string& id : ids) form_->StartResourceSynchronization(id, 2);
  // While the server holds, each started run stays on its first request, so min(ids,
  // MaxRunningTasks) requests must arrive; for three ids under a larger limit, that is three.
  const size_t running = std::min<size_t>(ids.size(), TForm2::MaxRunningTasks);
  ASSERT_TRUE(WaitUntil([&] { return server_.Arrived().size() == running; }));
  // A loaded machine may leave some for later slices; the held runs keep
  // every row meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return form_->PendingCount() == 0; }));
}

void SyncManagerTest::MakeSlicedManager(int count) {
  for (const std::string& id : Ids(count)) {
    MakeResource(id);
    server_.SetPage("/" + id + "/p1", TopicListPage({"x"}));
  }
  MakeManager();
  form_->SetSliceTime(0);
  form_->show();
  // Holding starts after the form is shown, so requests arrive but get no answer until a test
  // releases them.
  server_.Hold();
}

// qWaitFor keeps processing events while it polls, so queued signals from worker threads are
// delivered; it returns false on timeout.
bool SyncManagerTest::WaitUntil(const std::function<bool()>& done, int milliseconds) {
  return QTest::qWaitFor(done, milliseconds);
}

std::vector<std::string> SyncManagerTest::LogLines() const {
  std::vector<std::string> lines;
  // Splits the memo on newlines; an empty memo yields a single empty line.
  for (const QString& line : form_->Memo1->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

QTreeWidgetItem* SyncManagerTest::Row(int index) const { return form_->ListView1->topLevelItem(index); }

QString SyncManagerTest::Status(int index) const { return Row(index)->text(1); }

// The image index is stored on column 0 under the form's own data role.
int SyncManagerTest::Image(int index) const { return Row(index)->data(0, TForm2::ImageIndexRole).toInt(); }

std::string SyncManagerTest::RowID(int index) const { return form_->RowData(Row(index))->ID; }

}  // namespace qmtest
