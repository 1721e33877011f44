#pragma once
// The scheduler's model: whether it idles (0), waits for the next run (1) or
// runs the scheduled resources (2), the interval between the end of one run
// and the next, and the scheduled resource IDs. The main window owns the one
// object; it drives the main window's single-shot timer and reads the time
// from a clock that tests may replace.
#include <QDateTime>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class QTimer;

class TSchedulerData {
 public:
  using Clock = std::function<QDateTime()>;

  static constexpr uint8_t Idle = 0;
  static constexpr uint8_t Waiting = 1;
  static constexpr uint8_t Synchronizing = 2;

  // Intervals are kept between these: no wait would fire the timer on every
  // pass of the event loop, and the milliseconds must fit the timer.
  static constexpr int MinInterval = 1;
  static constexpr int MaxInterval = 2147483;
  static constexpr int DefaultInterval = 180;
  static int ClampInterval(long long seconds);

  // Loads the interval and the scheduled IDs and waits when the scheduler is
  // on and something is scheduled. An empty clock reads the current time.
  explicit TSchedulerData(QTimer* timer, Clock clock = {});
  ~TSchedulerData();
  TSchedulerData(const TSchedulerData&) = delete;
  TSchedulerData& operator=(const TSchedulerData&) = delete;

  void SetClock(Clock clock);

  void LoadResourceIDs();
  // Vanished resources are dropped first.
  void SaveResourceIDs();
  // Reads the tree only when its file or the resources folder changed since
  // the last look: every run's end asks, and reading the whole tree at each
  // would make a scheduled run of many resources quadratic.
  void DropVanishedResources();
  std::vector<std::string> GetResourceIDs();
  // The same test as a look through GetResourceIDs, in constant time.
  bool IsScheduled(const std::string& id);
  void AddResource(const std::string& id);
  void RemoveResource(const std::string& id);

  void SetInterval(int seconds);
  int GetInterval() const { return Interval_; }
  uint8_t GetState() const { return State_; }
  void SetState(uint8_t state);
  // Seconds until the next run while waiting, 0 otherwise; negative past the
  // deadline.
  int SecondsLeft() const;
  QDateTime LastStart() const { return LastStart_; }

 private:
  QDateTime Now() const;

  QTimer* Timer_;
  Clock Clock_;
  QDateTime LastStart_;
  uint8_t State_ = Idle;
  int Interval_ = DefaultInterval;
  std::vector<std::string> IDs_;
  std::unordered_set<std::string> IDSet_;
  // The tree's file and the resources folder as the last look found them.
  using TTreeStamp = std::array<int64_t, 12>;
  std::optional<TTreeStamp> LookedAt_;
};
