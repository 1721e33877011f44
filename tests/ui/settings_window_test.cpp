/*
 * Drives the settings window Form11 through the clicks and key presses a user makes, with the main
 * window running around it. Each test starts from a reset profile and language, with update checks
 * turned off before the main window starts. Form11 is created after the main window and deleted
 * before it stops. Message boxes are answered by MessageBoxAnswerer objects, which count the boxes
 * and keep their text, and modal windows by ModalAnswer callbacks. Results are checked in the
 * stored settings, in the raw settings file bytes and in the main window's timer.
 */
#include "ui/settings/settings_window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "local_http_server.h"
#include "platform/data_protection.h"
#include "platform/language.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/system_error_text.h"
#include "store/proxy_settings.h"
#include "store/settings.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/modal_answer.h"
#include "tests/ui/settings_refusals.h"
#include "tinyproxy_process.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/update_check/no_new_version_available_unit.h"

namespace {

using uitest::ModalAnswer;
using uitest::WaitUntil;

using uitest::SettingsFile;

class SettingsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    qmtest::ResetLanguageState();
    // Written before StartMainWindow, so the main window starts with update checks already off.
    WriteBoolSetting("CheckForUpdates", false);
    uitest::StartMainWindow();
    Form11 = new TForm11();
  }
  void TearDown() override {
    delete Form11;
    Form11 = nullptr;
    uitest::StopMainWindow();
    qmtest::ResetLanguageState();
  }

  // Shows the window as the menu does, but without waiting in its loop.
  static void Open() {
    // open() returns at once, unlike the menu's modal path; WaitUntil keeps the test from clicking
    // a window that is not yet shown.
    Form11->open();
    ASSERT_TRUE(WaitUntil([] { return Form11->isVisible(); }));
  }
  // Chooses a category as the user does, by its node.
  static void ChooseCategory(int index) {
    // Clicks the centre of the top-level node: index 0 is the General category and index 1 is
    // Connection, as the tests below check.
    const QRect node = Form11->TreeView1->visualItemRect(Form11->TreeView1->topLevelItem(index));
    QTest::mouseClick(Form11->TreeView1->viewport(), Qt::LeftButton, {}, node.center());
  }
  // A point 5 pixels in from the corner lies inside any button's area, whatever its size.
  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5)); }

  // Every value differs from the default the Default button restores: the proxy is on with an
  // address, port, login and password, update checks are off and the delay is 7 rather than 2.
  static void StoreOwnValues() {
    WriteBoolSetting("UseProxy", true);
    WriteStringSetting("ProxyAddress", "proxy.example");
    WriteStringSetting("ProxyPort", "3128");
    WriteBoolSetting("ProxyAuthRequired", true);
    WriteStringSetting("ProxyUsername", "user");
    ASSERT_TRUE(WriteProtectedStringSetting("ProxyPasswrd", "secret"));
    WriteBoolSetting("CheckForUpdates", false);
    WriteIntSetting("MarkRedAfter", 7);
  }
};

TEST_F(SettingsWindow, DefaultThenCancelChangesNothingAndDefaultThenOkWritesEveryDefault) {
  StoreOwnValues();
  // The file's raw bytes are kept so that "nothing was written" can be checked byte for byte.
  const std::string before = qmtest::ReadFileBytes(SettingsFile());

  int shown = 0;
  // Runs while the menu's modal window is shown: it checks that each control shows the stored
  // value, that the first category is chosen, and then cancels with Button1.
  ModalAnswer answer(Form11, [&] {
    ++shown;
    EXPECT_TRUE(Form11->CheckBox1->isChecked());
    EXPECT_EQ(Form11->Edit1->text(), "proxy.example");
    EXPECT_EQ(Form11->Edit2->text(), "3128");
    EXPECT_TRUE(Form11->CheckBox4->isChecked());
    EXPECT_EQ(Form11->Edit3->text(), "user");
    EXPECT_EQ(Form11->Edit4->text(), "secret");
    EXPECT_EQ(Form11->Edit4->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Form11->CheckBox2->isChecked());
    EXPECT_EQ(Form11->UpDown1->value(), 7);
    EXPECT_EQ(Form11->TreeView1->currentItem(), Form11->TreeView1->topLevelItem(0));
    EXPECT_EQ(Form11->Panel1->text(), " General");
    EXPECT_EQ(Form11->PageControl1->currentIndex(), 0);
    Click(Form11->Button1);
  });
  // Returns only after the callback above has closed the window.
  Form1->Settings1->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(qmtest::ReadFileBytes(SettingsFile()), before);

  Open();
  {
    qmtest::MessageBoxAnswerer yes(QMessageBox::Yes);
    // Default asks first, with LangForm's Edit60 text; Yes puts the defaults into the controls
    // only.
    Click(Form11->Button2);
    EXPECT_EQ(yes.count, 1);
    EXPECT_EQ(yes.text, LangForm->Edit60->text());
  }
  EXPECT_FALSE(Form11->CheckBox1->isChecked());
  EXPECT_EQ(Form11->Edit1->text(), "");
  EXPECT_EQ(Form11->Edit4->text(), "");
  // With the proxy off by default, the password field cannot be edited.
  EXPECT_FALSE(Form11->Edit4->isEnabled());
  EXPECT_TRUE(Form11->CheckBox2->isChecked());
  EXPECT_EQ(Form11->UpDown1->value(), 2);
  Click(Form11->Button1);
  EXPECT_FALSE(Form11->isVisible());
  // Cancel after Default leaves the file as it was, because the defaults lived only in the
  // controls.
  EXPECT_EQ(qmtest::ReadFileBytes(SettingsFile()), before);

  // Esc on the question keeps what is shown.
  Open();
  {
    qmtest::MessageBoxAnswerer esc(QMessageBox::Cancel);
    Click(Form11->Button2);
    EXPECT_EQ(esc.count, 1);
  }
  EXPECT_EQ(Form11->Edit1->text(), "proxy.example");
  {
    qmtest::MessageBoxAnswerer yes(QMessageBox::Yes);
    Click(Form11->Button2);
  }
  // Every value in one write of the file.
  const int writes = qm::SettingsFileWritesForTests();
  // OK writes all the restored defaults in a single file write, which the counter rising by
  // exactly one shows.
  Click(Form11->Button3);
  EXPECT_EQ(qm::SettingsFileWritesForTests(), writes + 1);
  EXPECT_FALSE(Form11->isVisible());
  EXPECT_FALSE(ReadBoolSetting("UseProxy", true));
  EXPECT_EQ(ReadStringSetting("ProxyAddress", "x"), "");
  EXPECT_EQ(ReadStringSetting("ProxyPort", "x"), "");
  EXPECT_FALSE(ReadBoolSetting("ProxyAuthRequired", true));
  EXPECT_EQ(ReadStringSetting("ProxyUsername", "x"), "");
  const auto password = qm::ReadSettingValue("Settings", "ProxyPasswrd");
  ASSERT_TRUE(password);
  // An empty password is still stored as a protected binary value, not as text.
  EXPECT_EQ(password->kind, qm::SettingKind::Binary);
  EXPECT_EQ(password->bytes, "");
  EXPECT_TRUE(ReadBoolSetting("CheckForUpdates", false));
  EXPECT_EQ(ReadIntSetting("MarkRedAfter", 0), 2);
  // A delay of 2 seconds gives the timer an interval of 2 × 1000 = 2000 ms.
  EXPECT_EQ(Form1->MarkAsRedTimer->interval(), 2000);
}

TEST_F(SettingsWindow, ProxyWithoutAddressIsRefusedAndNothingIsSaved) {
  const std::string before = qmtest::ReadFileBytes(SettingsFile());
  Open();
  ChooseCategory(1);
  // The proxy is switched on with a port but no address, which OK must refuse with Edit63's text.
  Click(Form11->CheckBox1);
  Form11->Edit2->setText("8080");
  qmtest::MessageBoxAnswerer ok(QMessageBox::Ok);
  Click(Form11->Button3);
  EXPECT_EQ(ok.count, 1);
  EXPECT_EQ(ok.text, LangForm->Edit63->text());
  EXPECT_TRUE(Form11->isVisible());
  EXPECT_EQ(qmtest::ReadFileBytes(SettingsFile()), before);

  // Without the proxy an empty address is saved.
  Click(Form11->CheckBox1);
  // With the proxy off, the same empty address is accepted: the answerer's count stays at 1 and
  // the port is stored even though the proxy is not used.
  Click(Form11->Button3);
  EXPECT_EQ(ok.count, 1);
  EXPECT_FALSE(Form11->isVisible());
  EXPECT_EQ(ReadStringSetting("ProxyPort", ""), "8080");
  EXPECT_EQ(ReadStringSetting("ProxyAddress", "x"), "");
}

TEST_F(SettingsWindow, ProxyControlsFollowBothCheckBoxes) {
  Open();
  ChooseCategory(1);
  struct Row {
    // The two box states to set, and whether each group of controls must then be enabled.
    bool proxy, login, proxyControls, loginControls;
  };
  for (const Row& row : {Row{false, false, false, false}, Row{false, true, false, false},
                         Row{true, false, true, false}, Row{true, true, true, true}}) {
    SCOPED_TRACE(std::to_string(row.proxy) + std::to_string(row.login));
    // Set through the clicks a user makes, the second box while it can be clicked.
    if (!Form11->CheckBox1->isChecked()) Click(Form11->CheckBox1);
    if (Form11->CheckBox4->isChecked() != row.login) Click(Form11->CheckBox4);
    if (Form11->CheckBox1->isChecked() != row.proxy) Click(Form11->CheckBox1);
    // The login box itself belongs to the proxy group, so it follows the proxy box only.
    for (QWidget* w : {static_cast<QWidget*>(Form11->Label1), static_cast<QWidget*>(Form11->Edit1),
                       static_cast<QWidget*>(Form11->Label2), static_cast<QWidget*>(Form11->Edit2),
                       static_cast<QWidget*>(Form11->CheckBox4)})
      EXPECT_EQ(w->isEnabled(), row.proxyControls) << w->objectName().toStdString();
    for (QWidget* w : {static_cast<QWidget*>(Form11->Label3), static_cast<QWidget*>(Form11->Edit3),
                       static_cast<QWidget*>(Form11->Label4), static_cast<QWidget*>(Form11->Edit4)})
      EXPECT_EQ(w->isEnabled(), row.loginControls) << w->objectName().toStdString();
  }
  Click(Form11->Button1);
}

TEST_F(SettingsWindow, PasswordIsKeptProtectedAndOnlyUnderThisUsersKey) {
  // A password left in clear by an older version shows and goes back protected.
  WriteStringSetting("ProxyPasswrd", "legacy");
  Open();
  EXPECT_EQ(Form11->Edit4->text(), "legacy");
  Click(Form11->Button3);
  auto stored = qm::ReadSettingValue("Settings", "ProxyPasswrd");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->kind, qm::SettingKind::Binary);
  EXPECT_EQ(qm::Unprotect(stored->bytes), std::optional<std::string>("legacy"));
  // Neither the stored value nor the file's raw bytes contain the clear password after the save.
  EXPECT_EQ(qmtest::ReadFileBytes(SettingsFile()).find("legacy"), std::string::npos);

  // Under another key the stored blob reads as no password.
  const std::string keyPath = qm::DataProtectionKeyPath();
  const std::string key = qmtest::ReadFileBytes(keyPath);
  std::filesystem::remove(keyPath);
  ASSERT_TRUE(qm::Protect("other"));  // a new key
  Open();
  // The blob protected under the first key does not open under the new one, so the field is empty
  // rather than showing an error.
  EXPECT_EQ(Form11->Edit4->text(), "");
  Click(Form11->Button1);

  // A key that cannot be used: nothing is saved and the window says why.
  std::filesystem::remove(keyPath);
  // A folder in the key's place makes the key unusable for the next save.
  std::filesystem::create_directories(keyPath);
  const std::string before = qmtest::ReadFileBytes(SettingsFile());
  Open();
  Form11->Edit3->setText("someone");
  Form11->Edit4->setText("new secret");
  {
    qmtest::MessageBoxAnswerer ok(QMessageBox::Ok);
    Click(Form11->Button3);
    EXPECT_EQ(ok.count, 1);
    // The message starts with Edit96's text and a line break and names the key path, but never
    // shows the typed password.
    EXPECT_TRUE(ok.text.startsWith(LangForm->Edit96->text() + "\n")) << ok.text.toStdString();
    EXPECT_TRUE(ok.text.contains(QString::fromStdString(keyPath))) << ok.text.toStdString();
    EXPECT_FALSE(ok.text.contains("new secret"));
  }
  EXPECT_TRUE(Form11->isVisible());
  EXPECT_EQ(qmtest::ReadFileBytes(SettingsFile()), before);
  Click(Form11->Button1);

  std::filesystem::remove_all(keyPath);
  // The first key is restored with owner-only read and write permissions. Reading "legacy" then
  // shows that the refused save left the first save's blob in place.
  qmtest::WriteFileBytes(keyPath, key);
  std::filesystem::permissions(keyPath,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ReadProtectedStringSetting("ProxyPasswrd", "x"), "legacy");
}

// The store refuses the save: one message, the one that names what refused
// and why, also at a second try; the window stays open with what was typed.
TEST_F(SettingsWindow, ARefusedSaveShowsOneMessageNamingItsCause) {
  const std::vector<uitest::TSettingsRefusal> refusals = uitest::SettingsRefusals();
  // Built as functions so LangForm's strings are read at comparison time. In the file message,
  // Edit156 then Edit196 form the cause line, followed by the system's ENOTDIR words in brackets.
  const std::function<QString()> shown[] = {
      [] { return LangForm->Edit163->text() + "\n\n" + QString::fromStdString(SettingsFile() + ".lock"); },
      [] {
        return LangForm->Edit164->text() + "\n\n" + QString::fromStdString(SettingsFile()) + "\n" +
               LangForm->Edit156->text() + LangForm->Edit196->text() + " (" +
               QString::fromStdString(SystemErrorText(ENOTDIR)) + ")";
      }};
  ASSERT_EQ(refusals.size(), std::size(shown));
  for (size_t i = 0; i < refusals.size(); ++i) {
    const uitest::TSettingsRefusal& c = refusals[i];
    SCOPED_TRACE(c.What);
    Open();
    // Changed before the refusal is made; the refused saves must keep it on screen, and the final
    // save must store it.
    Form11->UpDown1->setValue(9);
    c.Make();
    // Each of the two attempts shows exactly one box, so a repeated refusal in the window is
    // reported again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE(attempt);
      qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
      Click(Form11->Button3);
      // Posted after the click: once it has run, whatever the failure posted has too.
      bool drained = false;
      const auto drain = [&drained] { drained = true; };
      QMetaObject::invokeMethod(qApp, drain, Qt::QueuedConnection);
      // If the queue never drains, the checks after it would read a stale answerer, so the test
      // stops here.
      ASSERT_TRUE(WaitUntil([&] { return drained; }));
      EXPECT_EQ(seen.count, 1);
      EXPECT_EQ(seen.text.toStdString(), shown[i]().toStdString());
      EXPECT_TRUE(Form11->isVisible());
      EXPECT_EQ(Form11->UpDown1->value(), 9);
    }
    c.Undo();
    // Once the refusal is undone, the same open window saves and closes.
    Click(Form11->Button3);
    EXPECT_FALSE(Form11->isVisible());
    EXPECT_EQ(ReadIntSetting("MarkRedAfter", 0), 9);
    // Putting the stored delay back to 2 means the next pass's read of 9 can come only from that
    // pass's own save.
    WriteIntSetting("MarkRedAfter", 2);
  }
}

TEST_F(SettingsWindow, TheDelayReachesTheTimerAtOnceAndNoneMeansOneMillisecond) {
  struct Row {
    int downs;
    int seconds;
    int interval;
  };
  // A positive count presses Down and a negative one presses Up. Starting from the default 2, two
  // Downs reach 0, which the timer gets as 1 ms. From that stored 0, five Ups reach 5, which is
  // 5000 ms.
  for (const Row& row : {Row{2, 0, 1}, Row{-5, 5, 5000}}) {
    Open();
    const Qt::Key key = row.downs > 0 ? Qt::Key_Down : Qt::Key_Up;
    for (int i = 0; i < std::abs(row.downs); ++i) QTest::keyClick(Form11->UpDown1, key);
    EXPECT_EQ(Form11->UpDown1->value(), row.seconds);
    Click(Form11->Button3);
    EXPECT_EQ(ReadIntSetting("MarkRedAfter", -1), row.seconds);
    EXPECT_EQ(Form1->MarkAsRedTimer->interval(), row.interval);
  }
  // The number is changed by the arrows only.
  Open();
  // Typing "9" into the spin box leaves it at 5.
  QTest::keyClicks(Form11->UpDown1, "9");
  EXPECT_EQ(Form11->UpDown1->value(), 5);
  Click(Form11->Button1);
}

TEST_F(SettingsWindow, CategoriesPickTheirPagesAlsoInAnotherLanguage) {
  Open();
  ChooseCategory(1);
  EXPECT_EQ(Form11->PageControl1->currentWidget(), Form11->TabSheet2);
  EXPECT_EQ(Form11->Panel1->text(), " Connection");
  Click(Form11->Button1);

  // Loaded while Form11 is closed; opening it again must show the chosen category's strip in
  // German.
  ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
  Open();
  // The last category stays chosen, its strip in the new language.
  EXPECT_EQ(Form11->PageControl1->currentWidget(), Form11->TabSheet2);
  EXPECT_EQ(Form11->Panel1->text(), " Verbindung");
  ChooseCategory(0);
  EXPECT_EQ(Form11->PageControl1->currentWidget(), Form11->TabSheet1);
  EXPECT_EQ(Form11->Panel1->text(), " Allgemein");
  Click(Form11->Button1);
}

TEST_F(SettingsWindow, TheNextDownloadGoesThroughTheNewProxy) {
  // tinyproxy is needed for this test, so it is skipped rather than failed where tinyproxy is
  // missing.
  if (!qmtest::TinyproxyProcess::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  qmtest::TinyproxyProcess proxy;
  std::string why;
  // The proxy is started to require the login reader/s3cret, which the window is given below.
  ASSERT_TRUE(proxy.Start({{"reader", "s3cret"}}, &why)) << why;
  std::atomic<int> viaProxy{0};
  qmtest::LocalHttpServer server;
  server.server().Get("/checkupdate/QLM/index.htm", [&](const httplib::Request& req, httplib::Response& res) {
    // Counts requests carrying a Via header, which HTTP proxies add on forwarding, so a count of 1
    // means the check went through the proxy.
    if (req.has_header("Via")) ++viaProxy;
    res.set_content("0.0.0.0", "text/html");
  });
  ASSERT_TRUE(server.Start());
  // The update check is pointed at the local server, so the request never leaves this machine.
  WriteStringSetting("UpdateCheckServer", "http://127.0.0.1:" + std::to_string(server.port()));

  Open();
  ChooseCategory(1);
  Click(Form11->CheckBox1);
  Form11->Edit1->setText("127.0.0.1");
  Form11->Edit2->setText(QString::number(proxy.port()));
  Click(Form11->CheckBox4);
  Form11->Edit3->setText("reader");
  Form11->Edit4->setText("s3cret");
  Click(Form11->Button3);
  ASSERT_FALSE(Form11->isVisible());

  // Created before the check is triggered, so ModalAnswer can close it as soon as it is shown.
  NoNewVersionAvailableForm = new TNoNewVersionAvailableForm();
  ModalAnswer answer(NoNewVersionAvailableForm, [] { NoNewVersionAvailableForm->close(); });
  Form1->CheckforUpdates1->trigger();
  EXPECT_TRUE(WaitUntil([&] { return answer.count == 1; })) << proxy.Log();
  // Exactly one update request arrived, and it came through the proxy saved moments before.
  EXPECT_EQ(viaProxy, 1) << proxy.Log();
  delete NoNewVersionAvailableForm;
  NoNewVersionAvailableForm = nullptr;
}

}  // namespace
