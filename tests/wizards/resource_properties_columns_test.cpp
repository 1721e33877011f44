// The sample page and the two column tabs of the Resource Properties window.
#include <QTimer>
#include <algorithm>
#include <string>

#include "browser/login_replay.h"
#include "download_failures.h"
#include "resource_properties_fixture.h"
#include "store/folders.h"
#include "sync/authorization_data.h"

namespace proptest {
namespace {

// The background a cell of the first row has when its column is marked, with white text.
const QColor kGrey(128, 128, 128);

// True only when the list has a first row and that row's cell in the column is grey on white; an
// empty list counts as unmarked. On the edit tab the mark follows the selected column, on the
// changeable tab each ticked column.
bool Greyed(QTreeWidget* list, int column) {
  QTreeWidgetItem* row = list->topLevelItem(0);
  return row && row->background(column).color() == kGrey && row->foreground(column).color() == Qt::white;
}

TEST_F(ResourcePropertiesTest, BothColumnTabsShareOneDownloadUntilTheAddressChanges) {
  Open();
  ClickTab(form_->TabSheet2);
  ClickTab(form_->TabSheet3);
  ClickTab(form_->TabSheet2);
  EXPECT_EQ(ListRequests(), 1);
  EXPECT_EQ(form_->ListView2->topLevelItemCount(), 3);
  EXPECT_EQ(form_->ListView1->topLevelItemCount(), 3);
  const std::string firstSample = form_->SampleFilePath();
  // The sample file lies in the temporary folder: its path starts with that folder's path.
  EXPECT_EQ(firstSample.rfind(TempDirectoryPath(), 0), 0u);

  ClickTab(form_->TabSheet1);
  form_->Edit2->setFocus();
  // Moving the cursor to the end without selecting makes the typed "?f=2" extend the address
  // rather than replace it.
  form_->Edit2->end(false);
  QTest::keyClicks(form_->Edit2, "?f=2");
  // The changed address makes the next showing download anew, once for both tabs.
  ClickTab(form_->TabSheet3);
  EXPECT_EQ(ListRequests(), 2);
  ClickTab(form_->TabSheet2);
  EXPECT_EQ(ListRequests(), 2);
  form_->done(QDialog::Rejected);
  // Cancelling removes the current sample, the earlier one and any _Properties.xml in the resource
  // folder.
  EXPECT_FALSE(Exists(form_->SampleFilePath()));
  EXPECT_FALSE(Exists(firstSample));
  EXPECT_FALSE(Exists(Folder() + "_Properties.xml"));
}

TEST_F(ResourcePropertiesTest, TheSampleIsPreparedUnderAWaitWindowOverThisWindow) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the window opens, so the list request made on the first showing of the tab finds
    // it.
    holding_ = true;
  }
  Open();
  // A known place for the window gives the wait window's centre something to be compared with.
  form_->move(40, 30);
  QString text;
  int windows = 0;
  QPoint waitCentre;
  QTimer poll;
  // The timer fires while the tab switch waits for its sample; it acts once only, when a request
  // is held and holding_ is still set, recording the wait windows and their centre, then clearing
  // holding_ and waking whoever waits on changed_.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (held_ == 0 || !holding_) return;
    }
    windows = VisibleWaitWindows(&text);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TMySplashWnd*>(w) && w->isVisible()) waitCentre = w->frameGeometry().center();
    // While the sample is being prepared the tabs cannot be switched.
    EXPECT_FALSE(form_->PageControl1->isEnabled());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  });
  poll.start(5);
  ClickTab(form_->TabSheet2);
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(text, LangForm->Edit122->text());
  // A few pixels of rounding are allowed: centres off by (2, 2) pass, by (3, 2) fail.
  EXPECT_LE((waitCentre - form_->frameGeometry().center()).manhattanLength(), 4);
  EXPECT_EQ(VisibleWaitWindows(), 0);
  EXPECT_TRUE(form_->PageControl1->isEnabled());
  EXPECT_EQ(form_->ComboBox2->count(), 3);
}

// A charset change decodes the downloaded sample again: the third row's title reads "Привет" in
// both tables, still after a single request.
TEST_F(ResourcePropertiesTest, ACharsetChangeRefillsBothTablesWithoutADownload) {
  Open();
  ClickTab(form_->TabSheet2);
  ClickTab(form_->TabSheet3);
  const QString defaultTitle = form_->ListView1->topLevelItem(2)->text(0);
  EXPECT_NE(defaultTitle, QString::fromUtf8("Привет"));
  ClickTab(form_->TabSheet1);
  ChooseCharset(2);
  ClickTab(form_->TabSheet3);
  EXPECT_EQ(form_->ListView1->topLevelItem(2)->text(0), QString::fromUtf8("Привет"));
  ClickTab(form_->TabSheet2);
  EXPECT_EQ(form_->ListView2->topLevelItem(2)->text(0), QString::fromUtf8("Привет"));
  EXPECT_EQ(ListRequests(), 1);
}

TEST_F(ResourcePropertiesTest, AFailedDownloadShowsTheAccessErrorAndTheNextShowingTriesAgain) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With missing_ set the list request fails; the expected message shows the server's 404 as its
    // cause.
    missing_ = true;
  }
  QString shown;
  auto answer = AnswerAccessError(&shown);
  Open();
  ClickTab(form_->TabSheet2);
  EXPECT_EQ(answer->count, 1);
  EXPECT_EQ(shown,
            LangForm->Edit221->text() + "\nCause: the server answered with the HTTP status 404 Not Found");
  // A failed showing leaves the edit tab empty and without a wait window.
  EXPECT_EQ(form_->ListView2->columnCount(), 0);
  EXPECT_EQ(form_->ComboBox2->count(), 0);
  EXPECT_FALSE(form_->Button1->isEnabled());
  EXPECT_EQ(VisibleWaitWindows(), 0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    missing_ = false;
  }
  ClickTab(form_->TabSheet1);
  ClickTab(form_->TabSheet2);
  // The next showing downloads again and, succeeding, shows no second error.
  EXPECT_EQ(answer->count, 1);
  EXPECT_EQ(ListRequests(), 2);
  EXPECT_EQ(form_->ComboBox2->count(), 3);
}

// The sample's access error says why the page did not come, after its own
// text; each address typed is tried anew.
TEST_F(ResourcePropertiesTest, AFailedDownloadNamesItsCause) {
  qmtest::DownloadFailures failures;
  ASSERT_TRUE(failures.Start());
  QString shown;
  auto answer = AnswerAccessError(&shown);
  Open();
  int answered = 0;
  // Each failure's address is typed anew, so every row adds exactly one error message whose text
  // is its advice, a line break and its cause.
  for (const qmtest::TDownloadFailureRow& row : failures.Rows()) {
    SCOPED_TRACE(row.name);
    ClickTab(form_->TabSheet1);
    TypeInto(form_->Edit2, QString::fromStdString(row.url));
    ClickTab(form_->TabSheet2);
    EXPECT_EQ(answer->count, ++answered);
    EXPECT_EQ(shown.toStdString(), row.advice + "\nCause: " + row.cause);
    EXPECT_EQ(form_->ListView2->columnCount(), 0);
  }
}

TEST_F(ResourcePropertiesTest, ALoginResourceReplaysItsLoginBeforeTheDownload) {
  {
    // The braces end the properties object before the window is opened.
    qm::TResourceProperties properties(Folder() + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "IsAuthorizationRequired", "1"));
  }
  HookAuthorizeInternal::FormSubmitInfo login;
  login.PageURL = server_.Url("/login");
  login.Form.FormName = "login";
  login.Form.Inputs = {{"user", "ann", 1}};
  ASSERT_TRUE(WriteAuthorizationData(Folder() + "authorization.data", login));
  // A login replays once per run and file; an earlier test of this process may have had it.
  RemoveAuthorizedLoginFile(Folder() + "authorization.data");
  Open();
  ClickTab(form_->TabSheet2);
  const std::vector<std::string> requests = Requests();
  // The index of a request, or the count of requests when it was never made, so the first two
  // checks also prove both login requests happened.
  const auto at = [&](const std::string& r) {
    return std::find(requests.begin(), requests.end(), r) - requests.begin();
  };
  ASSERT_LT(at("GET /login"), static_cast<long>(requests.size()));
  ASSERT_LT(at("POST /post"), static_cast<long>(requests.size()));
  // Both login requests come before the list's download.
  EXPECT_LT(at("GET /login"), at("GET /list"));
  EXPECT_LT(at("POST /post"), at("GET /list"));
  EXPECT_EQ(form_->ComboBox2->count(), 3);
}

TEST_F(ResourcePropertiesTest, RenamingAColumnToNothingListsItAsUnnamed) {
  Open();
  ClickTab(form_->TabSheet2);
  // The last column comes selected.
  EXPECT_EQ(form_->ComboBox2->currentIndex(), 2);
  EXPECT_EQ(form_->Edit5->text(), "Views");
  EXPECT_TRUE(Greyed(form_->ListView2, 2));
  EXPECT_FALSE(Greyed(form_->ListView2, 1));
  TypeInto(form_->Edit5, "");
  // Column numbers in the name count from one: the entry at index 2 is column 3.
  EXPECT_EQ(form_->ComboBox2->itemText(2), "<Unnamed column 3>");
  EXPECT_EQ(form_->ListView2->headerItem()->text(2), "");
  // The title is a standard field, so column 2 is the second tabled field.
  EXPECT_EQ(form_->SampleData().Structure.TabledFields[1].Name, "");
  // Selected again, the unnamed column shows an empty name.
  ClickHeader(form_->ListView2, 1);
  ClickHeader(form_->ListView2, 2);
  EXPECT_EQ(form_->Edit5->text(), "");
  ClickTab(form_->TabSheet3);
  EXPECT_EQ(form_->CheckListBox1->item(2)->text(), "<Unnamed column 3>");
  // OK stores the empty name on disk as well.
  Click(form_->BitBtn2);
  EXPECT_EQ(StoredStructure().TabledFields[1].Name, "");
}

TEST_F(ResourcePropertiesTest, TheTitleColumnCannotBeRemoved) {
  Open();
  ClickTab(form_->TabSheet2);
  EXPECT_TRUE(form_->Button1->isEnabled());
  ClickHeader(form_->ListView2, 0);
  EXPECT_EQ(form_->ComboBox2->currentIndex(), 0);
  EXPECT_EQ(form_->Edit5->text(), "Topic");
  // With the title column selected Button1 is disabled; selecting any other column enables it
  // again.
  EXPECT_FALSE(form_->Button1->isEnabled());
  EXPECT_TRUE(Greyed(form_->ListView2, 0));
  form_->ComboBox2->setFocus();
  QTest::keyClick(form_->ComboBox2, Qt::Key_Down);
  EXPECT_EQ(form_->Edit5->text(), "Replies");
  EXPECT_TRUE(form_->Button1->isEnabled());
}

TEST_F(ResourcePropertiesTest, RemovingAChangeableColumnDropsItFromTheWorkingCopysList) {
  Open();
  ClickTab(form_->TabSheet3);
  ASSERT_EQ(form_->CheckListBox1->count(), 3);
  EXPECT_EQ(form_->CheckListBox1->item(1)->checkState(), Qt::Checked);
  EXPECT_TRUE(Greyed(form_->ListView1, 1));
  // Ticks Views as changeable, next to Replies.
  ClickHeader(form_->ListView1, 2);
  ClickTab(form_->TabSheet2);
  // Removing Replies leaves only Views in the working copy's list of changeable fields.
  RemoveColumn(1);
  EXPECT_EQ(Changeable(form_->WorkingCopyPath()), std::vector<std::string>{learned_.ViewsID});
  EXPECT_EQ(form_->ComboBox2->count(), 2);
  EXPECT_EQ(form_->ComboBox2->currentIndex(), 1);
  // Views has moved to column 1 and shows the first row's 340.
  EXPECT_EQ(form_->ListView2->topLevelItem(0)->text(1), "340");
  ClickTab(form_->TabSheet3);
  ASSERT_EQ(form_->CheckListBox1->count(), 2);
  EXPECT_EQ(form_->CheckListBox1->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(form_->CheckListBox1->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(form_->CheckListBox1->item(1)->text(), "Views");
  // The resource's own list is untouched until "OK".
  EXPECT_EQ(Changeable(Folder() + "Properties.xml"), std::vector<std::string>{learned_.RepliesID});
}

TEST_F(ResourcePropertiesTest, AHeaderClickTogglesItsEntryStoresTheIdsInEntryOrderAndGreysTheColumn) {
  {
    qm::TResourceProperties properties(Folder() + "Properties.xml");
    // The order written, Views before Replies, differs from the entries' order on purpose.
    ASSERT_TRUE(qm::WriteChangeableInfoFields(properties, {learned_.ViewsID, learned_.RepliesID}));
  }
  Open();
  ClickTab(form_->TabSheet3);
  EXPECT_FALSE(Greyed(form_->ListView1, 0));
  ClickHeader(form_->ListView1, 0);
  EXPECT_EQ(form_->CheckListBox1->item(0)->checkState(), Qt::Checked);
  // Ticking the title puts its ID first: the IDs are kept in the entries' order, not in the order
  // written or ticked.
  EXPECT_EQ(Changeable(form_->WorkingCopyPath()),
            (std::vector<std::string>{learned_.TitleID, learned_.RepliesID, learned_.ViewsID}));
  EXPECT_TRUE(Greyed(form_->ListView1, 0));
  ClickHeader(form_->ListView1, 1);
  EXPECT_EQ(form_->CheckListBox1->item(1)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(Greyed(form_->ListView1, 1));
  EXPECT_EQ(Changeable(form_->WorkingCopyPath()),
            (std::vector<std::string>{learned_.TitleID, learned_.ViewsID}));
  // Checking the entry itself is the same.
  QListWidgetItem* replies = form_->CheckListBox1->item(1);
  form_->CheckListBox1->setFocus();
  form_->CheckListBox1->setCurrentItem(replies);
  // Space on the current entry toggles its tick like a header click, marking the column and
  // restoring the full list.
  QTest::keyClick(form_->CheckListBox1, Qt::Key_Space);
  EXPECT_EQ(replies->checkState(), Qt::Checked);
  EXPECT_TRUE(Greyed(form_->ListView1, 1));
  EXPECT_EQ(Changeable(form_->WorkingCopyPath()),
            (std::vector<std::string>{learned_.TitleID, learned_.RepliesID, learned_.ViewsID}));
  Click(form_->BitBtn2);
  // OK writes the working copy's list to the resource's own properties.
  EXPECT_EQ(Changeable(Folder() + "Properties.xml"),
            (std::vector<std::string>{learned_.TitleID, learned_.RepliesID, learned_.ViewsID}));
}

}  // namespace
}  // namespace proptest
