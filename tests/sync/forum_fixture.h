#pragma once
// A small forum on 127.0.0.1 whose topic-list pages the tests lay out, a
// structure taught on its first page as the wizard teaches it, and resources
// of the real store that point at it. Synchronisations run here to their end
// while the test's main thread serves their events.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "local_http_server.h"
#include "recognition/structure/information_extraction.h"
#include "store/resource_topic.h"
#include "sync/resource_synchronization.h"

namespace qmtest {

struct TForumTopic {
  int Id = 0;
  std::string Title;
  std::string Author;
  int Replies = 0;
};

// A topic list: each row a title linking to viewtopic.php?t=<Id>&sid=<sid>,
// its author and its reply count, in cells of their own.
std::string ForumPage(const std::vector<TForumTopic>& topics, const std::string& sid = "s1");

// A page where the recognition finds nothing at all: on a page with any text
// the best-ranked strings would count as topics, however poor their rank.
std::string PageWithoutText();

// Topics numbered page * 100 + 1, 2, ... titled "Topic <page>.<i>".
std::vector<TForumTopic> PageTopics(int page, int count);

// Serves the pages set by target ("/list.php?f=1"); any other target is 404.
// A stalled target answers nothing until the server goes.
class ForumServer {
 public:
  ~ForumServer();
  bool Start();
  void SetStalled(const std::string& target);
  std::string Url(const std::string& target) const { return http_.Url(target); }
  void SetPage(const std::string& target, const std::string& html);
  // The target answers with this status and a short error page instead.
  void SetErrorStatus(const std::string& target, int status);
  // The targets asked for, in order.
  std::vector<std::string> Requests();

 private:
  std::mutex lock_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, int> errors_;
  std::vector<std::string> requests_;
  std::string stalled_;
  bool released_ = false;
  std::condition_variable releasedCv_;
  LocalHttpServer http_;  // last: it stops before the pages go
};

// Title, author and reply count taught from the first two rows of a page.
struct TTaughtStructure {
  TInformationExtraction Structure;
  std::string TitleID, AuthorID, RepliesID;
};
TTaughtStructure TeachForumStructure();

// A resource of the real store in the folder (made when missing) that reads
// the forum page at the address: its name, the taught structure, and the
// reply count as its changeable field. False when a file is not written.
bool WriteForumResource(const std::string& folder, const std::string& name, const std::string& url);

// What a run delivered to the main thread, in order: "P<stage>" or
// "P<stage>:<value>" for stage 4's 0 and 100 (sampled values, parsing and
// extraction are left out), "D<status>:<new>:<changed>" for a page done,
// "F..." likewise for the end, and what the test adds itself ("L" for a
// login replay, "M:<text>" for a message).
struct TRunLog {
  std::vector<std::string> Events;
  TSynchronizationInfo Final;
  bool Ended = false;
  bool AllInMainThread = true;
};

class SyncFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A resource of the real resources folder, with the taught structure, the
  // reply count as its changeable field and these addresses ("" for none).
  std::string MakeResource(const std::string& base, const std::string& page2 = "",
                           const std::string& page3 = "", bool loginRequired = false);
  std::string ResourceFolder(const std::string& id) const;

  TSynchronizationEvent FinishedTo(TRunLog& log);
  TSynchronizationEvent PageDoneTo(TRunLog& log);
  TSynchronizationProgressEvent ProgressTo(TRunLog& log);
  // A downloading run with all three events going to the log.
  TResourceSynchronization* NewRun(const std::string& id, TRunLog& log);
  // Resumes the thread and serves the main thread's events until every
  // thread has ended.
  void RunToEnd(TResourceSynchronization* thread);

  // The stored topics in store order, read from disk.
  std::vector<TResourceTopic> StoredTopics(const std::string& id);

  ForumServer forum_;
  TTaughtStructure taught_;
};

}  // namespace qmtest
