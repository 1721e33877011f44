#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "addition_wizard_fixture.h"
#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "refused_page.h"

namespace wiztest {
namespace {

using WizardBusyTest = AdditionWizardTest;

TEST_F(WizardBusyTest, CommandsDuringTheDownloadWaitForItAndCancelThenCloses) {
  std::atomic<bool> release{false};
  size_t steps = 0;
  int page = -1;
  bool visible = false;
  bool busy = false;
  bool ran = false;
  // The user's commands arrive once the download is under way, inside the
  // wizard's wait for it, whenever a loaded machine gets there.
  const std::function<void()> commands = [&] {
    ran = true;
    busy = form_->Busy();
    Previous();
    Click(form_->Button3);
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    steps = form_->State().WizardStepHistory.size();
    page = Page();
    visible = form_->isVisible();
    release = true;
  };
  server_.server().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    QMetaObject::invokeMethod(qApp, commands, Qt::QueuedConnection);
    for (int i = 0; i < 6000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content(kListPage, "text/html");
  });
  Open();
  TypeAddress(server_.Url("/held"));
  Next();
  ASSERT_TRUE(uitest::WaitUntil([&] { return ran; }));
  EXPECT_TRUE(busy);
  EXPECT_EQ(steps, 1u);
  EXPECT_EQ(page, 6);
  EXPECT_TRUE(visible);
  EXPECT_TRUE(uitest::WaitUntil([&] { return !form_->isVisible(); }));
  EXPECT_FALSE(form_->IsWizardFinished());
  EXPECT_FALSE(std::filesystem::exists(WorkFolder()));
}

// A page past the recognition's limits ends the step with a message; the
// wizard is not left busy, and "Cancel" closes it.
TEST_F(WizardBusyTest, APageTheRecognitionRefusesEndsTheStepAndLeavesTheWizardFree) {
  const struct {
    const char* name;
    std::function<void()> drive;
    int page;  // where the wizard stays
  } cases[] = {
      {"second title click on page 6",
       [this] {
         page_ = RefusedPage();
         TypeAddress(ListURL());
         Next();
         ASSERT_EQ(Page(), 6);
         // The clicks' runs are not looked up: the parse before that is refused.
         const int32_t at = static_cast<int32_t>(page_.find("Alpha topic"));
         form_->DeliverClick(6, at, at + 11);
         form_->DeliverClick(6, at + 40, at + 51);
       },
       6},
      {"tabled fields on page 7",
       [this] {
         TeachTitles();
         // The page changed on disk is parsed again.
         qmtest::WriteFileBytes(form_->State().TeachingDocumentFile, RefusedPage());
         Click(form_->RadioButton6);
         Next();
       },
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    {
      qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
      c.drive();
      EXPECT_EQ(answer.count, 1);
      EXPECT_EQ(answer.text, LangForm->Edit150->text());
    }
    EXPECT_FALSE(form_->Busy());
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_EQ(Page(), c.page);
    Click(form_->Button3);
    EXPECT_TRUE(uitest::WaitUntil([&] { return !form_->isVisible(); }));
    page_ = kListPage;
  }
}

}  // namespace
}  // namespace wiztest
