#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "addition_wizard_fixture.h"

namespace wiztest {
namespace {

using WizardBusyTest = AdditionWizardTest;

TEST_F(WizardBusyTest, CommandsDuringTheDownloadWaitForItAndCancelThenCloses) {
  std::atomic<bool> release{false};
  std::atomic<bool> asked{false};
  server_.server().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content(kListPage, "text/html");
  });
  Open();
  TypeAddress(server_.Url("/held"));
  size_t steps = 0;
  int page = -1;
  bool visible = false;
  bool busy = false;
  QTimer::singleShot(100, [&] {
    ASSERT_TRUE(uitest::WaitUntil([&] { return asked.load(); }));
    busy = form_->Busy();
    Previous();
    Click(form_->Button3);
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    steps = form_->State().WizardStepHistory.size();
    page = Page();
    visible = form_->isVisible();
    release = true;
  });
  Next();
  EXPECT_TRUE(busy);
  EXPECT_EQ(steps, 1u);
  EXPECT_EQ(page, 6);
  EXPECT_TRUE(visible);
  EXPECT_TRUE(uitest::WaitUntil([&] { return !form_->isVisible(); }));
  EXPECT_FALSE(form_->IsWizardFinished());
  EXPECT_FALSE(std::filesystem::exists(WorkFolder()));
}

}  // namespace
}  // namespace wiztest
