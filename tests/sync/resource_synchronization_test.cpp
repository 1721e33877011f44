#include "sync/resource_synchronization.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "forum_fixture.h"
#include "platform/atomic_file.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/extraction/document_parsing.h"
#include "store/page_lines.h"
#include "store/resource_properties.h"
#include "store/topics_input_output.h"
#include "sync/alternative_download.h"
#include "sync/get_document_from_url.h"
#include "sync/login_replay.h"

namespace {

using qmtest::ForumPage;
using qmtest::PageTopics;
using qmtest::TForumTopic;
using qmtest::TRunLog;
using Events = std::vector<std::string>;

const std::string kPages[] = {"/list.php?f=1", "/list.php?f=1&start=3", "/list.php?f=1&start=6",
                              "/list.php?f=1&start=9"};

class Synchronization : public qmtest::SyncFixture {
 protected:
  // Serves page k + 1 with items[k] topics (none served for -1) and makes a
  // resource whose Page2URL and Page3URL are set when that many pages are.
  std::string ServeForum(const std::vector<int>& items, bool loginRequired = false) {
    for (size_t k = 0; k < items.size(); ++k)
      if (items[k] >= 0) forum_.SetPage(kPages[k], ForumPage(PageTopics(static_cast<int>(k) + 1, items[k])));
    return MakeResource(forum_.Url(kPages[0]), items.size() > 1 ? forum_.Url(kPages[1]) : "",
                        items.size() > 2 ? forum_.Url(kPages[2]) : "", loginRequired);
  }

  std::vector<TDocumentItem> ItemsOf(const std::string& html) {
    TDocumentParsing page(PageLinesFromBytes(html));
    std::vector<TDocumentItem> items;
    page.ExtractDocumentItems(taught_.Structure, items, nullptr);
    return items;
  }

  // Ready items of a page with `count` topics.
  std::vector<TDocumentItem> ManyTopics(int count) const {
    std::vector<TDocumentItem> items;
    for (int i = 0; i < count; ++i) {
      TDocumentItem item;
      item.URL = "viewtopic.php?t=" + std::to_string(i);
      item.InfoFieldStrings = {{"Topic " + std::to_string(i), taught_.TitleID}};
      items.push_back(item);
    }
    return items;
  }

  static std::vector<std::string> Titles(const std::vector<TResourceTopic>& topics) {
    std::vector<std::string> titles;
    for (const auto& t : topics) titles.push_back(t.DocumentItem.InfoFieldStrings.at(0).Text);
    return titles;
  }

  static const TResourceTopic& Find(const std::vector<TResourceTopic>& topics, const std::string& title) {
    for (const auto& t : topics)
      if (t.DocumentItem.InfoFieldStrings.at(0).Text == title) return t;
    ADD_FAILURE() << "no stored topic " << title;
    static const TResourceTopic none;
    return none;
  }

  // Five runs of a 100,000-row page each, the program's end asked once
  // every run has reported `stage`.
  void EndDuringLargePages(uint8_t stage, const char* what) {
    constexpr int kRuns = 5;
    constexpr int kRows = 100000;
    constexpr int kExamplesPerField = 8;
    forum_.SetPage(kPages[0], ForumPage(PageTopics(1, kRows)));
    // Each field taught by several examples of one path, as a wizard's
    // clicks on many rows teach it: the same topics, found in as many
    // rankings of the page.
    for (TStandardInfoField& field : taught_.Structure.StandardFields) {
      const std::vector<TTagsCollection> paths = field.ExamplePaths;
      for (int copy = 1; copy < kExamplesPerField; ++copy)
        field.ExamplePaths.insert(field.ExamplePaths.end(), paths.begin(), paths.end());
    }
    std::vector<std::string> ids;
    for (int r = 0; r < kRuns; ++r) {
      ids.push_back(MakeResource(forum_.Url(kPages[0])));
      TTopicsInputOutput store(ResourceFolder(ids.back()));
      TResourceTopic kept;
      kept.Key = "kept";
      kept.DocumentItem.InfoFieldStrings = {{"Kept", taught_.TitleID}};
      store.AddTopic(-1, kept);
    }
    std::set<std::string> come;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // A run that has come to the stage waits in its report, which serves the
    // others' meanwhile, until every run has: the close finds each at the
    // stage's start, none past it on a quick machine. The wait sends the
    // reports posted after this one's delivery began too, which a bare
    // processEvents inside a posted call's handler leaves waiting.
    const TSynchronizationProgressEvent progress = [&](TAdvSynchronizationProgress p) {
      if (p.Stage != stage || !come.insert(p.ResourceID).second) return;
      qm::WaitServingEvents(
          [&] {
            return come.size() >= ids.size() || qm::RunningThreadCount() < static_cast<int>(ids.size());
          },
          deadline);
    };
    for (const std::string& id : ids)
      (new TResourceSynchronization(id, qm::ResourcesFolderPath(), nullptr, nullptr, progress,
                                    TProxyServerInfo{}))
          ->Resume();
    while (come.size() < ids.size() && qm::RunningThreadCount() > 0)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(come.size(), ids.size()) << "a run ended before its page's " << what;
    // In the process's CPU time, which a loaded machine stretches far less
    // than the time on the clock: the work that the close waits for.
    const auto cpu = [] {
      timespec now{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
      return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto start = std::chrono::steady_clock::now();
    const auto cpuAtStart = cpu();
    qm::ShutdownThreads();
    const auto spent = cpu() - cpuAtStart;
    const auto took = std::chrono::steady_clock::now() - start;
    std::cout << "close during the " << what << " of " << kRuns << " pages of " << kRows
              << " rows: " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, "
              << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms of CPU\n";
    EXPECT_EQ(qm::RunningThreadCount(), 0);
    EXPECT_LT(spent, std::chrono::seconds(2));
    for (const std::string& id : ids) {
      SCOPED_TRACE(id);
      // StoredTopics reads every entry back from its file, failing on any it cannot read.
      const std::vector<TResourceTopic> stored = StoredTopics(id);
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].Key, "kept");
      size_t files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(ResourceFolder(id) + "LocalTopics3/"))
        files += entry.path().filename() != "index.xml";
      EXPECT_EQ(files, 1u);
    }
  }
};

// The events a run delivers, by kind of run.
struct TEventRow {
  const char* name;
  std::vector<int> pages;  // topics per served page; -1: not served
  bool loginRequired;
  bool readyItems;
  Events expected;
};

class SynchronizationEvents : public Synchronization, public ::testing::WithParamInterface<TEventRow> {};

TEST_P(SynchronizationEvents, ArriveInOrderInTheMainThread) {
  const TEventRow& row = GetParam();
  TRunLog log;
  std::vector<std::string> replayed;
  qm::SetLoginReplay([&](const std::string& file) {
    replayed.push_back(file);
    log.Events.push_back("L");
    return true;
  });
  const std::string id = ServeForum(row.pages, row.loginRequired);
  TResourceSynchronization* run =
      row.readyItems
          ? new TResourceSynchronization(id, qm::ResourcesFolderPath(), ItemsOf(ForumPage(PageTopics(1, 3))),
                                         FinishedTo(log), PageDoneTo(log), ProgressTo(log))
          : NewRun(id, log);
  RunToEnd(run);
  EXPECT_EQ(log.Events, row.expected);
  EXPECT_TRUE(log.AllInMainThread);
  for (const auto& file : replayed) EXPECT_EQ(file, ResourceFolder(id) + "authorization.data");
  EXPECT_TRUE(!row.readyItems || forum_.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SynchronizationEvents,
    ::testing::Values(
        TEventRow{"FirstDownloadFails", {-1}, false, false, {"P5", "P0", "P4:0", "P4:100", "P6", "F2:0:0"}},
        TEventRow{"ThreePages",
                  {4, 2, 2},
                  false,
                  false,
                  {"P5", "P0", "P4:0", "P4:100", "D1:4:0", "P0", "P4:0", "P4:100", "D1:6:0", "P0", "P4:0",
                   "P4:100", "P6", "F1:8:0"}},
        TEventRow{"ReadyItems", {}, true, true, {"P5", "P4:0", "P4:100", "P6", "F1:3:0"}},
        TEventRow{"LoginRequired",
                  {3, 1},
                  true,
                  false,
                  {"P5", "P1", "L", "P0", "P4:0", "P4:100", "D1:3:0", "P1", "L", "P0", "P4:0", "P4:100", "P6",
                   "F1:4:0"}}),
    [](const ::testing::TestParamInfo<TEventRow>& info) { return std::string(info.param.name); });

TEST_F(Synchronization, RunWithoutEventsStillStoresItsTopics) {
  const std::string id = ServeForum({3});
  RunToEnd(new TResourceSynchronization(id, qm::ResourcesFolderPath(), nullptr, nullptr, nullptr,
                                        TProxyServerInfo{}));
  EXPECT_EQ(Titles(StoredTopics(id)), (std::vector<std::string>{"Topic 1.1", "Topic 1.2", "Topic 1.3"}));
}

TEST_F(Synchronization, FirstPageCarriesTheNewestTime) {
  const std::string id = ServeForum({4, 2, 2});
  TRunLog log;
  RunToEnd(NewRun(id, log));
  const auto topics = StoredTopics(id);
  ASSERT_EQ(topics.size(), 8u);
  // The clock gave 1, 2 and 3 after pages 1, 2 and 3; stamps go in reverse.
  for (const auto& t : topics) {
    const int page = t.DocumentItem.InfoFieldStrings[0].Text[6] - '0';
    EXPECT_EQ(t.LatestActualization, 4.0 - page) << t.Key;
    EXPECT_EQ(t.TopicFlags, TopicFlagNew);
    EXPECT_EQ(t.FullTopicURL,
              forum_.Url("/viewtopic.php?t=" + std::to_string(100 * page + t.Key[11] - '0') + "&sid=s1"));
  }
}

TEST_F(Synchronization, FlagsAndCountsFollowTheChangeableField) {
  forum_.SetPage(
      kPages[0],
      ForumPage(
          {{1, "Alpha", "ann", 1}, {2, "Beta", "ben", 2}, {3, "Gamma", "cid", 3}, {4, "Delta", "dot", 4}}));
  const std::string id = MakeResource(forum_.Url(kPages[0]));
  TRunLog first;
  RunToEnd(NewRun(id, first));
  ASSERT_EQ(first.Final.NewTopics, 4);
  {
    TTopicsInputOutput store(ResourceFolder(id));
    for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key))
      if (key.find("Beta") == std::string::npos) store.SetTopicFlags(key, TopicFlagRead);
  }
  forum_.SetPage(kPages[0], ForumPage({{9, "Novel", "nia", 0},
                                       {1, "Alpha", "ann", 5},
                                       {2, "Beta", "ben", 6},
                                       {3, "Gamma", "carol", 3},
                                       {4, "Delta", "dot", 4}}));
  TRunLog second;
  RunToEnd(NewRun(id, second));
  EXPECT_EQ(second.Events.back(), "F1:1:1");

  struct TExpected {
    const char* title;
    uint8_t flags;
    const char* author;
    const char* replies;
  };
  const TExpected expected[] = {
      {"Novel", TopicFlagNew, "nia", "0"},      // new, counted
      {"Alpha", TopicFlagChanged, "ann", "5"},  // read, reply count changed: counted
      {"Beta", TopicFlagNew, "ben", "6"},       // still new: the change is not counted
      {"Gamma", TopicFlagRead, "carol", "3"},   // another field: flags kept, fields replaced
      {"Delta", TopicFlagRead, "dot", "4"},
  };
  const auto topics = StoredTopics(id);
  ASSERT_EQ(topics.size(), std::size(expected));
  for (size_t i = 0; i < topics.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    const auto& fields = topics[i].DocumentItem.InfoFieldStrings;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].Text, expected[i].title);
    EXPECT_EQ(topics[i].TopicFlags, expected[i].flags);
    EXPECT_EQ(fields[1], (TDocumentItem::TInfoFieldString{expected[i].author, taught_.AuthorID}));
    EXPECT_EQ(fields[2], (TDocumentItem::TInfoFieldString{expected[i].replies, taught_.RepliesID}));
  }
}

TEST_F(Synchronization, MetTopicsLeadInPageOrderKeepingWhatTheUserDid) {
  forum_.SetPage(
      kPages[0],
      ForumPage({{1, "Xaver", "x", 1}, {2, "Yolanda", "y", 2}, {3, "Zeta", "z", 3}, {4, "Walter", "w", 4}}));
  const std::string id = MakeResource(forum_.Url(kPages[0]));
  TRunLog first;
  RunToEnd(NewRun(id, first));
  {
    TTopicsInputOutput store(ResourceFolder(id));
    for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
      TResourceTopic topic;
      ASSERT_TRUE(store.ReadTopic(key, topic));
      if (key.find("Zeta") == std::string::npos && key.find("Xaver") == std::string::npos) continue;
      topic.LastVisitedURL = topic.FullTopicURL + "&start=20";
      topic.FavoriteTopic = true;
      store.RewriteTopic(topic);
    }
  }
  // Zeta comes up from further down; Xaver comes back with its title in
  // capitals, a key that differs from the stored one only in case.
  forum_.SetPage(kPages[0], ForumPage({{9, "Novel", "n", 0}, {3, "Zeta", "z", 3}, {1, "XAVER", "x", 1}}));
  TRunLog second;
  RunToEnd(NewRun(id, second));
  EXPECT_EQ(second.Events.back(), "F1:1:0");

  const auto topics = StoredTopics(id);
  EXPECT_EQ(Titles(topics), (std::vector<std::string>{"Novel", "Zeta", "XAVER", "Yolanda", "Walter"}));
  for (const char* title : {"Zeta", "XAVER"}) {
    SCOPED_TRACE(title);
    const TResourceTopic& t = Find(topics, title);
    EXPECT_EQ(t.LastVisitedURL, t.FullTopicURL + "&start=20");
    EXPECT_TRUE(t.FavoriteTopic);
  }
  EXPECT_EQ(Find(topics, "XAVER").Key, "_#_XAVER_#_1_#_");
  EXPECT_FALSE(Find(topics, "Yolanda").FavoriteTopic);
}

// Where the paging stops, by the pages served and the addresses given.
struct TPagingRow {
  const char* name;
  std::vector<int> items;  // topics of pages 1 to 4; 0: a page without text; -1: not served
  bool page2, page3;       // Page2URL, Page3URL set
  bool unsteppable;        // pages 2 and 3 differ in a value without digits
  size_t requests;         // pages asked for
  int status;
  size_t messages;
};

class SynchronizationPaging : public Synchronization, public ::testing::WithParamInterface<TPagingRow> {};

TEST_P(SynchronizationPaging, StopsWhereItShould) {
  const TPagingRow& row = GetParam();
  std::vector<std::string> targets(std::begin(kPages), std::end(kPages));
  if (row.unsteppable) {
    targets[1] += "&mode=a";
    targets[2] += "&mode=b";
  }
  for (size_t k = 0; k < row.items.size(); ++k) {
    if (row.items[k] == 0) forum_.SetPage(targets[k], qmtest::PageWithoutText());
    if (row.items[k] > 0)
      forum_.SetPage(targets[k], ForumPage(PageTopics(static_cast<int>(k) + 1, row.items[k])));
  }
  const std::string id = MakeResource(forum_.Url(targets[0]), row.page2 ? forum_.Url(targets[1]) : "",
                                      row.page3 ? forum_.Url(targets[2]) : "");
  std::vector<std::string> messages;
  qm::SetSynchronizationMessage([&](const std::string& text) { messages.push_back(text); });
  TRunLog log;
  RunToEnd(NewRun(id, log));
  EXPECT_EQ(forum_.Requests(), std::vector<std::string>(targets.begin(), targets.begin() + row.requests));
  EXPECT_EQ(log.Final.Status, row.status);
  EXPECT_EQ(messages, std::vector<std::string>(row.messages, "Error incrementing URL."));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SynchronizationPaging,
    ::testing::Values(TPagingRow{"LimitIsTwiceTheFirstPagesItems", {3, 3, 3, 3}, true, true, false, 2, 1, 0},
                      TPagingRow{"EmptyPage2URLEndsAfterPageOne", {3, 3}, false, false, false, 1, 1, 0},
                      TPagingRow{"PageWithoutTopicsEnds", {3, 0, 3, 3}, true, true, false, 2, 1, 0},
                      TPagingRow{"EmptyPage3URLEndsAfterPageTwo", {4, 1, 1, 1}, true, false, false, 2, 1, 0},
                      TPagingRow{"PageFourFromPagesTwoAndThree", {4, 2, 1, 1}, true, true, false, 4, 1, 0},
                      TPagingRow{"FailedComputationIsShownOnce", {4, 1, 1, 1}, true, true, true, 3, 1, 1},
                      TPagingRow{"MissingComputedPageEndsTheRun", {4, 1, 1, -1}, true, true, false, 4, 1, 0}),
    [](const ::testing::TestParamInfo<TPagingRow>& info) { return std::string(info.param.name); });

// A page that answers with an error status: the first one fails the run, a
// later one ends it like a page without topics, keeping the earlier pages'.
struct TErrorPageRow {
  const char* name;
  size_t page;  // 0 for the first
  int status;
  int runStatus;
  size_t storedTopics;  // pages 1 to 4 hold 4, 2, 1 and 1 topics
};

void PrintTo(const TErrorPageRow& row, std::ostream* os) { *os << row.name; }

class SynchronizationErrorPages : public Synchronization,
                                  public ::testing::WithParamInterface<TErrorPageRow> {
 protected:
  // Stands in for the browser engine's fetch, which the sync layer cannot hold.
  static qm::TDownloadResult PlainFetch(const std::string& url, const std::string& path,
                                        const TProxyServerInfo& proxy, qm::TDownloadCause* cause) {
    return qm::DownloadDocument(url, path, proxy, false, nullptr, cause);
  }
  void TearDown() override {
    qm::SetAlternativeDownload(nullptr);
    Synchronization::TearDown();
  }
};

TEST_P(SynchronizationErrorPages, OnlyTheFirstPageFailsTheRun) {
  const TErrorPageRow& row = GetParam();
  const std::vector<int> items = {4, 2, 1, 1};
  for (size_t k = 0; k < items.size(); ++k)
    forum_.SetPage(kPages[k], ForumPage(PageTopics(static_cast<int>(k) + 1, items[k])));
  forum_.SetErrorStatus(kPages[row.page], row.status);
  qm::SetAlternativeDownload(&PlainFetch);
  for (const bool alternative : {false, true}) {
    SCOPED_TRACE(alternative ? "alternative way" : "plain way");
    const std::string id = MakeResource(forum_.Url(kPages[0]), forum_.Url(kPages[1]), forum_.Url(kPages[2]));
    {
      qm::TResourceProperties properties(ResourceFolder(id) + "Properties.xml");
      ASSERT_TRUE(qm::SetGeneralValue(properties, "AlternativeHTMLGettingMethod", alternative ? "1" : "0"));
    }
    const size_t before = forum_.Requests().size();
    TRunLog log;
    RunToEnd(NewRun(id, log));
    EXPECT_EQ(forum_.Requests().size() - before, row.page + 1);
    EXPECT_EQ(log.Final.Status, row.runStatus);
    // A failed run says which status failed it; a run the status only ended
    // names none.
    const bool failed = row.runStatus == SyncStatusFailed;
    EXPECT_EQ(log.Final.DownloadCause.Failure,
              failed ? qm::TDownloadFailure::ErrorStatus : qm::TDownloadFailure::None);
    EXPECT_EQ(log.Final.DownloadCause.Status, failed ? row.status : 0);
    EXPECT_EQ(log.Final.NewTopics, static_cast<int>(row.storedTopics));
    std::vector<std::string> expected;
    for (size_t k = 0; k < row.page; ++k)
      for (const TForumTopic& t : PageTopics(static_cast<int>(k) + 1, items[k])) expected.push_back(t.Title);
    EXPECT_EQ(Titles(StoredTopics(id)), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, SynchronizationErrorPages,
                         ::testing::Values(TErrorPageRow{"FirstPageNotFound", 0, 404, 2, 0},
                                           TErrorPageRow{"FirstPageServerError", 0, 500, 2, 0},
                                           TErrorPageRow{"SecondPageNotFound", 1, 404, 1, 4},
                                           TErrorPageRow{"ThirdPageServerError", 2, 500, 1, 6},
                                           TErrorPageRow{"ComputedPageServerError", 3, 503, 1, 7}),
                         [](const ::testing::TestParamInfo<TErrorPageRow>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Synchronization, UnchangedLastTopicEndsThePaging) {
  const std::string id = ServeForum({3, 3});
  TRunLog first;
  RunToEnd(NewRun(id, first));
  ASSERT_EQ(forum_.Requests().size(), 2u);
  std::vector<TForumTopic> page = PageTopics(1, 3);
  page.insert(page.begin(), TForumTopic{150, "Fresh", "f", 0});
  forum_.SetPage(kPages[0], ForumPage(page));
  TRunLog second;
  RunToEnd(NewRun(id, second));
  EXPECT_EQ(forum_.Requests().size(), 3u);
  EXPECT_EQ(second.Events.back(), "F1:1:0");
}

TEST_F(Synchronization, UnreadableStructureFailsAnOnlineRunButNotReadyItems) {
  const std::string id = ServeForum({3});
  const std::string structure = ResourceFolder(id) + "Resource.sstr2";
  qmtest::WriteFileBytes(structure, qmtest::ReadFileBytes(structure).substr(0, 10));
  const auto items = ItemsOf(ForumPage(PageTopics(1, 3)));
  TRunLog online;
  RunToEnd(NewRun(id, online));
  EXPECT_EQ(online.Events.back(), "F2:0:0");
  EXPECT_TRUE(forum_.Requests().empty());
  EXPECT_TRUE(StoredTopics(id).empty());

  TRunLog ready;
  RunToEnd(new TResourceSynchronization(id, qm::ResourcesFolderPath(), items, FinishedTo(ready), nullptr,
                                        nullptr));
  EXPECT_EQ(ready.Events, Events{"F1:3:0"});
  EXPECT_EQ(StoredTopics(id).size(), 3u);
}

// The store changed by someone else between the second page and its
// time-stamping, which gives the first page's topics a new time: a topic
// removed is passed over; a topic file damaged fails the run. Either way the
// store is closed by the end, so the finished event can read it.
struct TStoreChangeRow {
  const char* name;
  bool removeTopic;  // else damage its file
  Events expected;
  int storedAtEnd, readableAtEnd;
};

class SynchronizationStoreChange : public Synchronization,
                                   public ::testing::WithParamInterface<TStoreChangeRow> {};

TEST_P(SynchronizationStoreChange, RunEndsWithTheStoreClosed) {
  const TStoreChangeRow& row = GetParam();
  const std::string id = ServeForum({3, 3});
  TRunLog log;
  bool changed = false;
  int stampings = 0;
  int storedAtEnd = -1, readableAtEnd = -1;
  auto progress = ProgressTo(log);
  auto finished = FinishedTo(log);
  auto* run = new TResourceSynchronization(
      id, qm::ResourcesFolderPath(),
      [&](TSynchronizationInfo info) {
        TTopicsInputOutput store(ResourceFolder(id));
        storedAtEnd = store.Count();
        readableAtEnd = 0;
        for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey;
             key = store.NextKey(key)) {
          TResourceTopic topic;
          if (store.ReadTopic(key, topic)) ++readableAtEnd;
        }
        finished(info);
      },
      nullptr,
      [&](TAdvSynchronizationProgress p) {
        progress(p);
        if (p.Stage != SyncStageTimeStamp || p.Value != 0 || ++stampings < 2 || changed) return;
        changed = true;
        TTopicsInputOutput store(ResourceFolder(id));
        if (row.removeTopic) {
          store.DeleteTopic(store.FirstKey());
          return;
        }
        int position;
        std::string file;
        store.FileNameOfKey(store.FirstKey(), position, file);
        qmtest::WriteFileBytes(store.StoreFolder() + file, "<TopicInfo><Broken");
      },
      TProxyServerInfo{});
  RunToEnd(run);
  EXPECT_EQ(log.Events, row.expected);
  EXPECT_EQ(storedAtEnd, row.storedAtEnd);
  EXPECT_EQ(readableAtEnd, row.readableAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SynchronizationStoreChange,
    ::testing::Values(
        TStoreChangeRow{"TopicRemoved",
                        true,
                        {"P5", "P0", "P4:0", "P4:100", "P0", "P4:0", "P4:100", "P6", "F1:6:0"},
                        5,
                        5},
        TStoreChangeRow{
            "TopicFileDamaged", false, {"P5", "P0", "P4:0", "P4:100", "P0", "P4:0", "P6", "F2:6:0"}, 6, 5}),
    [](const ::testing::TestParamInfo<TStoreChangeRow>& info) { return std::string(info.param.name); });

// A run whose page or topics cannot be written says so, not that the
// resource was out of reach; the topics stored before stay as they were.
TEST_F(Synchronization, AFullDiskIsNotAnUnreachableResource) {
  const std::string id = ServeForum({3});
  TRunLog first;
  RunToEnd(NewRun(id, first));
  ASSERT_EQ(first.Events.back(), "F1:3:0");
  const std::vector<std::string> before = Titles(StoredTopics(id));
  forum_.SetPage(kPages[0], ForumPage(PageTopics(5, 3)));
  const std::vector<TDocumentItem> fresh = ItemsOf(ForumPage(PageTopics(5, 3)));
  struct Row {
    const char* what;  // what cannot be written first
    bool readyItems;
  };
  for (const Row& row : {Row{"the downloaded page", false}, Row{"the topics", true}}) {
    SCOPED_TRACE(row.what);
    TRunLog log;
    TResourceSynchronization* run = row.readyItems
                                        ? new TResourceSynchronization(id, qm::ResourcesFolderPath(), fresh,
                                                                       FinishedTo(log), nullptr, nullptr)
                                        : NewRun(id, log);
    {
      qmtest::TNoRoomForFiles full;
      ASSERT_TRUE(full.Full());
      RunToEnd(run);
    }
    ASSERT_TRUE(log.Ended);
    EXPECT_EQ(int{log.Final.Status}, int{SyncStatusNotWritten});
    EXPECT_EQ(Titles(StoredTopics(id)), before);
  }
}

// Keeps anyone from making or removing names in a folder, as a read-only
// folder does for all but the superuser, who these tests may run as.
class TClosedFolder {
 public:
  explicit TClosedFolder(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    if (::geteuid() != 0) {
      closed_ = ::fchmod(fd_, 0500) == 0;
      error_ = EACCES;
      return;
    }
    int flags = 0;
    closed_ = ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
              (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
    error_ = EPERM;
  }
  ~TClosedFolder() {
    int flags = 0;
    if (::geteuid() == 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    ::fchmod(fd_, 0700);
    ::close(fd_);
  }
  TClosedFolder(const TClosedFolder&) = delete;
  TClosedFolder& operator=(const TClosedFolder&) = delete;
  bool Closed() const { return closed_; }
  int Error() const { return error_; }

 private:
  int fd_;
  bool closed_ = false;
  int error_ = 0;
};

// A run that could not write says why: the system's error number of the
// write that failed goes with its result. A named pipe where the page is
// written is no failure: it is replaced like any file that is not plain.
TEST_F(Synchronization, AFailedWriteNamesItsCause) {
  const std::string id = ServeForum({3});
  const std::string page = ResourceFolder(id) + "document.tmp.htm";
  enum { kSizeLimit, kClosedFolder, kNamedPipe };
  // A row this system cannot set up is left out; the rows after it still run.
  std::string skipped;
  for (const int cause : {kSizeLimit, kClosedFolder, kNamedPipe}) {
    SCOPED_TRACE(cause);
    std::filesystem::remove(page);
    if (cause == kNamedPipe) {
      ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0);
    }
    TRunLog log;
    TResourceSynchronization* run = NewRun(id, log);
    int expected = 0;
    {
      std::optional<qmtest::TNoRoomForFiles> full;
      std::optional<TClosedFolder> closed;
      if (cause == kSizeLimit) {
        ASSERT_TRUE(full.emplace().Full());
        expected = EFBIG;
      }
      if (cause == kClosedFolder) {
        if (!closed.emplace(ResourceFolder(id)).Closed()) {
          delete run;
          skipped += "no folder can be closed here; ";
          continue;
        }
        expected = closed->Error();
      }
      RunToEnd(run);
    }
    ASSERT_TRUE(log.Ended);
    EXPECT_EQ(int{log.Final.Status}, int{expected ? SyncStatusNotWritten : SyncStatusDone});
    EXPECT_EQ(log.Final.WriteError, expected);
    if (cause == kNamedPipe) {
      EXPECT_TRUE(std::filesystem::is_regular_file(page));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(Synchronization, RemovedResourceIsNotBroughtBack) {
  const std::string id = ServeForum({3});
  TRunLog log;
  TResourceSynchronization* run = NewRun(id, log);
  std::filesystem::remove_all(ResourceFolder(id));
  RunToEnd(run);
  EXPECT_EQ(log.Events, (Events{"P5", "P6", "F2:0:0"}));
  EXPECT_FALSE(std::filesystem::exists(ResourceFolder(id)));
  EXPECT_TRUE(forum_.Requests().empty());
}

TEST_F(Synchronization, ShutdownEndsARunStalledOnASilentServer) {
  forum_.SetStalled(kPages[0]);
  const std::string id = MakeResource(forum_.Url(kPages[0]));
  TRunLog log;
  TResourceSynchronization* run = NewRun(id, log);
  run->Resume();
  while (forum_.Requests().empty()) QCoreApplication::processEvents();
  const auto start = std::chrono::steady_clock::now();
  qm::ShutdownThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  const Events atShutdown = log.Events;
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(log.Events, atShutdown);
  EXPECT_FALSE(log.Ended);
}

// A close while large pages are stored waits for one share of each page, not
// for the pages: it comes once every run has put some of its topics on the
// disk (one run may have stored its whole page before another starts), and
// each store then holds at least what it had, every entry of which reads
// back from its file. A run caught with no more than half its page stored
// ends with part of it, and the slowest run is such a run.
TEST_F(Synchronization, CloseDuringTheStoringOfLargePagesLeavesEachStorePartAndWhole) {
  constexpr int kRuns = 5;
  constexpr size_t kRows = 100000;
  const std::vector<TDocumentItem> items = ManyTopics(static_cast<int>(kRows));
  std::vector<std::string> ids;
  for (int r = 0; r < kRuns; ++r) ids.push_back(MakeResource(forum_.Url(kPages[0])));
  for (const std::string& id : ids)
    (new TResourceSynchronization(id, qm::ResourcesFolderPath(), items, nullptr, nullptr, nullptr))->Resume();
  std::vector<size_t> onDisk(ids.size());
  const auto allSaved = [&] {
    for (size_t r = 0; r < ids.size(); ++r)
      onDisk[r] = qmtest::TopicsNamedByStoredIndex(ResourceFolder(ids[r]));
    return std::find(onDisk.begin(), onDisk.end(), 0u) == onDisk.end();
  };
  while (!allSaved() && qm::RunningThreadCount() > 0)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(allSaved());
  const auto start = std::chrono::steady_clock::now();
  qm::ShutdownThreads();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::cout << "close during the storing of " << kRuns << " pages of " << kRows << " rows: " << ms << " ms\n";
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  EXPECT_LE(*std::min_element(onDisk.begin(), onDisk.end()), kRows / 2);
  for (size_t r = 0; r < ids.size(); ++r) {
    SCOPED_TRACE(ids[r] + " had " + std::to_string(onDisk[r]) + " topics on the disk at the close");
    // StoredTopics reads every entry back from its file, failing on any it cannot read.
    const std::vector<TResourceTopic> stored = StoredTopics(ids[r]);
    EXPECT_GE(stored.size(), onDisk[r]);
    EXPECT_LE(stored.size(), kRows);
    if (onDisk[r] <= kRows / 2) {
      EXPECT_LT(stored.size(), kRows);
    }
    for (size_t i = 0; i < stored.size(); ++i)
      ASSERT_EQ(stored[i].Key, "_#_Topic " + std::to_string(i) + "_#_" + std::to_string(i) + "_#_");
  }
}

// The program's end during the parse or the recognition of large pages
// cuts it where it stands (it used to wait for every page's parse and
// recognition, seconds each): the close comes once every run has come to
// that stage, and each store then holds what it held before, nothing of
// the page, every entry read back from its file.
TEST_F(Synchronization, TheProgramsEndCutsTheRecognitionOfLargePages) {
  EndDuringLargePages(SyncStageExtract, "recognition");
}

// The close comes as the last run begins its parse: the others are in
// theirs or further.
TEST_F(Synchronization, TheProgramsEndCutsTheParseOfLargePages) {
  EndDuringLargePages(SyncStageParse, "parse");
}

std::atomic<int> g_flushSteps{0};
std::atomic<int> g_flushStepsAtTheEnd{0};
constexpr int kEndAtFlushStep = 2100;

// The program's end decided from inside the flushing of the page's second
// share, as a close on a busy disk comes.
void EndAtFlushStep() {
  if (++g_flushSteps != kEndAtFlushStep) return;
  g_flushStepsAtTheEnd = g_flushSteps.load();
  qm::TerminateThreads();
}

// The end waits for the flushes under way, not for the share: the page's
// second share (2,000 files) is left as a kill would leave it, the store
// holding its first whole share, and the files not flushed yet never are.
TEST_F(Synchronization, TheProgramsEndCutsTheShareUnderWayWhereItStands) {
  const std::string id = MakeResource(forum_.Url(kPages[0]));
  g_flushSteps = 0;
  qm::SetBatchCommitStepHookForTesting(&EndAtFlushStep);
  RunToEnd(new TResourceSynchronization(id, qm::ResourcesFolderPath(), ManyTopics(5000), nullptr, nullptr,
                                        nullptr));
  qm::SetBatchCommitStepHookForTesting(nullptr);
  ASSERT_EQ(g_flushStepsAtTheEnd.load(), kEndAtFlushStep) << "the end came before the second share";
  // At most one flush per flushing thread was under way.
  EXPECT_LE(g_flushSteps.load() - kEndAtFlushStep, 40);
  // StoredTopics reads every entry back from its file, failing on any it cannot read.
  const std::vector<TResourceTopic> stored = StoredTopics(id);
  ASSERT_EQ(stored.size(), 2000u);
  for (size_t i = 0; i < stored.size(); ++i)
    ASSERT_EQ(stored[i].Key, "_#_Topic " + std::to_string(i) + "_#_" + std::to_string(i) + "_#_");
  // What the cut share wrote is swept when the store is opened next.
  TTopicsInputOutput{ResourceFolder(id)};
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ResourceFolder(id) + "LocalTopics3/"))
    files += entry.path().filename() != "index.xml";
  EXPECT_EQ(files, 2000u);
}

// Each report waits for the main thread, which many runs share: the steps
// of a stage come at a rate a progress bar can show, its start and end
// always.
TEST_F(Synchronization, ProgressStepsComeAtARateAWindowCanShow) {
  const std::string id = MakeResource(forum_.Url(kPages[0]));
  const std::vector<TDocumentItem> items = ManyTopics(20000);
  std::vector<int32_t> steps;
  std::chrono::steady_clock::time_point first, last;
  auto* run = new TResourceSynchronization(id, qm::ResourcesFolderPath(), items, nullptr, nullptr,
                                           [&](TAdvSynchronizationProgress p) {
                                             if (p.Stage != SyncStageTimeStamp) return;
                                             last = std::chrono::steady_clock::now();
                                             if (steps.empty()) first = last;
                                             steps.push_back(p.Value);
                                           });
  RunToEnd(run);
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps.front(), 0);
  EXPECT_EQ(steps.back(), 100);
  // Between a start and an end at most one step per 40 ms, one more for the
  // first report's way to the main thread.
  const auto between = std::count_if(steps.begin(), steps.end(), [](int32_t v) { return v > 0 && v < 100; });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(last - first).count();
  EXPECT_LE(between, ms / 40 + 1) << ms << " ms";
}

// A download killed midway leaves its temporary file in the resource's
// folder; the next run of that resource removes it, and nothing else.
TEST_F(Synchronization, NextRunRemovesWhatAKilledDownloadLeft) {
  const std::string id = ServeForum({3});
  const std::string folder = ResourceFolder(id);
  const char* stale[] = {"document.tmp.htm.tmp.a1B2c3", "document.tmp.htm.tmp.XXXXXX"};
  const char* kept[] = {"notes.htm.tmp.a1B2c3", "document.tmp.htm.tmp.abc", "Xdocument.tmp.htm.tmp.a1B2c3"};
  for (const char* name : stale) qmtest::WriteFileBytes(folder + name, "cut short");
  for (const char* name : kept) qmtest::WriteFileBytes(folder + name, "someone else's");
  TRunLog log;
  RunToEnd(NewRun(id, log));
  EXPECT_EQ(log.Final.Status, SyncStatusDone);
  for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(folder + name)) << name;
}

}  // namespace
