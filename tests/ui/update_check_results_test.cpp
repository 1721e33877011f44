/*
 * Tests the update check on the real main window against a version page served from 127.0.0.1.
 * VersionPage runs a local HTTP server whose handler counts requests, can hold its answer until
 * released, and answers with text the test sets. Its address goes into the UpdateCheckServer
 * setting. The fixture resets the profile before each test and turns CheckForUpdates on. Start
 * creates the main window and then the two result forms; Stop closes the window and deletes the
 * forms. Tests start automatic checks at the first showing, start manual checks through
 * CheckforUpdates1, and close the window during a check, then read the settings, the status text
 * and the shown forms.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>

#include "local_http_server.h"
#include "platform/settings_store.h"
#include "store/settings.h"
#include "store/time_stamp.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/modal_answer.h"
#include "tests/ui/opened_urls.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/update_check/new_version_available_unit.h"
#include "ui/update_check/no_new_version_available_unit.h"

namespace {

using namespace std::chrono_literals;
using uitest::ModalAnswer;
using uitest::WaitUntil;

// The version page on 127.0.0.1; its text can change and its answer can be
// held back.
class VersionPage {
 public:
  VersionPage() {
    // The handler runs on the server's thread. It counts the request before it waits, so a test
    // can see a held request arrive while its answer is still blocked.
    server_.server().Get("/checkupdate/QLM/index.htm",
                         [this](const httplib::Request&, httplib::Response& res) {
                           std::unique_lock<std::mutex> lock(lock_);
                           ++requests;
                           // Waits until Hold(false), for at most 30 seconds, then answers anyway.
                           // The predicate is checked again after each wakeup.
                           released_.wait_for(lock, 30s, [this] { return !hold_; });
                           res.set_content(text_, "text/html");
                         });
    EXPECT_TRUE(server_.Start());
    PointTheSettingHere();
  }
  void PointTheSettingHere() {
    WriteStringSetting("UpdateCheckServer", "http://127.0.0.1:" + std::to_string(server_.port()));
  }
  // Lets a held request answer before the members, the server last among them, are destroyed.
  ~VersionPage() { Hold(false); }
  void Serve(const std::string& text) {
    std::lock_guard<std::mutex> lock(lock_);
    text_ = text;
  }
  // The flag changes under the lock so the handler's predicate reads it consistently; waiters are
  // woken after the lock is let go.
  void Hold(bool hold) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      hold_ = hold;
    }
    released_.notify_all();
  }
  // Atomic because the server thread increments it while the test thread reads it.
  std::atomic<int> requests{0};

 private:
  qmtest::LocalHttpServer server_;
  std::mutex lock_;
  std::condition_variable released_;
  // Used until a test calls Serve; the manual-check test treats this text as no newer version.
  std::string text_ = "0.0.0.0";
  bool hold_ = false;
};

class UpdateCheckResults : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    WriteBoolSetting("CheckForUpdates", true);
    // ResetProfile also wipes the address that the page's constructor wrote, so it is written
    // again after the reset.
    page_.PointTheSettingHere();
  }
  void TearDown() override {
    Stop();
    qm::ReopenAfterShutdown();
  }

  void Start() {
    uitest::StartMainWindow();
    NewVersionAvailableForm = new TNewVersionAvailableForm();
    NoNewVersionAvailableForm = new TNoNewVersionAvailableForm();
  }
  void Stop() {
    // Returns at once when there is no main window, so TearDown can call Stop after a test that
    // already stopped or never started.
    if (!Form1) return;
    Form1->close();
    delete NoNewVersionAvailableForm;
    delete NewVersionAvailableForm;
    NoNewVersionAvailableForm = nullptr;
    NewVersionAvailableForm = nullptr;
    uitest::StopMainWindow();
  }
  // Serves events until no check runs any more.
  static bool ChecksEnded() {
    // Returns WaitUntil's result, false on timeout, which is why callers assert it.
    return WaitUntil([] { return qm::RunningThreadCount() == 0 && Form1->CheckforUpdates1->isEnabled(); });
  }
  static std::optional<TDateTime> LastCheck() { return ReadDateTimeSetting("LastAutoUpdateCheck"); }

  VersionPage page_;
};

TEST_F(UpdateCheckResults, FirstShowingChecksOnlyWhenOnAndLastCheckedOnAnotherDay) {
  const TDateTime now = CurrentDateTime();
  struct Row {
    const char* name;
    bool on;
    std::function<void()> store;
    bool checks;
  };
  // "today" stores a moment after the start of the current day, so the day matches and no check
  // runs. "yesterday" stores noon of the previous day, so a check runs. Unreadable values count as
  // no earlier check.
  const Row rows[] = {
      {"off", false, [] {}, false},
      {"today", true, [now] { WriteDateTimeSetting("LastAutoUpdateCheck", std::trunc(now) + 0.001); }, false},
      {"yesterday", true, [now] { WriteDateTimeSetting("LastAutoUpdateCheck", std::trunc(now) - 0.5); },
       true},
      {"missing", true, [] {}, true},
      {"damaged", true, [] { qm::WriteSettingBinary("Settings", "LastAutoUpdateCheck", "\x01\x02\x03"); },
       true},
      {"a text", true, [] { WriteStringSetting("LastAutoUpdateCheck", "today"); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh profile and its own window, so one row's stored value or started check
    // does not carry into the next.
    uitest::ResetProfile();
    page_.PointTheSettingHere();
    WriteBoolSetting("CheckForUpdates", row.on);
    row.store();
    // Requests are counted relative to this value because the page and its counter live for the
    // whole test.
    const int before = page_.requests;
    page_.Serve("0.0.0.0");
    Start();
    if (row.checks) {
      ASSERT_TRUE(WaitUntil([&] { return page_.requests == before + 1; }));
      ASSERT_TRUE(ChecksEnded());
      ASSERT_TRUE(LastCheck());
      EXPECT_EQ(std::trunc(*LastCheck()), std::trunc(CurrentDateTime()));
    } else {
      // Serves events for 200 ms to give a check time to reach the page before asserting that none
      // did.
      QTest::qWait(200);
      EXPECT_EQ(page_.requests, before);
      EXPECT_TRUE(Form1->CheckforUpdates1->isEnabled());
    }
    // After a check, or with no check at all, the status shows the same text.
    EXPECT_EQ(Form1->StatusText(), LangForm->Edit73->text());
    Stop();
  }
}

TEST_F(UpdateCheckResults, AutomaticCheckDisablesTheCommandMeanwhileAndRecordsAFailureToo) {
  // The held request keeps the check running, so the test can look at the window mid-check.
  page_.Hold(true);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return page_.requests == 1; }));
  EXPECT_FALSE(Form1->CheckforUpdates1->isEnabled());
  EXPECT_EQ(Form1->StatusText(), LangForm->Edit62->text());
  // The check is recorded only once its request has ended.
  EXPECT_FALSE(LastCheck());
  page_.Hold(false);
  ASSERT_TRUE(ChecksEnded());
  EXPECT_TRUE(LastCheck());
  EXPECT_EQ(Form1->StatusText(), LangForm->Edit73->text());
  Stop();

  // A server that is not there: recorded all the same, and nothing shown.
  uitest::ResetProfile();
  WriteBoolSetting("CheckForUpdates", true);
  // A free port with no server behind it makes the request fail; the date is still expected and no
  // hint may show.
  WriteStringSetting("UpdateCheckServer", "http://127.0.0.1:" + std::to_string(qmtest::FreeLocalPort()));
  Start();
  ModalAnswer hint(AppHintForm1, [] { AppHintForm1->close(); });
  ASSERT_TRUE(WaitUntil([] { return ReadDateTimeSetting("LastAutoUpdateCheck").has_value(); }));
  ASSERT_TRUE(ChecksEnded());
  EXPECT_EQ(hint.count, 0);
  EXPECT_EQ(Form1->StatusText(), LangForm->Edit73->text());
}

TEST_F(UpdateCheckResults, DoNotNotifySilencesOnlyThatPageText) {
  page_.Serve("9.0.0.0");
  int shown = 0;
  QString version, caption;
  bool tick = true;
  // Checked today already: the first showing does not check.
  WriteDateTimeSetting("LastAutoUpdateCheck", CurrentDateTime());
  Start();
  ModalAnswer form(NewVersionAvailableForm, [&] {
    ++shown;
    version = NewVersionAvailableForm->Label2->text();
    caption = NewVersionAvailableForm->CheckBox1->text();
    EXPECT_FALSE(NewVersionAvailableForm->CheckBox1->isChecked());
    if (tick) QTest::mouseClick(NewVersionAvailableForm->CheckBox1, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(NewVersionAvailableForm->Button1, Qt::LeftButton);
  });
  struct Round {
    const char* page;
    bool tick;
    int shownAfter;
    const char* doNotNotify;
  };
  for (const Round& round : {Round{"9.0.0.0", true, 1, "9.0.0.0"}, Round{"9.0.0.0", false, 1, "9.0.0.0"},
                             Round{"9.1.2.2", false, 2, "9.0.0.0"}}) {
    SCOPED_TRACE(round.page);
    page_.Serve(round.page);
    tick = round.tick;
    // Yesterday's date lets the wait below recognise this round's check by the stored day becoming
    // today.
    WriteDateTimeSetting("LastAutoUpdateCheck", CurrentDateTime() - 1);
    Form1->StartAutomaticUpdateCheck();
    ASSERT_TRUE(WaitUntil([] {
      return std::trunc(*ReadDateTimeSetting("LastAutoUpdateCheck")) == std::trunc(CurrentDateTime());
    }));
    ASSERT_TRUE(ChecksEnded());
    EXPECT_EQ(shown, round.shownAfter);
    EXPECT_EQ(ReadStringSetting("DoNotNotify", ""), round.doNotNotify);
  }
  // Only the last shown form's text is kept, so this is the label for page text 9.1.2.2.
  EXPECT_EQ(version, "Quillmere 9.1 beta 2");
  EXPECT_EQ(caption, LangForm->Edit70->text());
}

TEST_F(UpdateCheckResults, ManualCheckShowsItsFormsAndWritesOnlyCheckForUpdates) {
  WriteBoolSetting("CheckForUpdates", false);
  Start();
  ASSERT_TRUE(Form1->CheckforUpdates1->isEnabled());
  struct Round {
    const char* page;
    bool on;
    bool newer;
  };
  for (const Round& round : {Round{"9.0.0.0", false, true}, Round{"9.0.0.0", true, true},
                             Round{"0.0.0.0", false, false}, Round{"0.1.0.1", true, false}}) {
    SCOPED_TRACE(std::string(round.page) + (round.on ? " on" : " off"));
    page_.Serve(round.page);
    WriteBoolSetting("CheckForUpdates", round.on);
    QDialog* expected = round.newer ? static_cast<QDialog*>(NewVersionAvailableForm)
                                    : static_cast<QDialog*>(NoNewVersionAvailableForm);
    QCheckBox* box = round.newer ? NewVersionAvailableForm->CheckBox1 : NoNewVersionAvailableForm->CheckBox1;
    QPushButton* close = round.newer ? NewVersionAvailableForm->Button1 : NoNewVersionAvailableForm->Button1;
    // Starts opposite to the expected value, so the check fails if the answer never runs.
    bool checkedWhenShown = !round.on;
    QString caption;
    bool threadEnded = false;
    ModalAnswer answer(expected, [&] {
      // The check's thread does not wait while the user reads its result.
      threadEnded = WaitUntil([] { return qm::RunningThreadCount() == 0; });
      checkedWhenShown = box->isChecked();
      caption = box->text();
      // Clicking the box flips CheckForUpdates. The box shows checked exactly when the setting is
      // on, and the setting ends as !round.on.
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
      QTest::mouseClick(close, Qt::LeftButton);
    });
    Form1->CheckforUpdates1->trigger();
    // The command is disabled right after the trigger, before any form is answered.
    EXPECT_FALSE(Form1->CheckforUpdates1->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return answer.count == 1; }));
    ASSERT_TRUE(ChecksEnded());
    EXPECT_TRUE(threadEnded);
    EXPECT_EQ(checkedWhenShown, round.on);
    if (round.newer) {
      EXPECT_EQ(caption, LangForm->Edit72->text());
    }
    // The default is the round's own value, so a setting that was never written fails the
    // expectation.
    EXPECT_EQ(ReadBoolSetting("CheckForUpdates", round.on), !round.on);
    EXPECT_EQ(Form1->StatusText(), LangForm->Edit71->text());
  }
  // No manual round writes the automatic check's date.
  EXPECT_FALSE(LastCheck());
}

TEST_F(UpdateCheckResults, ManualCheckFailureShowsTheHintWithoutItsBox) {
  WriteBoolSetting("CheckForUpdates", false);
  WriteStringSetting("UpdateCheckServer", "http://127.0.0.1:" + std::to_string(qmtest::FreeLocalPort()));
  Start();
  QString text;
  // Starts true so the expectation fails if the hint's answer never ran.
  bool boxShown = true;
  ModalAnswer hint(AppHintForm1, [&] {
    text = AppHintForm1->Memo1->toPlainText();
    boxShown = AppHintForm1->CheckBox1->isVisible();
    QTest::mouseClick(AppHintForm1->ToolButton1, Qt::LeftButton);
  });
  Form1->CheckforUpdates1->trigger();
  ASSERT_TRUE(WaitUntil([&] { return hint.count == 1; }));
  ASSERT_TRUE(ChecksEnded());
  EXPECT_EQ(text, LangForm->Edit59->text());
  EXPECT_FALSE(boxShown);
  EXPECT_EQ(Form1->StatusText(), LangForm->Edit68->text());
  EXPECT_FALSE(LastCheck());
}

TEST_F(UpdateCheckResults, HomePageAndDownloadPageOpenTheirAddresses) {
  Start();
  uitest::OpenedUrls opened;
  Form1->HomePage1->trigger();
  NewVersionAvailableForm->show();
  QTest::mouseClick(NewVersionAvailableForm->Label19, Qt::LeftButton, {},
                    NewVersionAvailableForm->Label19->rect().center());
  NewVersionAvailableForm->close();
  // The home page is opened first, then the download link from the new-version form.
  EXPECT_EQ(opened.urls, (std::vector<std::string>{LangForm->Edit54->text().toStdString(),
                                                   LangForm->Edit69->text().toStdString()}));
  // An address from a language file that is no web address is not opened.
  LangForm->Edit54->setText("file:///etc/passwd");
  Form1->HomePage1->trigger();
  // The count stays at two: the second trigger appends nothing.
  EXPECT_EQ(opened.urls.size(), 2u);
}

TEST_F(UpdateCheckResults, ClosingDuringACheckEndsQuicklyAndLeavesTheCommandAlone) {
  page_.Hold(true);
  Start();
  ASSERT_TRUE(WaitUntil([&] { return page_.requests == 1; }));
  const auto closing = std::chrono::steady_clock::now();
  Form1->close();
  // Closing must return well before the handler's 30-second wait would end. No thread runs right
  // after it, so the close does not wait for the held answer.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s);
  EXPECT_EQ(qm::RunningThreadCount(), 0);
  EXPECT_FALSE(LastCheck());
  // Nothing re-enables the command after a check that the close cut short.
  EXPECT_FALSE(Form1->CheckforUpdates1->isEnabled());
}

}  // namespace
