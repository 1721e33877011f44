// The Latest Topics list's contents and threads against real topic stores,
// real threads and a page that keeps its list in memory.
#include "sync/latest_topics_list.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "store/resource_revisions.h"
#include "store/topics_input_output.h"
#include "tests/common/latest_topics_read_gate.h"
#include "tests/common/test_support.h"
#include "tests/store/topic_store_fixture.h"

namespace {

// A fixed "now" that SetUp's clock returns, so topic ages come out exact whenever the test runs.
constexpr TDateTime kNow = 46000.5;
// One minute in the day units TDateTime counts in: 1/1440, about 0.000694.
constexpr double kMinute = 1.0 / (24 * 60);

// A new topic actualised `minutesAgo` before kNow; Topic("a", 30) gives 46000.5 − 30/1440 ≈
// 46000.479. A negative age stores 0, which the period table treats as never actualised.
TResourceTopic Topic(const std::string& key, double minutesAgo) {
  TResourceTopic t = topicstoretest::MakeTopic(key, TopicFlagNew);
  t.LatestActualization = minutesAgo < 0 ? 0 : kNow - minutesAgo * kMinute;
  return t;
}

std::string ResourceFolder(const std::string& id) { return qm::ResourcesFolderPath() + id + "/"; }

// Replaces the store as the program removes a resource: holding it, so that
// no list thread opens it halfway.
void WriteStore(const std::string& id, const std::vector<TResourceTopic>& topics) {
  const TTopicStoreHold hold(ResourceFolder(id));
  std::filesystem::remove_all(ResourceFolder(id));
  std::filesystem::create_directories(ResourceFolder(id));
  // Topics go in the vector's order; the fill tests rely on that as the store order that breaks
  // ties of equal time.
  TTopicsInputOutput store(ResourceFolder(id));
  for (const auto& t : topics) store.AddTopic(-1, t);
}

// A failed read marks the test failed with the key, but still returns a default topic so the
// caller can go on.
TResourceTopic StoredTopic(const std::string& id, const std::string& key) {
  TTopicsInputOutput store(ResourceFolder(id));
  TResourceTopic t;
  EXPECT_TRUE(store.ReadTopic(key, t)) << key;
  return t;
}

// Changes one stored topic in place, leaving the others and the folder as they are, unlike
// WriteStore.
void RewriteStored(const std::string& id, const TResourceTopic& topic) {
  TTopicsInputOutput store(ResourceFolder(id));
  store.RewriteTopic(topic);
}

// Each entry becomes "RESID:key", so a single comparison checks both the order and the resource of
// every entry.
std::vector<std::string> Keys(const TLatestTopicEntries& entries) {
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.second + ":" + e.first.Key);
  return keys;
}

// The list as the page holds it, and what the threads did to it.
class MemoryPage : public TLatestTopicsPage {
 public:
  int LatestTopicsPeriodIndex() override { return Period; }
  std::vector<std::string> TreeResourceIDs() override { return Tree; }
  bool LatestTopicsFilled() override { return Filled; }
  // Cancel is cleared at each start, so a cancel set during one run does not stop the next.
  void LatestTopicsFillStarted() override {
    Cancel = false;
    Log.push_back("fill started");
  }
  void LatestTopicsFillEnded() override { Log.push_back("fill ended"); }
  void LatestTopicsClearStarted() override {
    Cancel = false;
    Log.push_back("clear started");
  }
  void LatestTopicsClearEnded() override { Log.push_back("clear ended"); }
  bool LatestTopicsCancelRequested() override { return Cancel; }
  // Every position is recorded; OnProgress lets a test cancel or act at a chosen point of a fill
  // or clear.
  void SetLatestTopicsProgress(int position) override {
    Progress.push_back(position);
    if (OnProgress) OnProgress(position);
  }
  TLatestTopicEntries LatestTopicsEntries() override { return List; }
  // Replaces the whole list and counts the rebuild; the empty selection it returns makes
  // RestoreLatestTopicsSelection do nothing here.
  TLatestTopicsSelection RebuildLatestTopicsList(const TLatestTopicEntries& entries) override {
    List = entries;
    ++Rebuilds;
    Log.push_back("rebuild");
    return {};
  }
  void RestoreLatestTopicsSelection(const TLatestTopicsSelection&) override {}
  // The 7 is a token: the log shows it handed back to reapply and to the update's end, proving the
  // list passes it through.
  int LatestTopicsUpdateStarted() override {
    Log.push_back("update started");
    return 7;
  }
  // OnReapply lets a test edit the entries an update read, as the page would reapply a user's
  // later changes.
  void ReapplyLatestTopicsChanges(int update, TLatestTopicEntries& entries) override {
    Log.push_back("reapply " + std::to_string(update));
    if (OnReapply) OnReapply(entries);
  }
  void LatestTopicsUpdateEnded(int update) override {
    Log.push_back("update ended " + std::to_string(update));
  }
  void DeleteLatestTopicsItems() override {
    List.clear();
    Log.push_back("delete all");
  }
  void RemoveLatestTopicsOfResource(const std::string& id) override {
    // remove_if keeps the remaining entries in their order.
    List.erase(std::remove_if(List.begin(), List.end(), [&](const auto& e) { return e.second == id; }),
               List.end());
    Log.push_back("remove " + id);
  }

  // Filled starts true, so updates run unless a test turns it off; Period 0 is the one-hour period
  // in the table below.
  int Period = 0;
  std::vector<std::string> Tree;
  bool Filled = true;
  bool Cancel = false;
  TLatestTopicEntries List;
  int Rebuilds = 0;
  std::vector<int> Progress;
  std::vector<std::string> Log;
  std::function<void(int)> OnProgress;
  std::function<void(TLatestTopicEntries&)> OnReapply;
};

class LatestTopics : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with no stores on disk.
    std::filesystem::remove_all(qm::ResourcesFolderPath());
    qm::SetLatestTopicsClock([] { return kNow; });
    SetLatestTopicsPage(&Page);
  }
  void TearDown() override {
    // Threads stop before the page is detached, so no thread calls into the page after this point.
    StopLatestTopicsListThreads();
    SetLatestTopicsPage(nullptr);
    qm::SetLatestTopicsClock({});
  }
  // Serves the main thread's events until no list thread is left.
  static void WaitIdle() { StopAfterIdle(); }
  // Polls the idle event in 20 ms waits; it returns at once when no thread was ever started.
  static void StopAfterIdle() {
    while (!LatestTopicsIdleEvent.WaitFor(std::chrono::milliseconds(20))) {
    }
  }
  // Runs queued main-thread events every 2 ms, so list threads waiting on the main thread can go
  // on; there is no time limit, so it hangs if `done` never turns true.
  static void ServeUntil(const std::function<bool()>& done) {
    while (!done()) {
      qm::ServeMainThreadEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The same for a minute at most; false when it ran out.
  static bool ServedUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ServeUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    // `done` is asked again, so a condition met just at the deadline still counts as true.
    return done();
  }
  bool Logged(const std::string& entry) const {
    return std::find(Page.Log.begin(), Page.Log.end(), entry) != Page.Log.end();
  }
  // One list thread is registered, and a newer one has asked it to stop.
  static bool TheRegisteredOneWasAskedToStop() {
    // The list stays locked while both are checked: exactly one thread, and that one terminated.
    auto list = LatestTopicsThreads.LockList();
    return list->size() == 1 && list->front()->Terminated();
  }
  // Fills a separate page with the same period and tree, giving the list a fill makes from the
  // stores as they are now; Page is installed again afterwards.
  TLatestTopicEntries FreshFill() {
    MemoryPage fresh;
    fresh.Period = Page.Period;
    fresh.Tree = Page.Tree;
    SetLatestTopicsPage(&fresh);
    StartFillLatestTopicsList();
    WaitIdle();
    SetLatestTopicsPage(&Page);
    return fresh.List;
  }

  MemoryPage Page;
};

struct PeriodCase {
  double MinutesAgo;  // negative: never actualised
  int Period;
  bool Inside;
};

class LatestTopicsPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(LatestTopicsPeriod, AdmitsWholeHoursBelowTheLimit) {
  // A plain parameterised test, not a fixture test, so it sets and resets its own clock.
  qm::SetLatestTopicsClock([] { return kNow; });
  const PeriodCase c = GetParam();
  TResourceTopicAndItsResourceID entry{Topic("1", c.MinutesAgo), "RES1"};
  EXPECT_EQ(IsTopicWithinDisplayPeriod(entry, c.Period), c.Inside);
  qm::SetLatestTopicsClock({});
}

// Period 0 admits under 60 minutes, 1 under 180, and 2 under 1440; periods 3 and -1 admit nothing,
// and a never-actualised topic is outside in any period.
INSTANTIATE_TEST_SUITE_P(Table, LatestTopicsPeriod,
                         ::testing::Values(PeriodCase{59, 0, true}, PeriodCase{61, 0, false},
                                           PeriodCase{61, 1, true}, PeriodCase{179, 1, true},
                                           PeriodCase{181, 1, false}, PeriodCase{24 * 60 - 1, 2, true},
                                           PeriodCase{24 * 60 + 1, 2, false}, PeriodCase{-1, 0, false},
                                           PeriodCase{-1, 2, false}, PeriodCase{1, 3, false},
                                           PeriodCase{1, -1, false}));

TEST(LatestTopicsEquality, OnlyWhatTheListShowsOrKeepsCounts) {
  const TResourceTopicAndItsResourceID base{Topic("1", 5), "RES1"};
  struct Change {
    const char* What;
    std::function<void(TResourceTopicAndItsResourceID&)> Apply;
    bool Equal;
  };
  // The field cases assume MakeTopic's document item has at least two info fields.
  const std::vector<Change> changes = {
      {"last visited address", [](auto& e) { e.first.LastVisitedURL = "http://127.0.0.1/x"; }, true},
      {"scroll position",
       [](auto& e) { e.first.LastVisitedURL_Pos = TScrollPosition(300, TScrollPosition::SetOverBody); },
       true},
      {"field ID", [](auto& e) { e.first.DocumentItem.InfoFieldStrings[1].ID = "0"; }, true},
      {"field text", [](auto& e) { e.first.DocumentItem.InfoFieldStrings[1].Text = "13"; }, false},
      {"field count", [](auto& e) { e.first.DocumentItem.InfoFieldStrings.pop_back(); }, false},
      {"link", [](auto& e) { e.first.DocumentItem.URL += "&p=2"; }, false},
      {"topic address", [](auto& e) { e.first.FullTopicURL += "&p=2"; }, false},
      {"flags", [](auto& e) { e.first.TopicFlags = TopicFlagRead; }, false},
      {"favourite", [](auto& e) { e.first.FavoriteTopic = true; }, false},
      {"key case", [](auto& e) { e.first.Key = "1a"; }, false},
      {"time", [](auto& e) { e.first.LatestActualization += kMinute; }, false},
      {"resource ID case", [](auto& e) { e.second = "res1"; }, false},
  };
  // Each change is applied to a fresh copy, so every comparison differs in one thing only.
  for (const Change& change : changes) {
    TResourceTopicAndItsResourceID other = base;
    change.Apply(other);
    EXPECT_EQ(TopicEntriesAreEqual(base, other), change.Equal) << change.What;
  }
}

// Topics 1, 5 and 20 are 10 minutes old and the rest 120, outside the hour. Seventeen outside
// topics come before topic 20, so reading stops before it, though 20 lies inside.
TEST_F(LatestTopics, ReadingStopsAfterTheEleventhTopicOutside) {
  std::vector<TResourceTopic> topics;
  for (int i = 1; i <= 30; ++i)
    topics.push_back(Topic(std::to_string(i), i == 1 || i == 5 || i == 20 ? 10 : 120));
  WriteStore("RES1", topics);
  TLatestTopicEntries out;
  ReadLatestTopicsOfResource("RES1", 0, out);
  EXPECT_EQ(Keys(out), (std::vector<std::string>{"RES1:1", "RES1:5"}));
}

// Reading a missing resource must not create its folder.
TEST_F(LatestTopics, VanishedResourceReadsEmptyAndIsNotMadeAgain) {
  TLatestTopicEntries out;
  ReadLatestTopicsOfResource("RES9", 2, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(std::filesystem::exists(ResourceFolder("RES9")));
}

// b3 (1 minute) comes first, then a2 (5), then the 20-minute ties: b1 before a1 because the tree
// lists RESB first, and a1 before a3 by store order. b2 (90 minutes) is outside the hour, and
// RESGONE reads empty.
TEST_F(LatestTopics, FillListsNewestFirstEqualTimesInTreeThenStoreOrder) {
  WriteStore("RESA", {Topic("a1", 20), Topic("a2", 5), Topic("a3", 20)});
  WriteStore("RESB", {Topic("b1", 20), Topic("b2", 90), Topic("b3", 1)});
  Page.Tree = {"RESB", "RESA", "RESGONE"};
  StartFillLatestTopicsList();
  WaitIdle();
  EXPECT_EQ(Keys(Page.List),
            (std::vector<std::string>{"RESB:b3", "RESA:a2", "RESB:b1", "RESA:a1", "RESA:a3"}));
  EXPECT_EQ(Page.Progress.back(), 70);
  EXPECT_FALSE(std::filesystem::exists(ResourceFolder("RESGONE")));
  EXPECT_EQ(Page.Log, (std::vector<std::string>{"fill started", "rebuild", "fill ended"}));
}

TEST_F(LatestTopics, CancelledFillKeepsTheList) {
  WriteStore("RESA", {Topic("a1", 5)});
  Page.Tree = {"RESA"};
  Page.List = {{Topic("old", 5), "RESOLD"}};
  // The first progress report cancels the fill.
  Page.OnProgress = [&](int) { Page.Cancel = true; };
  // RESA twice gives the fill more to read after that first report.
  Page.Tree = {"RESA", "RESA"};
  StartFillLatestTopicsList();
  WaitIdle();
  // A cancelled fill never rebuilds, yet it still reports its end.
  EXPECT_EQ(Keys(Page.List), std::vector<std::string>{"RESOLD:old"});
  EXPECT_EQ(Page.Log.back(), "fill ended");
}

// A page that makes its rows later, as the window does between its events.
class LaterRowsPage : public MemoryPage {
 public:
  // Keeps the entries and the callback instead of showing them, so the fill stays unfinished until
  // Land.
  void StartLatestTopicsRows(TLatestTopicsRead read, std::function<void(bool)> finished) override {
    Pending = std::move(read.Entries);
    Finished = std::move(finished);
    ++Started;
    Log.push_back("rows started");
  }
  void DropLatestTopicsRows() override {
    // A dropped fill's callback is cleared, so a later Land cannot finish that fill.
    Finished = nullptr;
    Log.push_back("rows dropped");
  }
  void Land() {
    List = Pending;
    Log.push_back("rows shown");
    // The callback is taken out before it is called, so the stored callback is already empty while
    // it runs.
    std::exchange(Finished, nullptr)(true);
  }
  TLatestTopicEntries Pending;
  std::function<void(bool)> Finished;
  int Started = 0;
};

// The first fill's rows stay pending, so the idle event stays unset. The second fill drops those
// rows and starts its own, and only one "fill ended" follows.
TEST_F(LatestTopics, AFillRunsAloneUntilItsRowsShowAndANewerFillDropsThem) {
  WriteStore("RESA", {Topic("a1", 5)});
  LaterRowsPage page;
  page.Tree = {"RESA"};
  SetLatestTopicsPage(&page);
  StartFillLatestTopicsList();
  ServeUntil([&] { return page.Started == 1; });
  EXPECT_FALSE(LatestTopicsIdleEvent.IsSet());
  StartFillLatestTopicsList();
  ServeUntil([&] { return page.Started == 2; });
  EXPECT_FALSE(LatestTopicsIdleEvent.IsSet());
  page.Land();
  ServeUntil([] { return LatestTopicsIdleEvent.IsSet(); });
  EXPECT_EQ(page.Log, (std::vector<std::string>{"fill started", "rows started", "fill started",
                                                "rows dropped", "rows started", "rows shown", "fill ended"}));
  EXPECT_EQ(Keys(page.List), std::vector<std::string>{"RESA:a1"});
  SetLatestTopicsPage(&Page);
}

TEST_F(LatestTopics, StopWithoutThreadsReturns) {
  // With no thread running, Stop returns at once and leaves the idle event set.
  StopLatestTopicsListThreads();
  EXPECT_TRUE(LatestTopicsIdleEvent.IsSet());
  EXPECT_EQ(LatestTopicsThreadCount, 0);
}

TEST_F(LatestTopics, NoUpdateBeforeThePageWasFilled) {
  WriteStore("RESA", {Topic("a1", 5)});
  Page.Filled = false;
  // With the page not filled, no thread starts: the idle event is still set right after the call.
  StartUpdateLatestTopicsList("RESA");
  EXPECT_TRUE(LatestTopicsIdleEvent.IsSet());
  WaitIdle();
  EXPECT_EQ(Page.Rebuilds, 0);
}

TEST_F(LatestTopics, UpdateReplacesOnlyItsResourceAndOnlyWhenChanged) {
  WriteStore("RESA", {Topic("a1", 5), Topic("a2", 30)});
  WriteStore("RESB", {Topic("b1", 10)});
  Page.Tree = {"RESA", "RESB"};
  StartFillLatestTopicsList();
  WaitIdle();

  // Only the last visited address changed: the list stays as it is.
  TResourceTopic a1 = StoredTopic("RESA", "a1");
  a1.LastVisitedURL = "http://127.0.0.1/viewtopic.php?t=a1&p=3";
  RewriteStored("RESA", a1);
  StartUpdateLatestTopicsList("RESA");
  WaitIdle();
  EXPECT_EQ(Page.Rebuilds, 1);

  // Its topics left the period: its entries go, the others stay.
  WriteStore("RESA", {Topic("a1", 300)});
  Page.List.push_back({Topic("x", 1000), "RESX"});  // another resource's entry is not filtered again
  StartUpdateLatestTopicsList("RESA");
  WaitIdle();
  EXPECT_EQ(Page.Rebuilds, 2);
  EXPECT_EQ(Keys(Page.List), (std::vector<std::string>{"RESB:b1", "RESX:x"}));
}

// What the user changed after the update's read is made again on what it
// read, before the merge: the page is asked between the two, and told the
// update's end.
TEST_F(LatestTopics, AnUpdateTakesThePagesChangesBeforeItsMerge) {
  WriteStore("RESA", {Topic("a1", 5)});
  Page.Tree = {"RESA"};
  StartFillLatestTopicsList();
  WaitIdle();
  WriteStore("RESA", {Topic("a1", 5), Topic("a2", 4)});
  Page.OnReapply = [](TLatestTopicEntries& entries) {
    for (auto& [topic, id] : entries) topic.FavoriteTopic = topic.Key == "a1";
  };
  Page.Log.clear();
  StartUpdateLatestTopicsList("RESA");
  WaitIdle();
  EXPECT_EQ(Page.Log, (std::vector<std::string>{"update started", "reapply 7", "rebuild", "update ended 7"}));
  ASSERT_EQ(Keys(Page.List), (std::vector<std::string>{"RESA:a2", "RESA:a1"}));
  EXPECT_FALSE(Page.List[0].first.FavoriteTopic);
  EXPECT_TRUE(Page.List[1].first.FavoriteTopic);
}

// A resource removed while its update reads it (as the main window removes
// one: a new revision, then its entries out of the list) does not come back
// with what the update read.
TEST_F(LatestTopics, AnUpdateReadBeforeItsResourcesRemovalMergesNothing) {
  std::vector<TResourceTopic> topics;
  // Forty topics give the update a read long enough to interrupt.
  topics.reserve(40);
  for (int i = 0; i < 40; ++i) topics.push_back(Topic("a" + std::to_string(i), 5));
  WriteStore("RESA", {Topic("a1", 5)});
  WriteStore("RESB", {Topic("b1", 6)});
  Page.Tree = {"RESA", "RESB"};
  StartFillLatestTopicsList();
  WaitIdle();
  WriteStore("RESA", topics);
  {
    const std::uint64_t before = qm::ResourceRevision("RESA");
    // The gate gets a condition that turns true once RESA's revision moves past the one taken
    // before the update.
    qmtest::TLatestTopicsReadGate gate(10, kNow, [&] { return qm::ResourceRevision("RESA") != before; });
    StartUpdateLatestTopicsList("RESA");
    // The revision change and the removal both happen after the gate is reached, while the
    // update's read is under way.
    ServeUntil([&] { return gate.Reached(); });
    qm::NewResourceRevision("RESA");
    RemoveResourceFromLatestTopicsList("RESA");
    ServeUntil([] { return LatestTopicsIdleEvent.IsSet(); });
  }
  EXPECT_EQ(Keys(Page.List), std::vector<std::string>{"RESB:b1"});
}

// The first update waits on the held store; the second asks it to stop. Once the store is
// released, only the second merges.
TEST_F(LatestTopics, SecondUpdateOfAResourceEndsTheFirstAndRunsAfterIt) {
  WriteStore("RESA", {Topic("a1", 5)});
  Page.Tree = {"RESA"};
  StartFillLatestTopicsList();
  WaitIdle();
  WriteStore("RESA", {Topic("a1", 5), Topic("a2", 4)});
  {
    // The first update waits for the store the test holds.
    TTopicsInputOutput held(ResourceFolder("RESA"));
    StartUpdateLatestTopicsList("RESA");
    // ServedUntil is bounded, and ASSERT ends the test when the update never starts, rather than
    // waiting on.
    ASSERT_TRUE(ServedUntil([&] { return Logged("update started"); }));
    StartUpdateLatestTopicsList("RESA");
    // The second asks the first to stop and waits for it.
    EXPECT_TRUE(ServedUntil(TheRegisteredOneWasAskedToStop));
  }
  WaitIdle();
  EXPECT_EQ(Page.Rebuilds, 2);  // the fill's and the second update's
  EXPECT_EQ(Keys(Page.List), (std::vector<std::string>{"RESA:a2", "RESA:a1"}));
}

// The tree puts RESB first; the update on RESA waits on the held store, and the fill asks it to
// stop.
TEST_F(LatestTopics, FillAfterAnUpdateEndsItAndReadsAlone) {
  WriteStore("RESA", {Topic("a1", 5)});
  // Read first by a fill that would not wait.
  WriteStore("RESB", {Topic("b1", 6)});
  Page.Tree = {"RESB", "RESA"};
  {
    // The update waits for the store the test holds.
    TTopicsInputOutput held(ResourceFolder("RESA"));
    StartUpdateLatestTopicsList("RESA");
    ASSERT_TRUE(ServedUntil([&] { return Logged("update started"); }));
    StartFillLatestTopicsList();
    // The fill asks the update to stop and waits for it: it has read nothing.
    EXPECT_TRUE(ServedUntil(TheRegisteredOneWasAskedToStop));
    // No progress yet: the fill waited for the update before reading anything.
    EXPECT_TRUE(Page.Progress.empty());
  }
  WaitIdle();
  // The update, ended, merged nothing.
  EXPECT_EQ(Page.Log, (std::vector<std::string>{"update started", "fill started", "update ended 7", "rebuild",
                                                "fill ended"}));
  EXPECT_EQ(Keys(Page.List), (std::vector<std::string>{"RESA:a1", "RESB:b1"}));
}

// The fill reads RESB and RESC but waits on the held RESA. Meanwhile twenty updates alternate RESC
// and RESB, each writing a newer topic and the "1" topic.
TEST_F(LatestTopics, UpdatesBesideAFillEndEqualToAFreshFill) {
  WriteStore("RESB", {Topic("b1", 5)});
  WriteStore("RESC", {Topic("c1", 6)});
  WriteStore("RESA", {Topic("a1", 7)});
  Page.Tree = {"RESB", "RESC", "RESA"};
  auto held = std::make_unique<TTopicsInputOutput>(ResourceFolder("RESA"));
  bool readTwo = false;
  // The test takes position 46 as the point after which B and C are read.
  Page.OnProgress = [&](int position) { readTwo = readTwo || position == 46; };
  StartFillLatestTopicsList();
  ServeUntil([&] { return readTwo; });  // B and C read, A held

  // B and C change after the fill read them; twenty updates run beside it.
  for (int i = 0; i < 20; ++i) {
    const std::string id = i % 2 ? "RESB" : "RESC";
    WriteStore(id, {Topic(id + "n" + std::to_string(i), 1), Topic(id + "1", 5)});
    StartUpdateLatestTopicsList(id);
    // Three rounds of main-thread events let each update start beside the fill before the next
    // store is written.
    for (int k = 0; k < 3; ++k) qm::ServeMainThreadEvents();
  }
  held.reset();
  WaitIdle();
  const TLatestTopicEntries fresh = FreshFill();
  // Entries of equal time may come in another order after a merge.
  std::vector<std::string> listed = Keys(Page.List), expected = Keys(fresh);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  // Five entries: RESBn19 and RESB1, RESCn18 and RESC1 from the last writes, and a1.
  EXPECT_EQ(expected.size(), 5u);
}

// a3 at 500 minutes is never listed. After the fill, a1 is marked read and favourite and gets a
// new address; the clear must reset only its time.
TEST_F(LatestTopics, ClearResetsStoredTopicsKeepingWhatChangedSince) {
  WriteStore("RESA", {Topic("a1", 5), Topic("a2", 10), Topic("a3", 500)});
  Page.Tree = {"RESA"};
  StartFillLatestTopicsList();
  WaitIdle();
  ASSERT_EQ(Page.List.size(), 2u);

  TResourceTopic a1 = StoredTopic("RESA", "a1");
  a1.TopicFlags = TopicFlagRead;
  a1.FavoriteTopic = true;
  a1.LastVisitedURL = "http://127.0.0.1/viewtopic.php?t=a1&p=9";
  RewriteStored("RESA", a1);

  Page.Progress.clear();
  StartClearLatestTopicsList();
  WaitIdle();
  EXPECT_TRUE(Page.List.empty());
  const TResourceTopic after = StoredTopic("RESA", "a1");
  EXPECT_EQ(after.LatestActualization, 0);
  EXPECT_EQ(after.TopicFlags, TopicFlagRead);
  EXPECT_TRUE(after.FavoriteTopic);
  EXPECT_EQ(after.LastVisitedURL, a1.LastVisitedURL);
  EXPECT_EQ(StoredTopic("RESA", "a2").LatestActualization, 0);
  EXPECT_NE(StoredTopic("RESA", "a3").LatestActualization, 0);  // not listed, not reset
  // The clear reports progress from 0 to 100.
  EXPECT_EQ(Page.Progress.front(), 0);
  EXPECT_EQ(Page.Progress.back(), 100);
  EXPECT_EQ(Page.Log.back(), "clear ended");
}

TEST_F(LatestTopics, DamagedOrVanishedTopicsBlockNothingInAClear) {
  WriteStore("RESA", {Topic("a1", 5), Topic("a2", 6), Topic("a3", 7)});
  WriteStore("RESB", {Topic("b1", 8)});
  Page.Tree = {"RESA", "RESB"};
  StartFillLatestTopicsList();
  WaitIdle();
  // An entry whose topic is not in the store.
  Page.List.push_back({Topic("gone", 9), "RESA"});
  {
    TTopicsInputOutput store(ResourceFolder("RESA"));
    int position = 0;
    std::string name;
    // a2's file is overwritten with bytes that are not a topic.
    store.FileNameOfKey("a2", position, name);
    qmtest::WriteFileBytes(store.StoreFolder() + name, "<not a topic");
  }
  StartClearLatestTopicsList();
  WaitIdle();
  // The damaged a2 and the missing topic block neither the reset of the other topics nor the
  // emptying of the list.
  EXPECT_EQ(StoredTopic("RESA", "a1").LatestActualization, 0);
  EXPECT_EQ(StoredTopic("RESA", "a3").LatestActualization, 0);
  EXPECT_EQ(StoredTopic("RESB", "b1").LatestActualization, 0);
  EXPECT_TRUE(Page.List.empty());
  // A new fill and the removal still get through.
  StartFillLatestTopicsList();
  WaitIdle();
  EXPECT_TRUE(Page.List.empty());
  RemoveResourceFromLatestTopicsList("RESA");
  EXPECT_EQ(Page.Log.back(), "remove RESA");
}

TEST_F(LatestTopics, CancelledClearResetsWhatItReachedAndEmptiesTheList) {
  WriteStore("RESA", {Topic("a1", 5), Topic("a2", 6), Topic("a3", 7)});
  Page.Tree = {"RESA"};
  StartFillLatestTopicsList();
  WaitIdle();
  // The first report above 0 cancels the clear, which by then has reset only a1.
  Page.OnProgress = [&](int position) { Page.Cancel = Page.Cancel || position > 0; };
  StartClearLatestTopicsList();
  WaitIdle();
  // The list is emptied even though the clear was cancelled.
  EXPECT_TRUE(Page.List.empty());
  EXPECT_EQ(StoredTopic("RESA", "a1").LatestActualization, 0);
  EXPECT_NE(StoredTopic("RESA", "a2").LatestActualization, 0);
  EXPECT_NE(StoredTopic("RESA", "a3").LatestActualization, 0);
}

TEST_F(LatestTopics, RemovalDuringAClearCompletesAfterIt) {
  std::vector<TResourceTopic> topics;
  for (int i = 0; i < 20; ++i) topics.push_back(Topic("a" + std::to_string(i), 5));
  WriteStore("RESA", topics);
  Page.Tree = {"RESA"};
  StartFillLatestTopicsList();
  WaitIdle();
  bool removed = false;
  bool posted = false;
  // At the first report of 0, a removal is posted once to the event loop, as a user's command
  // arrives.
  Page.OnProgress = [&](int position) {
    if (position != 0 || posted) return;
    posted = true;
    // As a user's command does: from the event loop, while the clear holds the list.
    QTimer::singleShot(0, [&] {
      RemoveResourceFromLatestTopicsList("RESA");
      removed = true;
    });
  };
  StartClearLatestTopicsList();
  WaitIdle();
  ServeUntil([&] { return removed; });
  const auto deleted = std::find(Page.Log.begin(), Page.Log.end(), "delete all");
  const auto removal = std::find(Page.Log.begin(), Page.Log.end(), "remove RESA");
  ASSERT_NE(removal, Page.Log.end());
  // The removal runs only after the clear's "delete all".
  EXPECT_LT(deleted, removal);
}

TEST_F(LatestTopics, ClosingDuringAClearLetsItFinish) {
  std::vector<TResourceTopic> topics;
  for (int i = 0; i < 30; ++i) topics.push_back(Topic("a" + std::to_string(i), 5));
  WriteStore("RESA", topics);
  Page.Tree = {"RESA"};
  StartFillLatestTopicsList();
  WaitIdle();
  StartClearLatestTopicsList();
  // No WaitIdle follows: Stop blocks until the clear has finished, without cancelling it, so all
  // thirty topics are reset and progress reaches 100.
  StopLatestTopicsListThreads();
  EXPECT_TRUE(Page.List.empty());
  for (const auto& t : topics) EXPECT_EQ(StoredTopic("RESA", t.Key).LatestActualization, 0) << t.Key;
  EXPECT_EQ(Page.Progress.back(), 100);
}

}  // namespace
