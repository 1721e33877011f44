#pragma once
// What the Synchronization Manager's tests start from: the message texts and
// images, a main window that records what the manager asks of it, fixture
// resources whose pages a server on 127.0.0.1 holds until the test lets them
// go, and a fresh manager.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "local_http_server.h"
#include "sync/resource_synchronization.h"
#include "ui/lang_unit.h"
#include "ui/non_visual_unit.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/sync_manager/sync_manager_host.h"

namespace qmtest {

// Records every call in order, one text each ("Counts R1", "Status text").
class FakeSyncHost : public TSyncManagerHost {
 public:
  QWidget* HostWindow() override { return &window; }
  void SetStatusBarText(const QString& text) override {
    status = text;
    calls.push_back("Status " + text.toStdString());
  }
  void UpdateResourceTreeCounts(const std::string& id) override { calls.push_back("Counts " + id); }
  void RefreshResourcePage(const std::string& id) override { calls.push_back("Refresh " + id); }
  void StartUpdateLatestTopicsList(const std::string& id) override { calls.push_back("Latest " + id); }
  void NotifySyncResult(const TSynchronizationInfo& result) override {
    calls.push_back("Notify " + result.ResourceID + " " + std::to_string(result.Status) + " " +
                    std::to_string(result.NewTopics) + " " + std::to_string(result.ChangedTopics));
    if (onNotify) onNotify(result);
  }
  TLatestSyncItemList& LatestSyncItems() override { return items; }
  void RebuildLatestSyncPanel() override { calls.push_back("Rebuild"); }
  std::vector<std::string> ScheduledResourceIDs() override {
    ++scheduledListings;
    return scheduled;
  }
  bool IsResourceScheduled(const std::string& id) override {
    return std::find(scheduled.begin(), scheduled.end(), id) != scheduled.end();
  }
  void SetSchedulerState(uint8_t state) override { calls.push_back("State " + std::to_string(state)); }
  uint8_t SchedulerState() override { return schedulerState; }

  QWidget window;
  QString status;
  std::vector<std::string> calls;
  TLatestSyncItemList items;
  std::vector<std::string> scheduled;
  int scheduledListings = 0;
  uint8_t schedulerState = 1;
  std::function<void(const TSynchronizationInfo&)> onNotify;
};

// Serves "/<resource>/<page>" from the pages set; 404 for any other path.
// While holding, every answer waits until its path is released.
class HeldForumServer {
 public:
  HeldForumServer();
  ~HeldForumServer();
  bool Start() { return http_.Start(); }
  std::string Url(const std::string& path) const { return http_.Url(path); }

  void SetPage(const std::string& path, const std::string& html);
  void Hold();
  void Release(const std::string& path);
  void ReleaseAll();

  std::vector<std::string> Arrived();  // paths in the order the requests came
  int InFlight();
  int MaxInFlight();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> pages_;
  bool holding_ = false;
  std::set<std::string> released_;
  std::vector<std::string> arrived_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  LocalHttpServer http_;  // last: it stops before the state its handlers use goes
};

// "R01" ... "R<count>".
std::vector<std::string> Ids(int count);

// A topic list of the given titles, as the fixture resources' structure reads it.
std::string TopicListPage(const std::vector<std::string>& titles);

class SyncManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A resource "Forum <id>" whose first page is "/<id>/p1" (and second page
  // "/<id>/p2" when asked), with a structure that reads the topic titles.
  void MakeResource(const std::string& id, bool secondPage = false);
  // Makes the manager (after settings were prepared).
  void MakeManager();
  // Makes the resources, each with a page of these titles, and the manager;
  // queues them in order while the server holds every answer, and waits until
  // the running ones (at most 15) have asked for their pages.
  void QueueHeldResources(const std::vector<std::string>& ids, const std::vector<std::string>& titles);
  // A shown manager over the resources R01.. (count of them), whose pages are
  // held, and whose slices list one resource each.
  void MakeSlicedManager(int count);

  // Serves events until done() or a time limit; false on the limit.
  static bool WaitUntil(const std::function<bool()>& done, int milliseconds = 20000);

  std::vector<std::string> LogLines() const;
  QTreeWidgetItem* Row(int index) const;
  QString Status(int index) const;
  int Image(int index) const;
  std::string RowID(int index) const;

  HeldForumServer server_;
  FakeSyncHost host_;
  TLangForm* previousLangForm_ = nullptr;
  TNonVisual* previousNonVisual_ = nullptr;
  std::unique_ptr<TLangForm> langForm_;
  std::unique_ptr<TNonVisual> nonVisual_;
  std::unique_ptr<TForm2> form_;
};

}  // namespace qmtest
