#pragma once
// One piece of a wizard's work run off the main thread, which serves its
// events while it waits (WaitFor), so the wizard's windows stay painted.
#include <functional>
#include <utility>

#include "platform/thread.h"

class TWizardJob : public TThread {
 public:
  explicit TWizardJob(std::function<void()> job) : Job_(std::move(job)) {}
  ~TWizardJob() override = default;

 protected:
  void Execute() override { Job_(); }

 private:
  std::function<void()> Job_;
};
