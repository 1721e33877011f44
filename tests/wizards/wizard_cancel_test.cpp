#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "browser/browser_layer.h"
#include "common/delete_forms.h"
#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "local_http_server.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/structure/resource_structure_file.h"
#include "similar_wizard_fixture.h"
#include "store/folders.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "sync/alternative_download.h"
#include "sync/login_replay.h"
#include "tests/ui/modal_answer.h"
#include "tests/ui/resources_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/non_visual_unit.h"
#include "ui/processing/my_splash_form.h"
#include "ui/processing/processing_window.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/wizard_windows/presentation_window.h"
#include "ui/wizard_windows/web_page_view.h"
#include "wizards/resource_addition_wizard.h"
#include "wizards/resource_properties_window.h"
#include "wizards/similar_resource_wizard.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The user's resources as on disk: each file's bytes by its path in the
// resources folder, and the tree's items (the tree's file is rewritten in
// its own layout whenever the tree is saved).
std::map<std::string, std::string> StoredResources() {
  const std::string folder = qm::ResourcesFolderPath();
  std::map<std::string, std::string> stored;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().filename() != "nodes.xml")
      stored[fs::relative(e.path(), folder).string()] = qmtest::ReadFileBytes(e.path().string());
  const qm::TResourcesTree tree(folder);
  std::function<void(const qm::XmlElement&, const std::string&)> walk = [&](const qm::XmlElement& item,
                                                                            const std::string& path) {
    for (const qm::TResourcesTreeEntry& child : tree.ShownChildren(item)) {
      stored["tree: " + path + child.ID] = std::to_string(child.Kind) + " " + child.Name;
      walk(child.Item, path + child.ID + "/");
    }
  };
  walk(tree.DocumentElement(), "");
  return stored;
}

// The folders "RES<n>" of the private temporary folder: the wizards' work.
std::set<std::string> WorkFolders() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(TempDirectoryPath(), ec))
    if (e.path().filename().string().rfind("RES", 0) == 0) names.insert(e.path().filename().string());
  return names;
}

void Click(QWidget* w) {
  const bool box = w->inherits("QCheckBox") || w->inherits("QRadioButton");
  QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(8, w->height() / 2) : w->rect().center());
}

void TypeInto(QLineEdit* edit, const std::string& text) {
  edit->clear();
  QTest::keyClicks(edit, QString::fromStdString(text));
}

// The three windows whose step waits for a download, over the main window's
// forms with the browser engine's fetch installed, and RES1 on disk: a taught
// resource whose page is on a server that takes the connection and never
// answers.
class WizardCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    ASSERT_GT(mute_.port(), 0);
    once_.server().Get("/once", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (onceRequests_++ > 0) {
        ++held_;
        released_.wait_for(lock, std::chrono::seconds(90), [this] { return release_; });
        return;
      }
      res.set_content(wiztest::kListPage, "text/html");
    });
    ASSERT_TRUE(once_.Start());
    InstallBrowserLayer();
    uitest::MakeResource({"RES1", "Forum One", 2, 0, 0});
    {
      qm::TResourceProperties properties(uitest::ResourceFolder("RES1") + "Properties.xml");
      ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", mute_.Url("/list?f=3")));
      ASSERT_TRUE(qm::SetResourceURLsValue(properties, "Page2URL", mute_.Url("/list?f=3&start=20")));
      ASSERT_TRUE(qm::SetResourceURLsValue(properties, "Page3URL", mute_.Url("/list?f=3&start=40")));
    }
    ASSERT_TRUE(
        WriteResourceStructure(uitest::ResourceFolder("RES1") + "Resource.sstr2", simtest::TitleStructure()));
    qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml",
                           "<?xml version=\"1.0\"?>\n<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                           "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/></Item>\n");

    NonVisual = new TNonVisual();
    Form1 = new TForm1();
    LangForm = new TLangForm();
    AppHintForm1 = new TAppHintForm1();
    Form2 = new TForm2();
    Form1->show();
    ASSERT_TRUE(uitest::WaitUntil([] { return Form1->Shown(); }));
    Form4 = new TForm4();
    Form7 = new TForm7();
    Form8 = new TForm8();
    Form3 = new TForm3();
    Form13 = new TForm13();
    Form12 = new TForm12();
  }

  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    for (QDialog* window :
         {static_cast<QDialog*>(Form3), static_cast<QDialog*>(Form13), static_cast<QDialog*>(Form12)})
      if (window && window->isVisible()) window->done(QDialog::Rejected);
    qmtest::DeleteForms(Form12, Form13, Form3, Form8, Form7, Form4);
    Form1->CloseProgram();
    qmtest::DeleteForms(AppHintForm1, Form2, LangForm, Form1, NonVisual);
    qm::ReopenAfterShutdown();
    qm::SetAlternativeDownload(nullptr);
    qm::SetLoginReplay(nullptr);
  }

  // Requests the server saw that it holds unanswered.
  int Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

  qmtest::MuteServer mute_;
  // "/once" answers a topic list to the first request and holds every later
  // one until the test ends.
  qmtest::LocalHttpServer once_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  int onceRequests_ = 0;
  int held_ = 0;
};

// A window whose step waits for a download: the window, what opens it and
// starts the download (returning once the step has ended), its "Cancel" and
// the other commands it offers meanwhile. With `engine` the download goes
// through the browser engine (the alternative method, RES1's for the
// windows that read it).
struct TWindow {
  const char* name;
  bool engine;
  QDialog* (*window)();
  void (*start)(const std::string& muteURL, const std::string& onceURL);
  QWidget* (*cancel)();
  std::vector<QWidget*> (*commands)();
};

void StartAdditionWizard(const std::string& url) {
  Form3->show();
  TypeInto(Form3->Edit1, url);
  Click(Form3->Button1);
}

void StartSimilarWizard(const std::string& url) {
  Form13->show();
  TypeInto(Form13->Edit1, url);
  Click(Form13->Button1);
  ASSERT_EQ(Form13->CurrentPage(), 1);
  Form13->VirtualStringTree1->setCurrentItem(FindTreeNodeByResourceID(Form13->VirtualStringTree1, "RES1"));
  Click(Form13->Button1);
}

void StartResourceProperties() {
  Form12->SetResourceIDText("RES1");
  Form12->show();
  QTabBar* bar = Form12->PageControl1->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {},
                    bar->tabRect(Form12->PageControl1->indexOf(Form12->TabSheet2)).center());
}

QDialog* AdditionWizard() { return Form3; }
QDialog* SimilarWizard() { return Form13; }
QDialog* ResourceProperties() { return Form12; }
QWidget* AdditionWizardCancel() { return Form3->Button3; }
QWidget* SimilarWizardCancel() { return Form13->Button3; }
QWidget* ResourcePropertiesCancel() { return Form12->BitBtn1; }
std::vector<QWidget*> AdditionWizardCommands() { return {Form3->Button1, Form3->Button2, Form3->CheckBox4}; }
std::vector<QWidget*> SimilarWizardCommands() { return {Form13->Button1, Form13->Button2}; }
std::vector<QWidget*> ResourcePropertiesCommands() {
  return {Form12->BitBtn2, Form12->PageControl1->tabBar()};
}

const TWindow kWindows[] = {
    {"AdditionWizard", false, AdditionWizard,
     [](const std::string& mute, const std::string&) { StartAdditionWizard(mute); }, AdditionWizardCancel,
     AdditionWizardCommands},
    // The teaching page came; "Use the alternative method" fetches it again
    // through the engine, and the server holds that request.
    {"AdditionWizardEngine", true, AdditionWizard,
     [](const std::string&, const std::string& once) {
       StartAdditionWizard(once);
       ASSERT_EQ(Form3->PageControl1->currentIndex(), 6);
       ASSERT_TRUE(Form3->CheckBox4->isEnabled());
       Click(Form3->CheckBox4);
     },
     AdditionWizardCancel, AdditionWizardCommands},
    {"SimilarWizard", false, SimilarWizard,
     [](const std::string& mute, const std::string&) { StartSimilarWizard(mute); }, SimilarWizardCancel,
     SimilarWizardCommands},
    {"SimilarWizardEngine", true, SimilarWizard,
     [](const std::string& mute, const std::string&) { StartSimilarWizard(mute); }, SimilarWizardCancel,
     SimilarWizardCommands},
    {"ResourceProperties", false, ResourceProperties,
     [](const std::string&, const std::string&) { StartResourceProperties(); }, ResourcePropertiesCancel,
     ResourcePropertiesCommands},
    {"ResourcePropertiesEngine", true, ResourceProperties,
     [](const std::string&, const std::string&) { StartResourceProperties(); }, ResourcePropertiesCancel,
     ResourcePropertiesCommands},
};

class WizardCancel : public WizardCancelTest, public ::testing::WithParamInterface<TWindow> {
 protected:
  // Starts the window's download and, once the server holds its connection,
  // runs `cut` inside the window's wait. Then waits for the window to go and
  // checks that it went soon after the cut, that no message showed, and
  // that nothing of the cut step is kept.
  void CutAndExpectGone(const std::function<void(QDialog*)>& cut) {
    const TWindow& w = GetParam();
    QDialog* window = w.window();
    int closes = 0;
    const QMetaObject::Connection counted =
        QObject::connect(window, &QDialog::finished, [&closes] { ++closes; });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      onceRequests_ = 0;
    }
    if (w.engine) {
      qm::TResourceProperties properties(uitest::ResourceFolder("RES1") + "Properties.xml");
      ASSERT_TRUE(qm::SetGeneralValue(properties, "AlternativeHTMLGettingMethod", "1"));
    }
    const std::map<std::string, std::string> resources = StoredResources();
    const auto seen = [this] { return mute_.Connections() + Held(); };
    const int before = seen();
    Clock::time_point cutAt;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (cutAt != Clock::time_point() || seen() == before) return;
      cutAt = Clock::now();
      cut(window);
    });
    qmtest::MessageBoxAnswerer boxes(QMessageBox::Ok);
    QString hint;
    const auto hints = uitest::AnswerHint(&hint);
    poll.start(5);
    w.start(mute_.Url("/list?f=7"), once_.Url("/once"));
    poll.stop();
    ASSERT_NE(cutAt, Clock::time_point()) << "the download never reached the server";
    ASSERT_TRUE(uitest::WaitUntil([&] { return !window->isVisible(); }));
    // A second close posted meanwhile would run here.
    QCoreApplication::processEvents();
    EXPECT_LT(Clock::now() - cutAt, 10s);
    EXPECT_EQ(boxes.count, 0) << boxes.text.toStdString();
    EXPECT_EQ(hints->count, 0) << hint.toStdString();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_EQ(StoredResources(), resources);
    EXPECT_EQ(WorkFolders(), std::set<std::string>{});
    QObject::disconnect(counted);
  }
};

// The window's own ways out cut its download at once, where they used to
// wait for the download's minute of silence: the window closes without a
// message and adds or changes nothing.
TEST_P(WizardCancel, ItsWaysOutCutTheDownloadAndCloseIt) {
  const struct {
    const char* name;
    void (*cut)(QDialog* window, QWidget* cancel);
  } ways[] = {
      {"Cancel", [](QDialog*, QWidget* cancel) { Click(cancel); }},
      {"title bar", [](QDialog* window, QWidget*) { window->close(); }},
      {"Escape", [](QDialog* window, QWidget*) { QTest::keyClick(window, Qt::Key_Escape); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    QWidget* cancel = GetParam().cancel();
    CutAndExpectGone([&](QDialog* window) { way.cut(window, cancel); });
    // The window goes at once; its worker, woken by the cut, may still be
    // on its way out on a busy machine, but it must end.
    EXPECT_TRUE(uitest::WaitUntil([] { return qm::RunningThreadCount() == 0; }));
  }
}

// What arrives inside the cut wait (the user's other commands, a second
// close) changes nothing: the window closes once.
TEST_P(WizardCancel, CommandsInsideTheCutWaitCloseItOnce) {
  const TWindow& w = GetParam();
  CutAndExpectGone([&](QDialog* window) {
    Click(w.cancel());
    for (QWidget* command : w.commands()) Click(command);
    Click(w.cancel());
    window->close();
    QTest::keyClick(window, Qt::Key_Escape);
  });
}

// The program's end after the cut, still inside the wait, ends the step as
// the cut does.
TEST_P(WizardCancel, TheProgramsEndInsideTheCutWaitEndsItToo) {
  CutAndExpectGone([&](QDialog*) {
    Click(GetParam().cancel());
    Form1->close();
  });
  EXPECT_TRUE(qm::ProgramEndDecided());
  EXPECT_TRUE(uitest::WaitUntil([] { return qm::RunningThreadCount() == 0; }));
}

// The Processing window or the wait window shown over the step.
QDialog* ShownPopup() {
  if (Form4 && Form4->isVisible()) return Form4;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* wait = qobject_cast<TMySplashWnd*>(window); wait && wait->isVisible()) return wait;
  return nullptr;
}

// The Processing or wait window that took the keyboard: Escape where the
// keyboard is, or that window's own close, ends the step as the window's
// Cancel does. Escape used to hide that window alone while the download ran
// on to its minute of silence.
TEST_P(WizardCancel, TheWaysOutOfItsProcessingWindowAreItsOwn) {
  const struct {
    const char* name;
    void (*cut)(QDialog* popup);
  } ways[] = {
      {"Escape to the active window",
       [](QDialog*) { QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape); }},
      {"its title bar", [](QDialog* popup) { popup->close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    bool shownAfterCut = false;
    CutAndExpectGone([&](QDialog*) {
      QDialog* popup = ShownPopup();
      ASSERT_NE(popup, nullptr);
      popup->activateWindow();
      // The keyboard's window: the offscreen platform keeps it across a hide
      // and a new showing without telling the widgets' active window.
      ASSERT_TRUE(
          uitest::WaitUntil([popup] { return QGuiApplication::focusWindow() == popup->windowHandle(); }));
      way.cut(popup);
      // It goes with the step, never before.
      shownAfterCut = popup->isVisible();
    });
    EXPECT_TRUE(shownAfterCut);
    EXPECT_EQ(ShownPopup(), nullptr);
    EXPECT_TRUE(uitest::WaitUntil([] { return qm::RunningThreadCount() == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, WizardCancel, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<TWindow>& info) { return info.param.name; });

}  // namespace
