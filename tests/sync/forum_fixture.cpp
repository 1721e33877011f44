/*
 * Builds forum topic lists, serves them from a local server, teaches a title, author and replies
 * structure from one of them, and writes store resources that point at it. ForumServer records
 * every target asked for and can fail or hold chosen targets; its maps and list are shared under
 * lock_ between the server's handler threads and the test. SyncFixture::SetUp starts that server
 * and installs a counting clock. RunToEnd pumps Qt events on the main thread until every
 * synchronisation thread has ended, and the event callbacks append to a TRunLog. TearDown shuts
 * threads down and resets each hook a test may have set.
 */
#include "forum_fixture.h"

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>

#include "origin_server.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/page_lines.h"
#include "store/resource_properties.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "sync/login_replay.h"

namespace qmtest {

// Example: topic {3, "T", "u", 2} with sid "s1" gives one row linking
// viewtopic.php?t=3&amp;sid=s1, then cells "u" and "2".
std::string ForumPage(const std::vector<TForumTopic>& topics, const std::string& sid) {
  std::string html =
      "<html><head><title>Forum</title></head><body>\n<h1>General talk</h1>\n<table class=\"topics\">\n";
  for (const TForumTopic& t : topics)
    html += "<tr><td class=\"t\"><a href=\"viewtopic.php?t=" + std::to_string(t.Id) + "&amp;sid=" + sid +
            "\">" + t.Title + "</a></td><td class=\"a\">" + t.Author + "</td><td class=\"r\">" +
            std::to_string(t.Replies) + "</td></tr>\n";
  return html + "</table>\n<p>Forum software</p></body></html>\n";
}

std::string PageWithoutText() { return "<html><head></head><body><table></table></body></html>\n"; }

// Example: PageTopics(2, 3) gives ids 201, 202 and 203, titled "Topic 2.1" to "Topic 2.3", by
// user1 to user3, with 1 to 3 replies. Ids from different pages stay apart while count is below
// 100.
std::vector<TForumTopic> PageTopics(int page, int count) {
  std::vector<TForumTopic> topics;
  for (int i = 1; i <= count; ++i)
    topics.push_back({page * 100 + i, "Topic " + std::to_string(page) + "." + std::to_string(i),
                      "user" + std::to_string(i), i});
  return topics;
}

// Frees any handler held on a stalled target before the members go. The destructor body runs
// first, then http_, which is declared last and so destroyed first, stops while the maps still
// exist.
ForumServer::~ForumServer() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    released_ = true;
  }
  releasedCv_.notify_all();
}

bool ForumServer::Start() {
  // One catch-all route; the target is logged before anything else, so stalled and failing targets
  // also show in Requests.
  http_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(lock_);
    requests_.push_back(req.target);
    if (req.target == stalled_) {
      // wait_for gives lock_ up while it waits, so other requests and the setters go on. It
      // returns on release or after 60 seconds, with no content set.
      releasedCv_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
      return;
    }
    const auto it = pages_.find(req.target);
    const auto error = errors_.find(req.target);
    // An error status wins even when a page is set for the same target; a target with neither gets
    // 404.
    if (it == pages_.end() || error != errors_.end()) {
      res.status = error != errors_.end() ? error->second : 404;
      res.set_content("<html>Not Found</html>", "text/html");
      return;
    }
    res.set_content(it->second, "text/html");
  });
  return http_.Start();
}

void ForumServer::SetStalled(const std::string& target) {
  std::lock_guard<std::mutex> lock(lock_);
  stalled_ = target;
}

void ForumServer::SetPage(const std::string& target, const std::string& html) {
  std::lock_guard<std::mutex> lock(lock_);
  pages_[target] = html;
}

void ForumServer::SetErrorStatus(const std::string& target, int status) {
  std::lock_guard<std::mutex> lock(lock_);
  errors_[target] = status;
}

std::vector<std::string> ForumServer::Requests() {
  std::lock_guard<std::mutex> lock(lock_);
  return requests_;
}

TTaughtStructure TeachForumStructure() {
  const std::vector<TForumTopic> rows = {{1, "First title", "alice", 4}, {2, "Second title", "bob", 7}};
  TDocumentParsing page(PageLinesFromBytes(ForumPage(rows)));
  // Finds the first text string equal to the text. On a miss it records a non-fatal failure and
  // returns an empty path, so teaching goes on.
  auto path = [&](const std::string& text) -> TTagsCollection {
    for (const auto& s : page.TextStrings)
      if (s.Text == text) return s.TagPath;
    ADD_FAILURE() << "no text string " << text;
    return TTagsCollection{};
  };
  TTaughtStructure taught;
  const char* names[] = {"Topic", "Author", "Replies"};
  // Each field is generalised from its values in the two rows, like two example clicks; "4" and
  // "7" are the reply counts.
  const std::pair<const char*, const char*> clicks[] = {
      {"First title", "Second title"}, {"alice", "bob"}, {"4", "7"}};
  for (size_t i = 0; i < 3; ++i) {
    TStandardInfoField field;
    field.Name = names[i];
    field.ExamplePaths.emplace_back();
    page.GeneralizeTagPaths(path(clicks[i].first), path(clicks[i].second), field.ExamplePaths.back());
    taught.Structure.StandardFields.push_back(field);
  }
  // The IDs are read from the fields as stored, after all three have been pushed.
  taught.TitleID = taught.Structure.StandardFields[0].GetID();
  taught.AuthorID = taught.Structure.StandardFields[1].GetID();
  taught.RepliesID = taught.Structure.StandardFields[2].GetID();
  return taught;
}

// folder must end in a separator, since the file names are appended to it directly.
bool WriteForumResource(const std::string& folder, const std::string& name, const std::string& url) {
  std::filesystem::create_directories(folder);
  const TTaughtStructure taught = TeachForumStructure();
  qm::TResourceProperties properties(folder + "Properties.xml");
  // && stops at the first write that fails, so the files after it are not written.
  return qm::SetGeneralValue(properties, "DisplayName", name) &&
         qm::SetResourceURLsValue(properties, "BaseURL", url) &&
         qm::WriteChangeableInfoFields(properties, {taught.RepliesID}) &&
         WriteResourceStructure(folder + "Resource.sstr2", taught.Structure);
}

void SyncFixture::SetUpTestSuite() {
  KeepPlainDownloadsLocal();
  ASSERT_TRUE(InitDocumentDownloads());
}

void SyncFixture::SetUp() {
  ASSERT_TRUE(forum_.Start());
  taught_ = TeachForumStructure();
  // A fixed clock: each run's time stamps count up from one day.
  auto days = std::make_shared<double>(0.0);
  // The shared_ptr keeps the counter alive inside the copied lambda. Each call adds one, so the
  // stamps run 1.0, 2.0, ..., and every SetUp starts again from zero.
  qm::SetSynchronizationClock([days] { return *days += 1.0; });
}

void SyncFixture::TearDown() {
  // Threads are shut down before the hooks they may call are reset.
  qm::ShutdownThreads();
  qm::ReopenAfterShutdown();
  qm::SetSynchronizationClock(nullptr);
  qm::SetLoginReplay(nullptr);
  qm::SetSynchronizationMessage(nullptr);
}

std::string SyncFixture::ResourceFolder(const std::string& id) const {
  return qm::ResourcesFolderPath() + id + "/";
}

std::string SyncFixture::MakeResource(const std::string& base, const std::string& page2,
                                      const std::string& page3, bool loginRequired) {
  // The counter is static, so ids keep rising across tests in one process: RES1, RES2, and so on.
  static int counter = 0;
  const std::string id = "RES" + std::to_string(++counter);
  const std::string folder = ResourceFolder(id);
  std::filesystem::create_directories(folder);
  qm::TResourceProperties properties(folder + "Properties.xml");
  EXPECT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum " + id));
  EXPECT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", base));
  // An empty address skips the write and passes the check.
  EXPECT_TRUE(page2.empty() || qm::SetResourceURLsValue(properties, "Page2URL", page2));
  EXPECT_TRUE(page3.empty() || qm::SetResourceURLsValue(properties, "Page3URL", page3));
  EXPECT_TRUE(!loginRequired || qm::SetGeneralValue(properties, "IsAuthorizationRequired", "1"));
  EXPECT_TRUE(qm::WriteChangeableInfoFields(properties, {taught_.RepliesID}));
  EXPECT_TRUE(WriteResourceStructure(folder + "Resource.sstr2", taught_.Structure));
  return id;
}

TSynchronizationEvent SyncFixture::FinishedTo(TRunLog& log) {
  // The log is captured by reference and must outlive the run's events. Example: status 0 with 3
  // new and 1 changed topics logs "F0:3:1".
  return [&log](TSynchronizationInfo info) {
    log.AllInMainThread = log.AllInMainThread && qm::IsMainThread();
    log.Events.push_back("F" + std::to_string(info.Status) + ":" + std::to_string(info.NewTopics) + ":" +
                         std::to_string(info.ChangedTopics));
    log.Final = info;
    log.Ended = true;
  };
}

TSynchronizationEvent SyncFixture::PageDoneTo(TRunLog& log) {
  return [&log](TSynchronizationInfo info) {
    log.AllInMainThread = log.AllInMainThread && qm::IsMainThread();
    log.Events.push_back("D" + std::to_string(info.Status) + ":" + std::to_string(info.NewTopics) + ":" +
                         std::to_string(info.ChangedTopics));
  };
}

TSynchronizationProgressEvent SyncFixture::ProgressTo(TRunLog& log) {
  return [&log](TAdvSynchronizationProgress progress) {
    log.AllInMainThread = log.AllInMainThread && qm::IsMainThread();
    // Time-stamp progress is logged only at 0 and 100, so the log does not depend on how many
    // values are sampled in between.
    if (progress.Stage == SyncStageParse || progress.Stage == SyncStageExtract) return;
    if (progress.Stage != SyncStageTimeStamp) {
      log.Events.push_back("P" + std::to_string(progress.Stage));
    } else if (progress.Value == 0 || progress.Value == 100) {
      log.Events.push_back("P4:" + std::to_string(progress.Value));
    }
  };
}

TResourceSynchronization* SyncFixture::NewRun(const std::string& id, TRunLog& log) {
  return new TResourceSynchronization(id, qm::ResourcesFolderPath(), FinishedTo(log), PageDoneTo(log),
                                      ProgressTo(log), TProxyServerInfo{});
}

void SyncFixture::RunToEnd(TResourceSynchronization* thread) {
  thread->Resume();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // processEvents delivers on the main thread the events that the synchronisation threads queued.
  // The loop ends when no thread runs or after 60 seconds.
  while (qm::RunningThreadCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(qm::RunningThreadCount(), 0) << "the synchronisation did not end";
  // A last pass delivers events that were queued just before the final thread ended.
  QCoreApplication::processEvents();
}

std::vector<TResourceTopic> SyncFixture::StoredTopics(const std::string& id) {
  std::vector<TResourceTopic> topics;
  TTopicsInputOutput store(ResourceFolder(id));
  // A topic whose read fails is still pushed, after the failure has been recorded.
  for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
    TResourceTopic topic;
    EXPECT_TRUE(store.ReadTopic(key, topic)) << key;
    topics.push_back(topic);
  }
  return topics;
}

}  // namespace qmtest
