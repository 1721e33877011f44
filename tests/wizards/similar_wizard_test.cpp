/*
 * Drives the similar resource wizard through its pages with the fixture's clicks and typing,
 * against the fixture's local server and resources. The tests check the page it lands on and its
 * page history, the addresses and charset it derives, and its work folder in the temporary folder.
 * They also cover what a failed or refused download shows, the window with the converted page, and
 * the resource it creates on disk and in the main window's tree. The rest cover the addresses it
 * captures from its browser pages, the login it replays, and the results with which a modal run
 * hands over to the Resource Addition Wizard or to synchronisation. Message boxes and hint windows
 * are answered by answerers set up before the step that raises them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browser/login_replay.h"
#include "common/message_box_answer.h"
#include "common/web_view_input.h"
#include "download_failures.h"
#include "platform/paths.h"
#include "refused_page.h"
#include "similar_wizard_fixture.h"
#include "store/resources_tree.h"
#include "store/xml_document.h"
#include "tests/ui/modal_answer.h"
#include "ui/lang_unit.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "wizards/wizard_browser_page.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

using Drive = std::function<void(SimilarWizardTest*, TForm13*)>;

// One walk through the wizard from page 2: the page it ends on, the history it keeps, and the
// second and third addresses it should end with, where "" expects an empty address.
struct TStepCase {
  const char* what;
  const char* similar;
  Drive drive;  // from the page after the similar resource was chosen
  int page;     // where the wizard ends
  std::vector<int32_t> history;
  const char* page2;  // path on the server, "" for none
  const char* page3;
};

TEST_F(SimilarWizardTest, EachPageLeadsWhereItsChoicesSay) {
  // ITEM1 stores both later pages, so the wizard derives them from the typed address and skips
  // pages 4 and 5: the similar /list?f=3&start=20 becomes /list?f=7&start=20.
  const std::vector<TStepCase> cases = {
      {"login first, then the check page",
       "ITEM2",
       [](SimilarWizardTest*, TForm13*) {},
       2,
       {0, 1, 7},
       "",
       ""},
      {"both derivations skip the browsers",
       "ITEM1",
       [](SimilarWizardTest* t, TForm13*) { t->Next(); },
       6,
       {0, 1, 2},
       "/list?f=7&start=20",
       "/list?f=7&start=40"},
      {"no third page: the browsers show the next pages",
       "ITEM3",
       [](SimilarWizardTest* t, TForm13* f) {
         // ITEM3 has no third address, so page 2 leads to page 4. Next stays disabled there until
         // a captured address arrives, and each capture moves one page on.
         t->Next();
         ASSERT_EQ(f->CurrentPage(), 4);
         EXPECT_FALSE(f->Button1->isEnabled());
         f->DeliverCapturedAddress(4, t->Url("/list?f=7&start=20"));
         ASSERT_EQ(f->CurrentPage(), 5);
         EXPECT_FALSE(f->Button1->isEnabled());
         f->DeliverCapturedAddress(5, t->Url("/list?f=7&start=40"));
       },
       6,
       {0, 1, 2, 4, 5},
       "/list?f=7&start=20",
       "/list?f=7&start=40"},
      {"no next page at all",
       "ITEM3",
       [](SimilarWizardTest* t, TForm13* f) {
         t->Next();
         // Ticking CheckBox1 on page 4 enables Next, which leads straight to page 6 with both
         // addresses empty.
         t->Click(f->CheckBox1);
         EXPECT_TRUE(f->Button1->isEnabled());
         t->Next();
       },
       6,
       {0, 1, 2, 4},
       "",
       ""},
      {"no third page after a captured second",
       "ITEM3",
       [](SimilarWizardTest* t, TForm13* f) {
         t->Next();
         f->DeliverCapturedAddress(4, t->Url("/list?f=7&start=20"));
         // After the second page is captured, CheckBox2 on page 5 leaves the third address empty.
         t->Click(f->CheckBox2);
         t->Next();
       },
       6,
       {0, 1, 2, 4, 5},
       "/list?f=7&start=20",
       ""},
      {"fields wrong: the choice of the other wizard",
       "ITEM1",
       [](SimilarWizardTest* t, TForm13* f) {
         // RadioButton2 leads to page 3, which opens with RadioGroup1Item0 already chosen.
         t->Click(f->RadioButton2);
         t->Next();
         EXPECT_TRUE(f->RadioGroup1Item0->isChecked());
       },
       3,
       {0, 1, 2},
       "",
       ""},
  };
  for (const TStepCase& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    ChooseSimilar(c.similar, Url("/list?f=7"));
    // Only ITEM2 needs a login: its page 7 comes first, and Next replays the login before page 2,
    // hence history {0, 1, 7} with nothing driven.
    if (Page() == 7) Next();
    ASSERT_EQ(Page(), 2);
    // The learned structure finds all three topic titles on the f=7 page.
    EXPECT_EQ(form_->ListView1->topLevelItemCount(), 3);
    c.drive(this, form_.get());
    EXPECT_EQ(Page(), c.page);
    EXPECT_EQ(form_->PageHistory(), c.history);
    // *c.page2 is false only for "", so an empty row value expects an empty address.
    EXPECT_EQ(form_->Page2URL(), *c.page2 ? Url(c.page2) : "");
    EXPECT_EQ(form_->Page3URL(), *c.page3 ? Url(c.page3) : "");
    // "< Previous" walks the history back.
    Previous();
    // Previous goes to the last page in the history: the ITEM3 row that ends on page 6 with
    // history {0, 1, 2, 4, 5} returns to page 5.
    EXPECT_EQ(Page(), c.history.back());
    form_->done(QDialog::Rejected);
    // Rejecting the wizard removes its work folder on whatever page it was closed.
    EXPECT_TRUE(WorkFolders().empty());
  }
}

// ITEM4 lacks the properties to copy, so one message appears and the wizard stays on page 1,
// recording only page 0. A single Previous then reaches page 0, where Previous is disabled.
TEST_F(SimilarWizardTest, ACopyFailureStaysOnTheResourceChoiceAndOnePreviousReturnsToTheAddress) {
  Open();
  qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
  ChooseSimilar("ITEM4", Url("/list?f=7"));
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(answer.text, "Error occured.");
  EXPECT_EQ(form_->PageHistory(), std::vector<int32_t>{0});
  Previous();
  EXPECT_EQ(Page(), 0);
  EXPECT_FALSE(form_->Button2->isEnabled());
}

TEST_F(SimilarWizardTest, EnterInTheAddressActsAsNext) {
  Open();
  TypeAddress(Url("/list?f=7"));
  QTest::keyClick(form_->Edit1, Qt::Key_Return);
  EXPECT_EQ(Page(), 1);
}

TEST_F(SimilarWizardTest, NextWaitsForAResourceToBeFocused) {
  Open();
  TypeAddress(Url("/list?f=7"));
  Next();
  ASSERT_EQ(Page(), 1);
  EXPECT_FALSE(form_->Button1->isEnabled());
  Focus("FOLDER1");
  EXPECT_FALSE(form_->Button1->isEnabled());
  Focus("ITEM5");
  EXPECT_TRUE(form_->Button1->isEnabled());
}

TEST_F(SimilarWizardTest, OnlyAnAddressWithoutASchemeGetsOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"forum.example/list?f=2", "http://forum.example/list?f=2"},
      {"https://forum.example/list", "https://forum.example/list"},
      {"HTTP://forum.example/list", "HTTP://forum.example/list"},
  };
  for (const auto& [typed, kept] : cases) {
    SCOPED_TRACE(typed);
    Open();
    TypeAddress(typed);
    Next();
    EXPECT_EQ(form_->Edit1->text().toStdString(), kept);
    EXPECT_EQ(form_->ResourceURL(), kept);
    form_->done(QDialog::Rejected);
  }
}

// RES1 is taken by a resource and RES2 by another run's work folder, so the new ID is RES3.
TEST_F(SimilarWizardTest, TheNewIDSkipsTakenNamesAndASecondNextReplacesTheFirstWorkFolder) {
  // Another run's work folder and a resource folder take the first numbers.
  fs::create_directories(TempDirectoryPath() + "RES2");
  qmtest::WriteFileBytes(TempDirectoryPath() + "RES2/mine", "x");
  uitest::MakeResource({"RES1", "Taken", 0, 0, 0});
  Open();
  TypeAddress(Url("/list?f=7"));
  Next();
  EXPECT_EQ(form_->NewResourceID(), "RES3");
  // A second Next from page 0 reuses RES3 instead of taking RES4, so only RES2 and RES3 exist, and
  // only the owner may use RES3.
  Previous();
  Next();
  EXPECT_EQ(form_->NewResourceID(), "RES3");
  EXPECT_EQ(WorkFolders(), (std::vector<std::string>{"RES2", "RES3"}));
  struct stat st = {};
  ASSERT_EQ(::stat((TempDirectoryPath() + "RES3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Closing removes only the wizard's own work folder; RES2 and its file stay, and the test
  // removes them itself.
  form_->done(QDialog::Rejected);
  EXPECT_EQ(WorkFolders(), std::vector<std::string>{"RES2"});
  EXPECT_EQ(qmtest::ReadFileBytes(TempDirectoryPath() + "RES2/mine"), "x");
  fs::remove_all(TempDirectoryPath() + "RES2");
}

// The first download declares utf-8 and gives charset 1. Once the server fails, the second
// download leaves no charset (0) and no topics.
TEST_F(SimilarWizardTest, AFailedDownloadKeepsNoCharsetOfAnEarlierDownload) {
  Open();
  ChooseSimilar("ITEM1", Url("/list?f=7"));
  ASSERT_EQ(Page(), 2);
  EXPECT_EQ(form_->Charset(), 1);
  SetFailing(true);
  Previous();
  ASSERT_EQ(Page(), 1);
  // Answers the next modal window, the hint the failed download raises; its text is then checked
  // in AppHintForm1's memo.
  wiztest::AnswerNextModal();
  Next();
  ASSERT_EQ(Page(), 2);
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(form_->Charset(), 0);
  EXPECT_EQ(AppHintForm1->Memo1->toPlainText().toStdString(),
            qmtest::kAddressOrServerError +
                "\nCause: the server answered with the HTTP status 500 Internal Server Error");
}

// The access error says why the page did not come, after its own text.
TEST_F(SimilarWizardTest, AFailedDownloadNamesItsCause) {
  // Each row serves one way a download can fail. Its hint shows the row's advice, then "Cause: "
  // and the row's cause, and the wizard still reaches page 2 with no topics.
  qmtest::DownloadFailures failures;
  ASSERT_TRUE(failures.Start());
  for (const qmtest::TDownloadFailureRow& row : failures.Rows()) {
    SCOPED_TRACE(row.name);
    Open();
    QString shown;
    const auto answer = uitest::AnswerHint(&shown);
    ChooseSimilar("ITEM1", row.url);
    EXPECT_EQ(answer->count, 1);
    EXPECT_EQ(shown.toStdString(), row.advice + "\nCause: " + row.cause);
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
    form_->done(QDialog::Rejected);
  }
}

// A check page whose page did not come (an error status, a refused port, a
// server that never answers) says so, why, and how to go on; it is not judged and
// shows nothing, but the way to the other wizard, which adds nothing from
// that page, stays open. A corrected address that serves the page brings
// the page and its answers back.
TEST_F(SimilarWizardTest, ACheckPageWhosePageDidNotComeLeadsOnlyToTheOtherWizard) {
  qmtest::DownloadFailures failures;
  ASSERT_TRUE(failures.Start());
  const std::string nodes = qm::ResourcesFolderPath() + "nodes.xml";
  const QString line = LangForm->Edit188->text();
  ASSERT_FALSE(line.isEmpty());
  for (const qmtest::TDownloadFailureRow& row : failures.Rows()) {
    // Only these three failure kinds are checked here.
    if (row.name != "server error" && row.name != "refused" && row.name != "stalled") continue;
    SCOPED_TRACE(row.name);
    Open();
    QString shown;
    const auto answer = uitest::AnswerHint(&shown);
    // What the check page offers while its download runs.
    bool waited = false, nextWhileWaiting = false, answeredWhileWaiting = false;
    // Firing every millisecond during the run, the timer records once what page 2 offers while
    // busy. Only the stalled server is sure to be seen busy; the others may answer before the
    // timer fires.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (waited || Page() != 2 || !form_->Busy()) return;
      waited = true;
      nextWhileWaiting = form_->Button1->isEnabled();
      answeredWhileWaiting = form_->RadioButton1->isChecked() || form_->RadioButton2->isChecked();
    });
    watch.start(1);
    ChooseSimilar("ITEM1", row.url);
    watch.stop();
    EXPECT_EQ(answer->count, 1);
    ASSERT_EQ(Page(), 2);
    if (row.name == "stalled") {
      EXPECT_TRUE(waited);
    }
    EXPECT_FALSE(nextWhileWaiting);
    EXPECT_FALSE(answeredWhileWaiting);
    // The failed state: the LangForm error line with its cause, RadioButton1 and the Label35 link
    // disabled, RadioButton2 still free, and no topics.
    const auto failedPage = [&] {
      EXPECT_TRUE(form_->Label36->isVisible());
      EXPECT_EQ(form_->Label36->text(), line + "\nCause: " + QString::fromStdString(row.cause));
      EXPECT_FALSE(form_->RadioButton1->isEnabled());
      EXPECT_FALSE(form_->RadioButton1->isChecked());
      EXPECT_TRUE(form_->RadioButton2->isEnabled());
      EXPECT_FALSE(form_->Label35->isEnabled());
      EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
    };
    failedPage();
    EXPECT_FALSE(form_->Button1->isEnabled());
    EXPECT_FALSE(form_->RadioButton2->isChecked());
    // Nothing to judge and nothing to show.
    form_->Button1Click();
    EXPECT_EQ(Page(), 2);
    Click(form_->RadioButton1);
    EXPECT_FALSE(form_->RadioButton1->isChecked());
    EXPECT_FALSE(form_->Button1->isEnabled());
    // Neither a click on the disabled link nor a direct Label35Click shows the page window.
    ClickLink(form_->Label35);
    form_->Label35Click();
    EXPECT_FALSE(Form7->isVisible());
    // The answer that needs no page leads to page 3, and back again.
    Click(form_->RadioButton2);
    EXPECT_TRUE(form_->Button1->isEnabled());
    Next();
    ASSERT_EQ(Page(), 3);
    // Returning from page 3 shows the hint a second time and the same failed state, with
    // RadioButton2 still checked.
    Previous();
    ASSERT_EQ(Page(), 2);
    EXPECT_EQ(answer->count, 2);
    failedPage();
    EXPECT_TRUE(form_->RadioButton2->isChecked());
    EXPECT_TRUE(form_->Button1->isEnabled());

    // A corrected address: the page and its answers as ever.
    Previous();
    Previous();
    ASSERT_EQ(Page(), 0);
    // The good address raises no hint, so the count stays 2. RadioButton2 stays checked, and
    // RadioButton1 can be chosen again and leads to page 6.
    ChooseSimilar("ITEM1", Url("/list?f=7"));
    ASSERT_EQ(Page(), 2);
    EXPECT_EQ(answer->count, 2);
    EXPECT_FALSE(form_->Label36->isVisible());
    EXPECT_EQ(form_->ListView1->topLevelItemCount(), 3);
    EXPECT_TRUE(form_->Label35->isEnabled());
    EXPECT_TRUE(form_->Button1->isEnabled());
    // The answer given before comes back with the page; the other one is free again.
    EXPECT_TRUE(form_->RadioButton2->isChecked());
    EXPECT_TRUE(form_->RadioButton1->isEnabled());
    Click(form_->RadioButton1);
    EXPECT_TRUE(form_->RadioButton1->isChecked());
    Next();
    EXPECT_EQ(Page(), 6);
    form_->done(QDialog::Rejected);

    // Page 3's way to the Resource Addition Wizard from a page that never came.
    const std::string nodesBefore = qmtest::ReadFileBytes(nodes);
    Open();
    ChooseSimilar("ITEM1", row.url);
    ASSERT_EQ(Page(), 2);
    const std::string id = form_->NewResourceID();
    form3_->PresetURL.clear();
    Click(form_->RadioButton2);
    Next();
    ASSERT_EQ(Page(), 3);
    ASSERT_TRUE(form_->RadioGroup1Item0->isChecked());
    Next();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->result(), kSimilarWizardSwitchToAddition);
    EXPECT_EQ(form3_->PresetURL, row.url);
    EXPECT_FALSE(fs::exists(qm::ResourcesFolderPath() + id));
    EXPECT_FALSE(qm::TResourcesTree(qm::ResourcesFolderPath()).GetNodeByID(id));
    EXPECT_EQ(qmtest::ReadFileBytes(nodes), nodesBefore);
  }
}

// An unreadable structure file yields no topics and no message, and Next stays enabled.
TEST_F(SimilarWizardTest, AStructureThatCannotBeReadShowsNoTopicsAndNoMessage) {
  qmtest::WriteFileBytes(uitest::ResourceFolder("ITEM1") + "Resource.sstr2", "not a structure");
  qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
  Open();
  ChooseSimilar("ITEM1", Url("/list?f=7"));
  ASSERT_EQ(Page(), 2);
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(answer.count, 0);
  EXPECT_TRUE(form_->Button1->isEnabled());
}

TEST_F(SimilarWizardTest, ShowTheResourcePageLoadsTheConvertedPageOncePerDownload) {
  Open();
  ChooseSimilar("ITEM1", Url("/list?f=7"));
  ASSERT_EQ(Page(), 2);
  ClickLink(form_->Label35);
  EXPECT_TRUE(Form7->isVisible());
  EXPECT_EQ(Form7->parentWidget(), form_.get());
  QWebEngineView* view = Form7->WebBrowser1();
  ASSERT_NE(view, nullptr);
  // The load itself, not only the address asked for: the window's page
  // refuses every load it did not make itself.
  bool finished = false;
  bool ok = false;
  QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool success) {
    finished = true;
    ok = success;
  });
  ASSERT_TRUE(uitest::WaitUntil([&] { return finished; }));
  EXPECT_TRUE(ok);
  QString text;
  bool answered = false;
  // toPlainText answers through a callback, hence the wait for it.
  view->page()->toPlainText([&](const QString& plain) {
    text = plain;
    answered = true;
  });
  ASSERT_TRUE(uitest::WaitUntil([&] { return answered; }));
  EXPECT_TRUE(text.contains("Beta topic")) << text.toStdString();
  const QUrl converted =
      QUrl::fromLocalFile(QString::fromStdString(form_->WorkFolder() + "converted_document.htm"));
  EXPECT_EQ(view->url(), converted);
  // Shown again, the window keeps what it shows.
  view->setUrl(QUrl("about:blank"));
  ClickLink(form_->Label35);
  EXPECT_EQ(view->url(), QUrl("about:blank"));
  // A new download of the page is shown anew.
  Previous();
  Next();
  ASSERT_EQ(Page(), 2);
  ClickLink(form_->Label35);
  EXPECT_EQ(view->url(), converted);
  Form7->hide();
}

// Names of the children of an element, in order.
std::vector<std::string> ChildNames(const qm::XmlElement& e) {
  std::vector<std::string> names;
  for (qm::XmlElement c = e.FirstChild(); c; c = c.NextSibling()) names.push_back(c.Name());
  return names;
}

TEST_F(SimilarWizardTest, TheCreatedResourceCopiesTheSimilarOneAndStandsLastInItsFolder) {
  ::chmod((uitest::ResourceFolder("ITEM2") + "authorization.data").c_str(), 0644);
  Open();
  ChooseSimilar("ITEM2", Url("/list?f=7"));
  ASSERT_EQ(Page(), 7);
  Next();
  ASSERT_EQ(Page(), 2);
  {
    // The similar resource downloads with the alternative method; the new one must not.
    qm::TResourceProperties old(form_->WorkFolder() + "old_Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(old, "AlternativeHTMLGettingMethod", "1"));
  }
  Next();
  ASSERT_EQ(Page(), 6);
  // The display name defaults to the downloaded page's title. CheckBox3 starts ticked and is
  // unticked here, whereas the modal run that leaves it ticked ends with
  // kSimilarWizardSynchronize.
  EXPECT_EQ(form_->Edit2->text(), "Other Forum");
  EXPECT_TRUE(form_->CheckBox3->isChecked());
  form_->Edit2->setText("New forum");
  Click(form_->CheckBox3);
  Next();
  EXPECT_FALSE(form_->isVisible());
  const std::string id = form_->NewResourceID();
  // No RES name is taken in this profile, so the first free ID is RES1.
  ASSERT_EQ(id, "RES1");
  EXPECT_TRUE(WorkFolders().empty());

  const std::string folder = uitest::ResourceFolder(id);
  const qm::TResourceProperties p(folder + "Properties.xml");
  // Only these elements, in this order. Charset "1" comes from the download, not from the similar
  // resource's "2", while the changeable info fields and the login flag are copied.
  EXPECT_EQ(ChildNames(p.Root()), (std::vector<std::string>{"General", "ChangeableInfoFields"}));
  EXPECT_EQ(ChildNames(p.General()),
            (std::vector<std::string>{"ResourceURLs", "DisplayName", "Charset", "IsAuthorizationRequired"}));
  EXPECT_EQ(ChildNames(p.ResourceURLs()), (std::vector<std::string>{"BaseURL", "Page2URL", "Page3URL"}));
  EXPECT_EQ(qm::GetGeneralValue(p, "DisplayName", ""), "New forum");
  EXPECT_EQ(qm::GetResourceURLsValue(p, "BaseURL", ""), Url("/list?f=7"));
  EXPECT_EQ(qm::GetResourceURLsValue(p, "Page2URL", ""), Url("/list?f=7&start=20"));
  EXPECT_EQ(qm::GetResourceURLsValue(p, "Page3URL", ""), Url("/list?f=7&start=40"));
  EXPECT_EQ(qm::GetGeneralValue(p, "Charset", ""), "1");
  EXPECT_EQ(qm::ReadChangeableInfoFields(p), (std::vector<std::string>{"0A1B2C3D", "TOC:1-2"}));
  EXPECT_EQ(qm::GetGeneralValue(p, "IsAuthorizationRequired", ""), "1");
  EXPECT_EQ(qm::GetGeneralValue(p, "AlternativeHTMLGettingMethod", "none"), "none");

  const std::string similar = uitest::ResourceFolder("ITEM2");
  EXPECT_EQ(qmtest::ReadFileBytes(folder + "Resource.sstr2"),
            qmtest::ReadFileBytes(similar + "Resource.sstr2"));
  EXPECT_EQ(qmtest::ReadFileBytes(folder + "authorization.data"),
            qmtest::ReadFileBytes(similar + "authorization.data"));
  struct stat st = {};
  ASSERT_EQ(::stat((folder + "authorization.data").c_str(), &st), 0);
  // The copied login file is readable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Last in the similar resource's folder, on disk and in the main window.
  qm::TResourcesTree tree(qm::ResourcesFolderPath());
  const qm::XmlElement parent = tree.GetNodeByID("FOLDER1");
  ASSERT_TRUE(parent);
  qm::XmlElement last;
  // Keeps the last child, which must be the new resource, after ITEM4.
  for (qm::XmlElement c = parent.FirstChild(); c; c = c.NextSibling()) last = c;
  EXPECT_EQ(last.Attribute("ID"), id);
  QTreeWidgetItem* folderNode = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "FOLDER1");
  ASSERT_NE(folderNode, nullptr);
  // In the main window's tree the resource is also last, with zero new and changed topics, and it
  // is selected.
  QTreeWidgetItem* node = folderNode->child(folderNode->childCount() - 1);
  ASSERT_NE(NodeData(node), nullptr);
  EXPECT_EQ(NodeData(node)->ID, id);
  EXPECT_EQ(NodeData(node)->Name, "New forum");
  EXPECT_EQ(NodeData(node)->NewTopics, "0");
  EXPECT_EQ(NodeData(node)->ChangedTopics, "0");
  EXPECT_EQ(Form1->VirtualStringTree1->currentItem(), node);
}

// A step of making the resource fails (as on a full disk): the error is shown,
// neither a folder nor a node of the resource exists, and the wizard stays
// on its last page, from where "Next >" tries again.
TEST_F(SimilarWizardTest, AResourceThatCannotBeMadeWholeLeavesNoFolderAndNoNode) {
  // spoiled names a work-folder file that is replaced by a folder with content, so copying it
  // fails. stagingBlocked puts a plain file where the Staging folder would go.
  struct TCase {
    const char* what;
    const char* similar;
    const char* spoiled;  // in the work folder, made a folder; "" for none
    bool stagingBlocked;  // a file stands where the staging folder goes
  };
  const TCase cases[] = {
      {"the structure cannot be copied", "ITEM1", "Resource.sstr2", false},
      {"the login cannot be copied", "ITEM2", "authorization.data", false},
      {"nothing can be staged", "ITEM1", "", true},
  };
  const std::string staging = qm::DataFolderPath() + "Staging";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    ChooseSimilar(c.similar, Url("/list?f=7"));
    if (Page() == 7) Next();
    ASSERT_EQ(Page(), 2);
    Next();
    ASSERT_EQ(Page(), 6);
    const std::string id = form_->NewResourceID();
    const std::string spoiled = *c.spoiled ? form_->WorkFolder() + c.spoiled : "";
    std::string kept;
    if (!spoiled.empty()) {
      // The file's bytes are kept so the retry can restore it.
      kept = qmtest::ReadFileBytes(spoiled);
      fs::remove(spoiled);
      fs::create_directories(spoiled + "/inside");
    }
    if (c.stagingBlocked) qmtest::WriteFileBytes(staging, "");
    {
      qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
      Next();
      EXPECT_EQ(answer.count, 1);
      EXPECT_EQ(answer.text, "Error occurred.");
    }
    // After the failure the wizard stays on page 6, the resource is absent from disk, nodes.xml
    // and the main window, and Staging is left exactly as the test made it.
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(Page(), 6);
    EXPECT_FALSE(fs::exists(qm::ResourcesFolderPath() + id));
    EXPECT_EQ(FindTreeNodeByResourceID(Form1->VirtualStringTree1, id), nullptr);
    EXPECT_FALSE(qm::TResourcesTree(qm::ResourcesFolderPath()).GetNodeByID(id));
    EXPECT_EQ(fs::is_regular_file(staging), c.stagingBlocked);
    EXPECT_EQ(fs::exists(staging), c.stagingBlocked);

    if (!spoiled.empty()) {
      fs::remove_all(spoiled);
      qmtest::WriteFileBytes(spoiled, kept);
    }
    // With the obstacle gone, the same Next succeeds: the structure matches the similar one, the
    // node exists, and no Staging remains.
    fs::remove(staging);
    Next();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(qmtest::ReadFileBytes(qm::ResourcesFolderPath() + id + "/Resource.sstr2"),
              qmtest::ReadFileBytes(uitest::ResourceFolder(c.similar) + "Resource.sstr2"));
    EXPECT_NE(FindTreeNodeByResourceID(Form1->VirtualStringTree1, id), nullptr);
    EXPECT_FALSE(fs::exists(staging));
  }
}

TEST_F(SimilarWizardTest, EveryCloseRemovesTheWorkFolder) {
  struct TClose {
    const char* what;
    std::function<void()> reach;
  };
  const std::vector<TClose> cases = {
      {"page 1",
       [this] {
         TypeAddress(Url("/list?f=7"));
         Next();
       }},
      {"page 2", [this] { ChooseSimilar("ITEM1", Url("/list?f=7")); }},
      {"page 4",
       [this] {
         ChooseSimilar("ITEM3", Url("/list?f=7"));
         Next();
       }},
  };
  for (const TClose& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    c.reach();
    // Each reached page has exactly one work folder, and Button3 removes it as it closes the
    // wizard.
    EXPECT_EQ(WorkFolders().size(), 1u);
    Click(form_->Button3);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(WorkFolders().empty());
  }
}

TEST_F(SimilarWizardTest, ACaptureCountsOnlyOnItsShownPageAndOnce) {
  Open();
  ChooseSimilar("ITEM3", Url("/list?f=7"));
  // Not shown yet: page 2.
  form_->DeliverCapturedAddress(4, Url("/list?f=7&start=20"));
  EXPECT_EQ(Page(), 2);
  Next();
  ASSERT_EQ(Page(), 4);
  // A capture for page 5 while page 4 shows is ignored.
  form_->DeliverCapturedAddress(5, Url("/elsewhere"));
  EXPECT_EQ(Page(), 4);
  form_->DeliverCapturedAddress(4, Url("/list?f=7&start=20"));
  ASSERT_EQ(Page(), 5);
  // A late navigation of the page left behind moves nothing.
  form_->DeliverCapturedAddress(4, Url("/list?f=7&start=60"));
  EXPECT_EQ(Page(), 5);
  EXPECT_EQ(form_->Page2URL(), Url("/list?f=7&start=20"));
  Click(form_->CheckBox2);
  Next();
  ASSERT_EQ(Page(), 6);
  // Page 5 is left behind, so its capture neither moves the wizard nor sets Page3URL.
  form_->DeliverCapturedAddress(5, Url("/list?f=7&start=40"));
  EXPECT_EQ(Page(), 6);
  EXPECT_EQ(form_->Page3URL(), "");
}

TEST_F(SimilarWizardTest, OneLinkFollowedOnPageFourInTheRealBrowserIsCaptured) {
  Open();
  ChooseSimilar("ITEM3", Url("/list?f=7"));
  Next();
  ASSERT_EQ(Page(), 4);
  QWebEngineView* view = form_->Browser(4);
  ASSERT_NE(view, nullptr);
  // Waits until page 4's browser has loaded the typed address, so the navigations below start from
  // it.
  ASSERT_TRUE(qmtest::WaitFor([&] {
    return view->url().toString().toStdString() == Url("/list?f=7") && !form_->BrowserPage(4)->Loading();
  }));
  // A script's navigation is no user's.
  view->page()->runJavaScript("location.href='/list?f=9';");
  qmtest::ServeEvents(300);
  EXPECT_EQ(Page(), 4);
  // A click on the "next" link counts as the user's navigation: its address becomes Page2URL and
  // page 5 shows.
  ASSERT_TRUE(qmtest::ClickElement(view, "#next"));
  ASSERT_TRUE(uitest::WaitUntil([&] { return Page() == 5; }));
  EXPECT_EQ(form_->Page2URL(), Url("/list?f=7&start=20"));
  EXPECT_EQ(form_->PageHistory(), (std::vector<int32_t>{0, 1, 2, 4}));
  // The page left behind shows nothing any more.
  EXPECT_TRUE(uitest::WaitUntil([&] { return view->url().toString() == "about:blank"; }));
}

TEST_F(SimilarWizardTest, EachRunReplaysTheCopiedLoginAgain) {
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Open();
    ChooseSimilar("ITEM2", Url("/list?f=7"));
    ASSERT_EQ(Page(), 7);
    Next();
    ASSERT_EQ(Page(), 2);
    // Each run replays the stored login anew, so the post count equals the run number; the work
    // folder's copy of the login is 0600.
    EXPECT_EQ(Posts(), run);
    struct stat st = {};
    ASSERT_EQ(::stat((form_->WorkFolder() + "authorization.data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    form_->done(QDialog::Rejected);
  }
}

TEST_F(SimilarWizardTest, TheModalRunEndsWithTheResultTheOpenerActsOn) {
  struct TRun {
    const char* what;
    std::function<void()> act;
    int result;
    std::string preset;
    int accessType;
  };
  const std::string address = Url("/list?f=7");
  const std::vector<TRun> runs = {
      {"switch link, address as typed",
       [this] {
         TypeAddress("forum.example/x");
         // The switch link on page 0 hands over the address as typed, without the scheme Next
         // would add, and with no access type.
         ClickLink(form_->Label6);
       },
       kSimilarWizardSwitchToAddition, "forum.example/x", -1},
      {"new login settings",
       [this, address] {
         ChooseSimilar("ITEM2", address);
         // Choosing the second login option on page 7 hands the address over with access type 1.
         SetRadioGroupIndex(form_->RadioGroup2, 1);
         Next();
       },
       kSimilarWizardSwitchToAddition, address, 1},
      {"fields recognised wrongly",
       [this, address] {
         ChooseSimilar("ITEM1", address);
         Click(form_->RadioButton2);
         Next();
         // Page 3's preselected choice hands over the address with no access type.
         Next();
       },
       kSimilarWizardSwitchToAddition, address, -1},
      {"created, synchronise now",
       [this, address] {
         ChooseSimilar("ITEM1", address);
         Next();
         // Passing pages 2 and 6 with their options as they are ends with
         // kSimilarWizardSynchronize and presets nothing.
         Next();
       },
       kSimilarWizardSynchronize, "", -1},
  };
  for (const TRun& r : runs) {
    SCOPED_TRACE(r.what);
    // Reset before each run, so each run's preset is checked on its own.
    form3_->PresetURL.clear();
    form3_->PresetAccessType = -1;
    WhenModal(r.act);
    EXPECT_EQ(form_->exec(), r.result);
    EXPECT_EQ(form3_->PresetURL, r.preset);
    EXPECT_EQ(form3_->PresetAccessType, r.accessType);
    EXPECT_TRUE(WorkFolders().empty());
  }
}

TEST_F(SimilarWizardTest, TheCommandSynchronisesTheCreatedResourceOrOpensTheAdditionWizard) {
  // The command queues synchronisation in Form2, so Form2 must exist first.
  Form2 = new TForm2();
  EXPECT_TRUE(Form1->AddaSimilarResource1->isEnabled());
  EXPECT_TRUE(Form1->ToolButton7->isEnabled());
  WhenModal([this] {
    ChooseSimilar("ITEM1", Url("/list?f=7"));
    Next();
    Next();
  });
  // The command runs the wizard modally; RES1 is queued, and the queue empties as synchronisation
  // runs.
  Form1->AddaSimilarResource1->trigger();
  std::vector<std::string> queued;
  for (int i = 0; i < Form2->ListView1->topLevelItemCount(); ++i)
    queued.push_back(Form2->RowData(Form2->ListView1->topLevelItem(i))->ID);
  EXPECT_EQ(queued, std::vector<std::string>{"RES1"});
  EXPECT_TRUE(Form2->isVisible());
  EXPECT_TRUE(uitest::WaitUntil([] { return Form2->ListView1->topLevelItemCount() == 0; }));

  // The switch shows the Resource Addition Wizard with the typed address.
  bool additionShown = false;
  WhenModal([this, &additionShown] {
    TypeAddress("forum.example/y");
    // Heap-allocated and freed with deleteLater because it stops itself from its own timeout. It
    // waits until form3_ is the active modal widget, checks the handed-over address, and closes
    // it.
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [this, poll, &additionShown] {
      if (QApplication::activeModalWidget() != form3_.get()) return;
      additionShown = true;
      EXPECT_EQ(form3_->Edit1->text(), "forum.example/y");
      poll->stop();
      poll->deleteLater();
      form3_->done(QDialog::Rejected);
    });
    poll->start(5);
    ClickLink(form_->Label6);
  });
  Form1->ToolButton7->trigger();
  EXPECT_TRUE(additionShown);
  delete Form2;
  Form2 = nullptr;
}

// Handed over to the Resource Addition Wizard, from page 3 or from page 0,
// the resource taught there ends as "Add a New Resource" ends it: the ticked
// synchronisation starts, and its site's search is offered.
TEST_F(SimilarWizardTest, AHandOverToTheAdditionWizardEndsAsAddingANewResourceDoes) {
  Form2 = new TForm2();
  const std::string address = Url("/list?f=7");
  // The addition wizard, once shown with the handed-over address, taught the
  // page's titles and finished with "synchronise" ticked.
  const auto teachWhenShown = [this](const std::string& name) {
    qmtest::WhenModal(form3_.get(), [this, name] {
      const auto page = [this] { return form3_->PageControl1->currentIndex(); };
      Click(form3_->Button1);
      ASSERT_EQ(page(), 6);
      // Each title is delivered as a click on page 6 at its offsets in page_, the page the server
      // serves.
      for (const char* title : {"Alpha topic", "Beta topic"}) {
        const auto at = wiztest::OffsetsOf(page_, title);
        form3_->DeliverClick(6, at.first, at.second);
      }
      // At most ten clicks of Next until page 13, answering page 10 and page 4 on the way; the
      // guard ends the loop on a page that never advances.
      for (int guard = 0; guard < 10 && page() != 13; ++guard) {
        if (page() == 10) form3_->RadioGroup3Item1->setChecked(true);
        if (page() == 4) Click(form3_->CheckBox1);
        Click(form3_->Button1);
      }
      ASSERT_EQ(page(), 13);
      form3_->CheckBox3->setChecked(true);
      form3_->Edit2->setText(QString::fromStdString(name));
      Click(form3_->Button1);
    });
  };
  struct THandOver {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<THandOver> handOvers = {
      {"page 3, add this resource using the Resource Addition Wizard",
       [this, address] {
         ChooseSimilar("ITEM1", address);
         Click(form_->RadioButton2);
         Next();
         ASSERT_EQ(Page(), 3);
         ASSERT_TRUE(form_->RadioGroup1Item0->isChecked());
         Next();
       }},
      {"page 0, switch to the Resource Addition Wizard",
       [this, address] {
         TypeAddress(address);
         ClickLink(form_->Label6);
       }},
  };
  for (const THandOver& handOver : handOvers) {
    SCOPED_TRACE(handOver.what);
    Form2->Memo1->clear();
    // A name for each hand-over lets its log lines be told apart.
    const std::string name = std::string("Handed over from ") + handOver.what;
    teachWhenShown(name);
    WhenModal(handOver.act);
    Form1->AddaSimilarResource1->trigger();
    // The addition wizard finished, and its resource is in the main window, queued in Form2, and
    // offered for site search in the hints panel.
    ASSERT_TRUE(form3_->IsWizardFinished());
    const std::string id = form3_->TargetResourceIDText().toStdString();
    ASSERT_NE(FindTreeNodeByResourceID(Form1->VirtualStringTree1, id), nullptr);
    EXPECT_TRUE(Form2->IsResourceQueued(id));
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form1->SiteSearchCandidateID, id);
    EXPECT_TRUE(Form1->HintsPanel->isVisible());
    EXPECT_TRUE(uitest::WaitUntil([] { return !Form2->isVisible(); }));
    const QString log = Form2->Memo1->toPlainText();
    // The synchronisation log names the resource together with both LangForm lines.
    EXPECT_TRUE(log.contains(QString::fromStdString(name) + LangForm->Edit44->text())) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromStdString(name) + " - " + LangForm->Edit48->text()))
        << log.toStdString();
    // The hints panel and candidate are reset so the next hand-over's checks start fresh.
    Form1->HideHintsPanelPage(-1);
    Form1->SiteSearchCandidateID.clear();
  }
  delete Form2;
  Form2 = nullptr;
}

}  // namespace
// A page past the recognition's limits shows no topics and says why; the
// wizard is not left busy, and "Cancel" closes it.
TEST_F(SimilarWizardTest, APageTheRecognitionRefusesShowsNoTopicsAndLeavesTheWizardFree) {
  {
    // Changed under the lock because the /list handler reads page_ on the server's thread.
    std::lock_guard<std::mutex> lock(mutex_);
    page_ = wiztest::RefusedPage();
  }
  Open();
  {
    qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
    ChooseSimilar("ITEM3", Url("/list?f=7"));
    if (Page() == 7) Next();
    EXPECT_EQ(answer.count, 1);
    // The refused page raises one message with LangForm's Edit150 text.
    EXPECT_EQ(answer.text, LangForm->Edit150->text());
  }
  EXPECT_EQ(Page(), 2);
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 0);
  // The wizard is neither busy nor showing Form4, and Button3 still closes it.
  EXPECT_FALSE(form_->Busy());
  EXPECT_FALSE(Form4->isVisible());
  Click(form_->Button3);
  EXPECT_TRUE(uitest::WaitUntil([&] { return !form_->isVisible(); }));
}

}  // namespace simtest
