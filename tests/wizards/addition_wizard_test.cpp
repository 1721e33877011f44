/*
 * Drives the resource addition wizard against the fixture's served topic list and checks what it
 * leaves behind. The main-road test teaches two titles on page 6, answers pages 7 onward with
 * their defaults until the name page 13, and finishes. It then checks the resource folder, its
 * properties and structure file, nodes.xml and the selected node in the main window's tree. The
 * failure test feeds failing addresses from a table of download failures and checks the hint, page
 * 6's message and buttons, and the way back to page 0. The fixture's wizard is shared within a
 * test, so the failure test closes it with done(Rejected) before each new Open.
 */
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "addition_wizard_fixture.h"
#include "download_failures.h"
#include "platform/folder_ops.h"
#include "platform/paths.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/folders.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/xml_document.h"
#include "tests/ui/modal_answer.h"
#include "ui/views/resources_tree_views.h"

namespace fs = std::filesystem;

namespace wiztest {
namespace {

// Lists the ID attribute of each top-level child of nodes.xml in document order, so back() is the
// most recently appended node; a failed load is reported through EXPECT_TRUE and the loop still
// runs.
std::vector<std::string> RootChildIDs() {
  qm::XmlDocument doc;
  EXPECT_TRUE(doc.LoadFile(qm::ResourcesFolderPath() + "nodes.xml"));
  std::vector<std::string> ids;
  for (const qm::XmlElement& e : doc.DocumentElement().Children()) ids.push_back(e.Attribute("ID"));
  return ids;
}

// Pages 7 and after, down to the name page, answering each as its default
// does and declaring no page of earlier topics.
void AnswerDefaultsToNamePage(AdditionWizardTest* t, std::vector<int>* pages) {
  // The guard of 10 steps ends the walk if page 13 is never reached, so the caller's ASSERT fails
  // and prints the recorded pages instead of looping forever.
  for (int guard = 0; guard < 10 && t->Page() != 13; ++guard) {
    pages->push_back(t->Page());
    if (t->Page() == 10) t->form()->RadioGroup3Item1->setChecked(true);  // no more fields
    if (t->Page() == 4) t->ClickWidget(t->form()->CheckBox1);
    t->Next();
  }
}

// Return in the address edit must take the same jump from page 0 to page 6 that "Next >" takes in
// TeachTitles.
TEST_F(AdditionWizardTest, EnterInTheAddressActsAsNext) {
  Open();
  TypeAddress(ListURL());
  QTest::keyClick(form_->Edit1, Qt::Key_Return);
  EXPECT_EQ(Page(), 6);
}

TEST_F(AdditionWizardTest, TheMainRoadAddsTheResourceToTheFolderAndTheTree) {
  Open();
  ASSERT_EQ(Page(), 0);
  EXPECT_EQ(form_->Edit1->text(), "http://");
  EXPECT_FALSE(form_->Button2->isEnabled());
  TeachTitles();
  // Page 7 lists all three topics of kListPage, and row 1, the second taught title, is drawn in
  // bold.
  EXPECT_EQ(form_->ListView2->topLevelItemCount(), 3);
  EXPECT_EQ(form_->ListView2->topLevelItem(1)->text(0), "Beta topic");
  EXPECT_TRUE(form_->ListView2->topLevelItem(1)->font(0).bold());
  std::vector<int> pages;
  AnswerDefaultsToNamePage(this, &pages);
  ASSERT_EQ(Page(), 13) << ::testing::PrintToString(pages);
  EXPECT_EQ(form_->Edit2->text(), "Test Forum");
  form_->Edit2->setText("My forum");
  // The work ID and folder are read before the last Next, because finishing removes the work
  // folder that the checks below expect to be gone.
  const std::string id = form_->State().WorkResourceID;
  const std::string work = WorkFolder();
  Next();

  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->IsWizardFinished());
  EXPECT_EQ(form_->TargetResourceIDText().toStdString(), id);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(fs::exists(qm::DataFolderPath() + "Staging"));
  const std::string folder = qm::ResourcesFolderPath() + id + "/";
  qm::TResourceProperties properties(folder + "Properties.xml");
  EXPECT_EQ(qm::GetGeneralValue(properties, "DisplayName", "-"), "My forum");
  EXPECT_EQ(qm::GetGeneralValue(properties, "IsAuthorizationRequired", "-"), "0");
  EXPECT_EQ(qm::GetGeneralValue(properties, "Charset", "-"), "0");
  EXPECT_EQ(qm::GetGeneralValue(properties, "AlternativeHTMLGettingMethod", "-"), "0");
  // The base URL is the typed address, and the second and third page URLs stay empty because only
  // one page was taught.
  EXPECT_EQ(qm::GetResourceURLsValue(properties, "BaseURL", "-"), ListURL());
  EXPECT_EQ(qm::GetResourceURLsValue(properties, "Page2URL", "-"), "");
  EXPECT_EQ(qm::GetResourceURLsValue(properties, "Page3URL", "-"), "");
  TInformationExtraction structure;
  ASSERT_TRUE(ReadResourceStructure(folder + "Resource.sstr2", structure));
  ASSERT_FALSE(structure.StandardFields.empty());
  EXPECT_EQ(structure.StandardFields[0].Name, "Topic");
  EXPECT_EQ(structure.StandardFields[0].ExamplePaths.size(), 1u);
  // The counts found on the page are named, and the replies mark a change.
  ASSERT_EQ(structure.TabledFields.size(), 2u);
  EXPECT_EQ(structure.TabledFields[0].Name, "Replies");
  EXPECT_EQ(structure.TabledFields[1].Name, "Views");
  const std::vector<std::string> changeable = qm::ReadChangeableInfoFields(properties);
  ASSERT_EQ(changeable.size(), 1u);
  // Changeable fields are stored by ID, and the one stored must be the ID of the first tabled
  // field, "Replies".
  EXPECT_EQ(changeable[0], structure.TabledFields[0].GetID());
  ASSERT_FALSE(RootChildIDs().empty());
  EXPECT_EQ(RootChildIDs().back(), id);
  // In the main window's tree the new node is current and selected, and it hangs under ROOT as the
  // last of its siblings.
  QTreeWidgetItem* node = Form1->VirtualStringTree1->currentItem();
  ASSERT_NE(node, nullptr);
  ASSERT_NE(NodeData(node), nullptr);
  EXPECT_EQ(NodeData(node)->ID, id);
  EXPECT_EQ(NodeData(node)->Name, "My forum");
  EXPECT_TRUE(node->isSelected());
  EXPECT_EQ(node->parent(), FindTreeNodeByResourceID(Form1->VirtualStringTree1, "ROOT"));
  EXPECT_EQ(node->parent()->indexOfChild(node), node->parent()->childCount() - 1);
}

// Page 0 and a download that fails: the page says why and the way back,
// asks for nothing it cannot take ("Next >" off), and "< Previous" gives
// page 0 back with the address and the access chosen.
TEST_F(AdditionWizardTest, AFailedDownloadSaysWhyOnItsPageAndPreviousKeepsTheAddress) {
  // The rows carry a url, advice and cause for each failure; only the three named ones are tried,
  // and rows must end at 3 so a renamed row cannot be skipped silently.
  qmtest::DownloadFailures failures;
  ASSERT_TRUE(failures.Start());
  const std::vector<std::string> tried = {"not found", "server error", "refused"};
  int rows = 0;
  for (const qmtest::TDownloadFailureRow& row : failures.Rows()) {
    if (std::find(tried.begin(), tried.end(), row.name) == tried.end()) continue;
    SCOPED_TRACE(row.name);
    ++rows;
    Open();
    ASSERT_EQ(Page(), 0);
    TypeAddress(row.url);
    QString shown;
    // AnswerHint records the hint's text in shown; its count must be 1 after Next and still 1
    // after Previous, so going back raises no second hint.
    const auto answer = uitest::AnswerHint(&shown);
    Next();
    ASSERT_EQ(Page(), 6);
    EXPECT_EQ(answer->count, 1);
    EXPECT_EQ(shown.toStdString(), row.advice + "\nCause: " + row.cause);
    EXPECT_TRUE(form_->Label12->isVisible());
    EXPECT_EQ(form_->Label12->text().toStdString(),
              "The resource page could not be downloaded. Click \"< Previous\" until the first page "
              "shows, and correct the address there.\nCause: " +
                  row.cause);
    EXPECT_FALSE(form_->Button1->isEnabled());
    EXPECT_TRUE(form_->Button2->isEnabled());
    Previous();
    ASSERT_EQ(Page(), 0);
    EXPECT_EQ(form_->Edit1->text().toStdString(), row.url);
    EXPECT_TRUE(form_->RadioGroup5Item0->isChecked());
    EXPECT_TRUE(form_->Button1->isEnabled());
    EXPECT_FALSE(form_->Button2->isEnabled());
    EXPECT_EQ(answer->count, 1);
    form_->done(QDialog::Rejected);
    // A new showing starts from the empty address again.
    Open();
    EXPECT_EQ(form_->Edit1->text(), "http://");
    form_->done(QDialog::Rejected);
  }
  EXPECT_EQ(rows, 3);

  // The access chosen stays too: the way back from the login pages.
  Open();
  TypeAddress(ListURL());
  // RadioGroup5Item1 sends Next to page 16 instead of 6; Previous from there must restore both the
  // address and this choice.
  Click(form_->RadioGroup5Item1);
  Next();
  ASSERT_EQ(Page(), 16);
  Previous();
  ASSERT_EQ(Page(), 0);
  EXPECT_EQ(form_->Edit1->text().toStdString(), ListURL());
  EXPECT_TRUE(form_->RadioGroup5Item1->isChecked());
  form_->done(QDialog::Rejected);
}

}  // namespace
}  // namespace wiztest
