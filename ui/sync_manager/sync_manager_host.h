#pragma once
// What the Synchronization Manager needs of the main window. The main window
// implements it and is handed to the manager at its creation
// (`Form2 = new TForm2(Form1)`); every call runs in the main thread, and none
// is made once the program has begun to close.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/sync_manager/latest_sync_items.h"

class QWidget;
struct TSynchronizationInfo;

class TSyncManagerHost {
 public:
  virtual ~TSyncManagerHost() = default;

  // The window the manager is centred on and its message boxes belong to.
  virtual QWidget* HostWindow() = 0;

  // Text of the first panel of the main window's status bar.
  virtual void SetStatusBarText(const QString& text) = 0;

  // Follow-up of a partial or final result of one resource.
  virtual void UpdateResourceTreeCounts(const std::string& resourceID) = 0;
  virtual void RefreshResourcePage(const std::string& resourceID) = 0;
  virtual void StartUpdateLatestTopicsList(const std::string& resourceID) = 0;
  virtual void NotifySyncResult(const TSynchronizationInfo& result) = 0;

  // The main window's latest-synchronisations list (`LatestSyncItems`); the
  // manager changes it and then asks for the panel's buttons to be rebuilt.
  virtual TLatestSyncItemList& LatestSyncItems() = 0;
  virtual void RebuildLatestSyncPanel() = 0;

  // The scheduler: its resource IDs (vanished resources dropped first) and
  // its state (0 idle, 1 waiting, 2 synchronising).
  virtual std::vector<std::string> ScheduledResourceIDs() = 0;
  // Whether ScheduledResourceIDs would hold the ID; asked at every run's end.
  virtual bool IsResourceScheduled(const std::string& resourceID) = 0;
  virtual void SetSchedulerState(uint8_t state) = 0;
  virtual uint8_t SchedulerState() = 0;
};
