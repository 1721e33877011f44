/*
 * Tests the search for other subforums of a resource. TSubforumProbeOrder picks numbers around the
 * original's short number, and BuildProbeURL puts each into the address. IsWellFilledItemList and
 * FindIdentifyingNames judge whether a probed page lists items as the original does. The fixture
 * serves pages from a local forum server and starts TLookForOtherSubforums on a resource made from
 * a list address. It then pumps Qt events in the main thread until the search and every worker
 * thread have ended. Callbacks write into a SearchLog, which also records whether each one ran in
 * the main thread.
 */
#include "sync/look_for_other_subforums.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "forum_fixture.h"
#include "platform/main_thread.h"
#include "platform/thread.h"
#include "store/folders.h"
#include "sync/get_document_from_url.h"
#include "sync/numeric_url_part.h"

namespace {

using qmtest::ForumPage;
using qmtest::PageTopics;

// Numbers go up one, then down one, widening each time. Once the downward side would pass below 1,
// only upward numbers follow: for 3 that is 4, 2, 5, 1, then 6, 7, 8.
TEST(SubforumProbeOrder, AlternatesAroundTheOriginalAndNeverGoesBelowOne) {
  struct Case {
    int original;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {3, {4, 2, 5, 1, 6, 7, 8}},
      {1, {2, 3, 4, 5}},
      {7, {8, 6, 9, 5, 10, 4, 11, 3, 12, 2, 13, 1, 14, 15}},
  };
  for (const Case& c : cases) {
    TSubforumProbeOrder order(c.original);
    std::vector<int> got;
    for (size_t i = 0; i < c.numbers.size(); ++i) got.push_back(order.Next());
    EXPECT_EQ(got, c.numbers) << "original " << c.original;
  }
  TSubforumProbeOrder order(3);
  std::vector<bool> sides;
  for (int i = 0; i < 5; ++i) {
    order.Next();
    // LastWentUp tells which side the last number came from, alternating from up while both sides
    // remain.
    sides.push_back(order.LastWentUp());
  }
  EXPECT_EQ(sides, (std::vector<bool>{true, false, true, false, true}));
}

// Leading zeros give way to the plain number, as 007 becomes 8. A piece with no value, such as
// flat, is dropped, while other pieces, even a six-digit one, stay as they were.
TEST(SubforumProbeOrder, ProbeAddressReplacesOnlyTheNumberAndDropsPiecesWithoutValue) {
  struct Case {
    std::string base;
    int number;
    std::string probe;
  };
  const Case cases[] = {
      {"http://x/list.php?f=007", 8, "http://x/list.php?f=8"},
      {"http://x/list.php?s=ab&f=3&flat", 1, "http://x/list.php?s=ab&f=1"},
      {"http://x/list.php?t=123456&f=2", 3, "http://x/list.php?t=123456&f=3"},
  };
  for (const Case& c : cases) {
    URLPartsVector parts;
    SplitURLIntoParts(c.base, parts);
    // Each base holds one short numeric piece, so an index is found before the address is rebuilt
    // with the new number.
    const int k = FindNumericURLPartIndex(c.base);
    ASSERT_GE(k, 1) << c.base;
    EXPECT_EQ(BuildProbeURL(parts, static_cast<size_t>(k), c.number), c.probe);
  }
}

// Builds a list item with the given link and one info field per text, every field of kind ID.
TDocumentItem Item(const std::string& url, const std::vector<std::string>& texts) {
  TDocumentItem item;
  item.URL = url;
  for (const std::string& t : texts) item.InfoFieldStrings.push_back({t, "ID"});
  return item;
}

// Every position an item has is counted when at least 90 per cent of items fill it. The list is
// well filled only when every position counts: 19 items with 2 empty authors fill that position 17
// times, under 90 per cent, so count is 2 and the result false.
TEST(IsWellFilledItemList, CountsPositionsFilledInNinetyPerCentOfTheItems) {
  struct Case {
    int items;
    int emptyAuthors;
    bool wellFilled;
    int count;
  };
  // 17 of 19 is 89 per cent; 9 of 10 is 90.
  const Case cases[] = {{19, 2, false, 2}, {10, 1, true, 3}, {10, 0, true, 3}, {1, 1, false, 2}};
  for (const Case& c : cases) {
    std::vector<TDocumentItem> items;
    for (int i = 0; i < c.items; ++i)
      items.push_back(Item("t?i=" + std::to_string(i), {"title", i < c.emptyAuthors ? "" : "author", "4"}));
    int count = -1;
    EXPECT_EQ(IsWellFilledItemList(items, kWellFilledThreshold, count), c.wellFilled) << c.items;
    EXPECT_EQ(count, c.count) << c.items;
  }
  // A shorter item counts as empty at the positions it lacks.
  std::vector<TDocumentItem> ragged = {Item("a", {"x", "y"}), Item("b", {"x"})};
  int count = -1;
  EXPECT_FALSE(IsWellFilledItemList(ragged, kWellFilledThreshold, count));
  EXPECT_EQ(count, 1);
  // An empty list is never well filled, and count is still written, as 0.
  EXPECT_FALSE(IsWellFilledItemList({}, kWellFilledThreshold, count));
  EXPECT_EQ(count, 0);
}

TEST(FindIdentifyingNames, TakesNamesWhoseValuesDifferIgnoringCaseInEveryLink) {
  EXPECT_EQ(
      FindIdentifyingNames({Item("viewtopic.php?t=1&sid=s", {"a"}), Item("viewtopic.php?T=2&sid=s", {"b"})}),
      std::vector<std::string>{"t"});
  // Values equal but for their case single nothing out; a name missing from
  // one link does not count.
  EXPECT_TRUE(FindIdentifyingNames({Item("v.php?t=ab", {"a"}), Item("v.php?t=AB", {"b"})}).empty());
  EXPECT_TRUE(FindIdentifyingNames({Item("v.php?t=1", {"a"}), Item("v.php?u=2", {"b"})}).empty());
  // A number in the path rather than in a named parameter yields no name.
  EXPECT_TRUE(FindIdentifyingNames({Item("topic-1.html", {"a"}), Item("topic-2.html", {"b"})}).empty());
  // Both helpers compare case-folded text: abc is below ABD, and ABC is not below abc because the
  // two are equal once folded.
  EXPECT_TRUE(AnsiStringLessIgnoringCase("abc", "ABD"));
  EXPECT_FALSE(AnsiStringLessIgnoringCase("ABC", "abc"));
  // Only the part's name is compared, ignoring case.
  EXPECT_TRUE(URLPartNameEquals({"SID", "x"}, "sid"));
}

// What a search delivered to the main thread.
struct SearchLog {
  // Accepted probe addresses in the order Found reported them; FoundItems holds each one's item
  // count at the same index.
  std::vector<std::string> Found;
  std::vector<size_t> FoundItems;
  // Every state Report saw; the last one tells how the search ended.
  std::vector<int> States;
  // FoundCount as of the latest report; -1 until a report arrives.
  int FinalCount = -1;
  bool Finished = false;
  // Turns false for good once any callback runs outside the main thread.
  bool AllInMainThread = true;
};

class SubforumSearchTest : public qmtest::SyncFixture {
 protected:
  std::string Url(const std::string& target) { return forum_.Url(target); }

  // The callbacks capture log by reference, so log must outlive the search. take is what Found
  // returns; false refuses the hand-over, and the page then does not count as found.
  TSubforumSearchEvents EventsTo(SearchLog& log, bool take = true) {
    TSubforumSearchEvents events;
    events.Report = [&log](const TLookForOtherSubforums& search) {
      log.AllInMainThread = log.AllInMainThread && qm::IsMainThread();
      log.States.push_back(search.State());
      log.FinalCount = search.FoundCount();
    };
    events.Found = [&log, take](const TLookForOtherSubforums& search) {
      log.AllInMainThread = log.AllInMainThread && qm::IsMainThread();
      log.Found.push_back(search.AcceptedProbeURL());
      log.FoundItems.push_back(search.AcceptedItems().size());
      // The accepted page's file must exist while Found runs.
      EXPECT_TRUE(std::filesystem::exists(search.AcceptedPageFile()));
      return take;
    };
    events.Finished = [&log] { log.Finished = true; };
    return events;
  }

  // Serves the main thread until the search has ended.
  void WaitForEnd() {
    // Events must be pumped here because the search's reports run in the main thread. The
    // 60-second deadline only keeps a hung search from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((SubforumSearchRunning() || qm::RunningThreadCount() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(SubforumSearchRunning()) << "the search did not end";
    // One more pass delivers whatever was posted as the loop ended.
    QCoreApplication::processEvents();
  }

  // The list targets asked for, in order.
  std::vector<std::string> Requests() { return forum_.Requests(); }

  // Server-side targets for the given numbers, in the form Requests returns them.
  static std::vector<std::string> Targets(const std::vector<int>& numbers) {
    std::vector<std::string> targets;
    for (int n : numbers) targets.push_back("/list.php?f=" + std::to_string(n));
    return targets;
  }
};

// Renames the topic links' parameter, so the page keeps its topics but loses the name t.
std::string WithParameter(const std::string& html, const std::string& name) {
  return std::regex_replace(html, std::regex(R"(\?t=)"), "?" + name + "=");
}

TEST_F(SubforumSearchTest, AcceptsPagesRecognisedAsWellAsTheOriginalUntilTwentyMisses) {
  // f=3 is the original; f=4 and f=1 list topics just as it does, so only they are accepted.
  forum_.SetPage("/list.php?f=3", ForumPage(PageTopics(3, 5)));
  forum_.SetPage("/list.php?f=4", ForumPage(PageTopics(4, 6)));
  // One topic only; topics without the identifying parameter.
  forum_.SetPage("/list.php?f=2", ForumPage(PageTopics(2, 1)));
  forum_.SetPage("/list.php?f=5", WithParameter(ForumPage(PageTopics(5, 5)), "topic"));
  forum_.SetPage("/list.php?f=1", ForumPage(PageTopics(1, 3)));
  const std::string id = MakeResource(Url("/list.php?f=3"));

  SearchLog log;
  TLookForOtherSubforums::Start(id, EventsTo(log));
  WaitForEnd();

  EXPECT_EQ(log.Found, (std::vector<std::string>{Url("/list.php?f=4"), Url("/list.php?f=1")}));
  EXPECT_EQ(log.FoundItems, (std::vector<size_t>{6, 3}));
  // f=4, the original, f=2, f=5, f=1, then upwards until twenty misses in a
  // row there (f=5 to f=24).
  std::vector<std::string> expected = Targets({4, 3, 2, 5, 1});
  for (int n = 6; n <= 24; ++n) expected.push_back("/list.php?f=" + std::to_string(n));
  EXPECT_EQ(Requests(), expected);
  ASSERT_FALSE(log.States.empty());
  EXPECT_EQ(log.States.back(), SearchStateComplete);
  EXPECT_EQ(log.FinalCount, 2);
  EXPECT_TRUE(log.Finished);
  EXPECT_TRUE(log.AllInMainThread);
  // The finished event is set as the search ends, and its temporary folder has been removed.
  EXPECT_TRUE(qm::SubforumSearchFinishedEvent().IsSet());
  EXPECT_FALSE(std::filesystem::exists(TempDirectoryPath() + "QLM_subf1"));
}

// 007 is probed as the number 7: first 8, then the original itself, then 6 and 9. Found refuses
// f=8, so it is reported but the final count stays 0.
TEST_F(SubforumSearchTest, LeadingZerosAreProbedAsNumbersAndARefusedHandOverIsAMiss) {
  forum_.SetPage("/list.php?f=007", ForumPage(PageTopics(7, 4)));
  forum_.SetPage("/list.php?f=8", ForumPage(PageTopics(8, 4)));
  const std::string id = MakeResource(Url("/list.php?f=007"));

  SearchLog log;
  TLookForOtherSubforums::Start(id, EventsTo(log, false));
  WaitForEnd();

  const std::vector<std::string> requests = Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 4),
            (std::vector<std::string>{"/list.php?f=8", "/list.php?f=007", "/list.php?f=6", "/list.php?f=9"}));
  EXPECT_EQ(log.Found, std::vector<std::string>{Url("/list.php?f=8")});
  EXPECT_EQ(log.FinalCount, 0);
}

// With &page=1 there are two short numbers, and the search ends before any request. Topic links
// without a query, or an original that cannot be downloaded, end it after the first probe and the
// original.
TEST_F(SubforumSearchTest, EndsAtOnceWithoutOneShortNumberOrIdentifyingParameterOrOriginalPage) {
  struct Case {
    std::string base;
    std::string originalPage;  // "" when the original cannot be downloaded
    std::vector<std::string> requests;
  };
  // Turns every topic link into a path with no query, leaving no parameter that could identify a
  // topic.
  const std::string plain = std::regex_replace(
      ForumPage(PageTopics(3, 5)), std::regex(R"(viewtopic\.php\?t=(\d+)&amp;sid=s1)"), "topic-$1.html");
  const Case cases[] = {
      {"/list.php?f=3&page=1", ForumPage(PageTopics(3, 5)), {}},
      {"/list.php?f=3", plain, Targets({4, 3})},
      {"/list.php?f=3", "", Targets({4, 3})},
  };
  for (const Case& c : cases) {
    // Each case runs its own server, so its request list starts empty.
    qmtest::ForumServer server;
    ASSERT_TRUE(server.Start());
    if (!c.originalPage.empty()) server.SetPage("/list.php?f=3", c.originalPage);
    // A probe that would be accepted, had the search gone on.
    server.SetPage("/list.php?f=2", ForumPage(PageTopics(2, 5)));
    const std::string id = MakeResource(server.Url(c.base));
    SearchLog log;
    TLookForOtherSubforums::Start(id, EventsTo(log));
    WaitForEnd();
    EXPECT_EQ(server.Requests(), c.requests) << c.base;
    EXPECT_TRUE(log.Found.empty());
    ASSERT_FALSE(log.States.empty());
    EXPECT_EQ(log.States.back(), SearchStateComplete);
    EXPECT_TRUE(log.Finished);
  }
}

// The handler is registered while f=4 is held. The search then ends Stopped without another
// request and runs the handler once it no longer counts as running.
TEST_F(SubforumSearchTest, AStopDuringAHeldDownloadEndsStoppedAndRunsTheEndHandler) {
  forum_.SetPage("/list.php?f=3", ForumPage(PageTopics(3, 5)));
  forum_.SetStalled("/list.php?f=4");
  const std::string id = MakeResource(Url("/list.php?f=3"));

  SearchLog log;
  TLookForOtherSubforums::Start(id, EventsTo(log));
  EXPECT_FALSE(qm::SubforumSearchFinishedEvent().IsSet());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Requests().empty() && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
  ASSERT_EQ(Requests(), Targets({4}));

  bool handlerRan = false;
  bool runningInHandler = true;
  ASSERT_TRUE(RunAfterCurrentSubforumSearch([&] {
    handlerRan = true;
    runningInHandler = SubforumSearchRunning();
  }));
  WaitForEnd();
  EXPECT_TRUE(handlerRan);
  EXPECT_FALSE(runningInHandler);
  ASSERT_FALSE(log.States.empty());
  EXPECT_EQ(log.States.back(), SearchStateStopped);
  EXPECT_EQ(Requests(), Targets({4}));
  EXPECT_TRUE(qm::SubforumSearchFinishedEvent().IsSet());
  // With no search running, registering a handler is refused.
  EXPECT_FALSE(RunAfterCurrentSubforumSearch([] {}));
}

// The stalled f=4 runs out of time and counts as a miss. The search then fetches the original and
// goes on to accept f=2.
TEST_F(SubforumSearchTest, AProbeThatTimesOutIsAMissAndTheSearchGoesOn) {
  forum_.SetPage("/list.php?f=3", ForumPage(PageTopics(3, 5)));
  forum_.SetPage("/list.php?f=2", ForumPage(PageTopics(2, 5)));
  forum_.SetStalled("/list.php?f=4");
  const std::string id = MakeResource(Url("/list.php?f=3"));
  // Only the stalled probe, the search's first download, runs under short
  // limits: the search reports its analysis in the main thread and waits for
  // it before it downloads again, so the pages that answer keep the usual
  // limits however loaded the machine is.
  qm::SetDownloadTimeLimitsForTesting(2, 1);
  SearchLog log;
  TSubforumSearchEvents events = EventsTo(log);
  // Wraps the logging Report: at the first Analysing state the usual limits return, before any
  // further download starts.
  events.Report = [report = events.Report](const TLookForOtherSubforums& search) {
    if (search.State() == SearchStateAnalysing)
      qm::SetDownloadTimeLimitsForTesting(qm::kDownloadConnectSeconds, qm::kDownloadStallSeconds);
    report(search);
  };
  TLookForOtherSubforums::Start(id, events);
  WaitForEnd();
  // Restores the limits even if Analysing was never reached, so later tests run with the usual
  // ones.
  qm::SetDownloadTimeLimitsForTesting(qm::kDownloadConnectSeconds, qm::kDownloadStallSeconds);
  EXPECT_EQ(log.Found, std::vector<std::string>{Url("/list.php?f=2")});
  const std::vector<std::string> requests = Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 3), Targets({4, 3, 2}));
  EXPECT_EQ(log.States.back(), SearchStateComplete);
}

// A pending candidate keeps the search running past 300 ms. ShutdownThreads must still end it and
// every thread, setting the finished event without calling Finished.
TEST_F(SubforumSearchTest, ProgramEndDoesNotWaitForCandidatesWhoseEndCanNoLongerRun) {
  // A candidate whose synchronisation would report its end in the main thread.
  qm::PendingCandidates().Add("SIMRES5");
  const std::string id = MakeResource(Url("/list.php?f=3&page=1"));
  SearchLog log;
  TLookForOtherSubforums::Start(id, EventsTo(log));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QCoreApplication::processEvents();
  EXPECT_TRUE(SubforumSearchRunning());

  qm::ShutdownThreads();
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  EXPECT_FALSE(SubforumSearchRunning());
  EXPECT_TRUE(qm::SubforumSearchFinishedEvent().IsSet());
  EXPECT_FALSE(log.Finished);
  // Leaves no candidate behind for later tests.
  qm::PendingCandidates().Clear();
}

}  // namespace
