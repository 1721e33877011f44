// What "OK" and "Cancel" of the Resource Properties window leave on disk and
// ask of the main window.
#include <sys/stat.h>

#include <QMessageBox>
#include <QTimer>
#include <string>

#include "common/message_box_answer.h"
#include "platform/thread.h"
#include "resource_properties_fixture.h"
#include "ui/main_window/resource_pages.h"

namespace proptest {
namespace {

// Returns the file's inode number, or 0 when stat fails, so a file that was deleted and written
// anew shows a different number than one rewritten in place.
ino_t Inode(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Selecting the node opens the resource's page. The tree command then runs the window in its own
// modal loop. The ModalAnswer callback acts inside that loop and records what the window showed
// before typing the long name and pressing OK.
TEST_F(ResourcePropertiesTest, TheTreeCommandOpensTheFocusedResourceAndOkRenamesItWhole) {
  QTreeWidgetItem* node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, kID);
  ASSERT_NE(node, nullptr);
  Form1->VirtualStringTree1->setCurrentItem(node);
  // The tab check further down needs the open page, so the command is triggered only after
  // selecting the node has produced it.
  ASSERT_TRUE(uitest::WaitUntil([] { return Form1->FindTopicsPage(kID) != nullptr; }));
  ASSERT_TRUE(Form1->ResourceOptions1->isEnabled());
  const auto before = FolderBytes(Folder());
  // Taken before the window opens, so the check after OK can tell a replaced Properties.xml from
  // one written over.
  const ino_t propertiesInode = Inode(Folder() + "Properties.xml");
  // 300 two-byte letters: the node keeps 255 of them, the file all.
  QString name;
  for (int i = 0; i < 300; ++i) name += QChar(0x0416);
  std::string shownName;
  bool workingCopyWhileOpen = false;
  // The callback runs while the window is up. At that point the working copy "_Properties.xml"
  // must exist beside the real file, and the name box must show the stored display name.
  uitest::ModalAnswer answer(form_, [&] {
    shownName = form_->Edit1->text().toStdString();
    workingCopyWhileOpen = Exists(Folder() + "_Properties.xml");
    TypeInto(form_->Edit1, name);
    Click(form_->BitBtn2);
  });
  // Cleared just before the trigger, so only calls made by this one run of the window are counted.
  main_->refreshes.clear();
  main_->latest.clear();
  Form1->ResourceOptions1->trigger();

  EXPECT_EQ(answer.count, 1);
  EXPECT_EQ(shownName, "Forum One");
  EXPECT_TRUE(workingCopyWhileOpen);
  EXPECT_EQ(General("DisplayName"), name.toStdString());
  const std::string nodeName = NodeData(node)->Name;
  EXPECT_EQ(QString::fromStdString(nodeName), name.left(255));
  // Worked: 255 kept letters, each two bytes in UTF-8, make 510 bytes. So the cut counts letters,
  // not bytes, and never splits a letter.
  EXPECT_EQ(nodeName.size(), 510u);
  // The open page's tab follows, as after a rename in the tree.
  TGenericPage* page = Form1->FindTopicsPage(kID);
  EXPECT_EQ(Form1->AdvOfficePager1->tabText(Form1->AdvOfficePager1->indexOf(page)), name);
  // Replaced by a new file, not written over in place.
  EXPECT_NE(Inode(Folder() + "Properties.xml"), propertiesInode);
  const auto after = FolderBytes(Folder());
  // Every file other than Properties.xml must be byte-identical. at() throws if a file vanished,
  // which fails the test.
  for (const auto& [file, bytes] : before) {
    if (file != "Properties.xml") {
      EXPECT_EQ(after.at(file), bytes) << file;
    }
  }
  EXPECT_EQ(after.size(), before.size());  // "_Properties.xml" gone
  // A rename alone asks the main window for neither a page refresh nor a latest-topics update, and
  // downloads nothing.
  EXPECT_TRUE(main_->refreshes.empty());
  EXPECT_TRUE(main_->latest.empty());
  EXPECT_EQ(ListRequests(), 0);
}

// A charset chosen by keyboard is stored as its index. OK then refreshes the page once but does
// not update the latest-topics list.
TEST_F(ResourcePropertiesTest, ACharsetChangeRefreshesThePageButLeavesTheLatestTopicsAlone) {
  const auto before = FolderBytes(Folder());
  Open();
  ChooseCharset(2);
  main_->refreshes.clear();
  main_->latest.clear();
  Click(form_->BitBtn2);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(General("Charset"), "2");
  EXPECT_EQ(main_->refreshes, std::vector<std::string>{kID});
  EXPECT_TRUE(main_->latest.empty());
  const auto after = FolderBytes(Folder());
  // The learned structure must come out of a charset change byte for byte.
  EXPECT_EQ(after.at("Resource.sstr2"), before.at("Resource.sstr2"));
}

// Each case builds the resource again from nothing, because the previous case's OK already
// stripped columns on disk.
TEST_F(ResourcePropertiesTest, RemovedColumnsLeaveTheStructureAndEveryStoredTopic) {
  struct Case {
    const char* name;
    std::vector<int> removeAt;  // column indexes, clicked in this order
    size_t fieldsLeft;
  };
  // The fixture structure holds title, replies and views. Removing column 1 leaves 2 fields.
  // Removing column 2 and then column 1 leaves only the title.
  const Case cases[] = {{"one", {1}, 2}, {"two", {2, 1}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Folder());
    MakeFixtureResource();
    Open();
    ClickTab(form_->TabSheet2);
    std::vector<std::string> removed;
    for (int column : c.removeAt) {
      // The IDs are read again before each click because a removal shifts later columns left. In
      // the "two" case, index 1 after removing 2 still names the replies field.
      const std::vector<std::string> ids = StructureIDs(form_->SampleData().Structure);
      removed.push_back(ids[static_cast<size_t>(column)]);
      RemoveColumn(column);
    }
    // The window must report removed IDs in the order the columns were clicked.
    EXPECT_EQ(form_->RemovedColumnIDs(), removed);
    main_->refreshes.clear();
    main_->latest.clear();
    Click(form_->BitBtn2);

    const std::vector<std::string> left = StructureIDs(StoredStructure());
    EXPECT_EQ(left.size(), c.fieldsLeft);
    const auto topics = StoredTopicIDs();
    // No topic may be lost. Each stored topic must carry exactly the remaining field IDs, in
    // structure order.
    ASSERT_EQ(topics.size(), learned_.Items.size());
    for (const auto& ids : topics) EXPECT_EQ(ids, left);
    // Unlike a rename or a charset change, removed columns ask for both a refresh and a
    // latest-topics update, each once.
    EXPECT_EQ(main_->refreshes, std::vector<std::string>{kID});
    EXPECT_EQ(main_->latest, std::vector<std::string>{kID});
    // The replies column was the changeable one; removed, it leaves the list.
    EXPECT_TRUE(Changeable(Folder() + "Properties.xml").empty());
  }
}

// A column rename and a changeable-column mark are both made. The mark shows up only in the
// working copy. Cancel must restore every byte of the folder, delete the downloaded sample and ask
// for no refresh.
TEST_F(ResourcePropertiesTest, CancelAfterRenamesAndChangeableEditsLeavesTheResourceAsItWas) {
  const auto before = FolderBytes(Folder());
  Open();
  ClickTab(form_->TabSheet2);
  ClickHeader(form_->ListView2, 1);
  TypeInto(form_->Edit5, "Answers");
  ClickTab(form_->TabSheet3);
  ClickHeader(form_->ListView1, 2);
  EXPECT_EQ(Changeable(form_->WorkingCopyPath()),
            (std::vector<std::string>{learned_.RepliesID, learned_.ViewsID}));
  // The sample path is taken while the window is open, because Cancel must delete that file.
  const std::string sample = form_->SampleFilePath();
  EXPECT_TRUE(Exists(sample));
  main_->refreshes.clear();
  Click(form_->BitBtn1);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(FolderBytes(Folder()), before);
  EXPECT_FALSE(Exists(sample));
  EXPECT_TRUE(main_->refreshes.empty());
}

// Edits are made first, then the URL changes and the third tab is shown. The fresh download must
// keep the renamed "Seen" column and the removal. Worked: views of the first row, 340, now sit in
// column 1 because replies is gone.
TEST_F(ResourcePropertiesTest, ADownloadAfterEditsKeepsTheEditedColumnsSoOkLeavesAllInAgreement) {
  Open();
  ClickTab(form_->TabSheet2);
  ClickHeader(form_->ListView2, 2);
  TypeInto(form_->Edit5, "Seen");
  RemoveColumn(1);  // the changeable replies column
  ClickTab(form_->TabSheet1);
  form_->Edit2->setFocus();
  form_->Edit2->end(false);
  QTest::keyClicks(form_->Edit2, "?page=1");
  ClickTab(form_->TabSheet3);
  // Two list requests are counted in total by the time the third tab is shown.
  EXPECT_EQ(ListRequests(), 2);
  ASSERT_EQ(form_->CheckListBox1->count(), 2);
  EXPECT_EQ(form_->CheckListBox1->item(1)->text(), "Seen");
  EXPECT_EQ(form_->ListView1->topLevelItem(0)->text(1), "340");
  Click(form_->BitBtn2);

  const TInformationExtraction stored = StoredStructure();
  const std::vector<std::string> ids = StructureIDs(stored);
  // The stored structure, the tabled name and every topic must agree with what the window showed.
  // Replies was the only changeable field, so the changeable list ends empty.
  EXPECT_EQ(ids, (std::vector<std::string>{learned_.TitleID, learned_.ViewsID}));
  ASSERT_EQ(stored.TabledFields.size(), 1u);
  EXPECT_EQ(stored.TabledFields[0].Name, "Seen");
  for (const auto& topic : StoredTopicIDs()) EXPECT_EQ(topic, ids);
  EXPECT_TRUE(Changeable(Folder() + "Properties.xml").empty());
}

// The server holds /list requests. A synchronisation run is left blocked in its download while OK
// is pressed. OK must wait with one wait window and must not touch the structure. Only after the
// run ends may it strip the topics, including the one the run found.
TEST_F(ResourcePropertiesTest, OkWithRemovedColumnsWaitsForARunningSynchronisationOfTheResource) {
  Open();
  ClickTab(form_->TabSheet2);
  RemoveColumn(2);
  // A run that reads the old structure and finds a new topic on the page.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
    page_ = SamplePage("<tr><td><a href=\"t4\">Delta topic</a></td><td>5</td><td>77</td></tr>\n");
  }
  StartResourceSynchronization(kID, 2);
  // The run reports to this thread before it downloads: events are served.
  ASSERT_TRUE(uitest::WaitUntil([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ > 0;
  }));
  QString waitText;
  int waitWindows = 0;
  bool structureUntouched = false;
  const std::string structureBefore = qmtest::ReadFileBytes(Folder() + "Resource.sstr2");
  // The timer fires during the OK click, while OK waits. It records the state mid-wait and then
  // releases the held request, letting OK finish.
  QTimer::singleShot(300, [&] {
    waitWindows = VisibleWaitWindows(&waitText);
    structureUntouched = qmtest::ReadFileBytes(Folder() + "Resource.sstr2") == structureBefore;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  });
  Click(form_->BitBtn2);

  EXPECT_EQ(waitWindows, 1);
  EXPECT_EQ(waitText, LangForm->Edit123->text());
  EXPECT_TRUE(structureUntouched);
  // After OK returns, the resource must no longer be queued for synchronisation.
  EXPECT_FALSE(IsResourceQueued(kID));
  const std::vector<std::string> ids = StructureIDs(StoredStructure());
  const auto topics = StoredTopicIDs();
  // The run stored what it found on the page (under keys of its own).
  EXPECT_GT(topics.size(), learned_.Items.size());
  for (const auto& topic : topics) EXPECT_EQ(topic, ids);
  EXPECT_EQ(VisibleWaitWindows(), 0);
}

// One topic file is corrupted. OK must leave it byte-for-byte as written and strip every other
// topic.
TEST_F(ResourcePropertiesTest, AnUnreadableTopicStaysAsItIsWhileTheOthersAreStripped) {
  const std::string store = Folder() + "LocalTopics3/";
  std::string damaged;
  for (const auto& e : std::filesystem::directory_iterator(store))
    if (e.path().filename() != "index.xml" && damaged.empty()) damaged = e.path().string();
  ASSERT_FALSE(damaged.empty());
  qmtest::WriteFileBytes(damaged, "<not a topic");
  Open();
  ClickTab(form_->TabSheet2);
  RemoveColumn(2);
  Click(form_->BitBtn2);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(qmtest::ReadFileBytes(damaged), "<not a topic");
  const auto topics = StoredTopicIDs();
  // StoredTopicIDs skips topics it cannot read, so the damaged one lowers the count by one.
  EXPECT_EQ(topics.size(), learned_.Items.size() - 1);
  for (const auto& topic : topics)
    EXPECT_EQ(topic, (std::vector<std::string>{learned_.TitleID, learned_.RepliesID}));
  EXPECT_EQ(VisibleWaitWindows(), 0);
  EXPECT_TRUE(form_->PageControl1->isEnabled());
}

// A broken store index makes OK show an error box. While the box is up there is no wait window and
// the tabs are disabled. Afterwards the window closes, the tabs are enabled again and the
// structure is still written.
TEST_F(ResourcePropertiesTest, AStoreThatCannotBeOpenedIsReportedAndTheWindowStillEnds) {
  qmtest::WriteFileBytes(Folder() + "LocalTopics3/index.xml", "<broken");
  Open();
  ClickTab(form_->TabSheet2);
  RemoveColumn(2);
  int waitWindowsAtMessage = -1;
  bool tabsOffAtMessage = false;
  QString message;
  QTimer poll;
  // Polled every 5 ms rather than by a single shot, because the box appears at an unknown moment
  // inside the OK handler.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    message = box->text();
    waitWindowsAtMessage = VisibleWaitWindows();
    tabsOffAtMessage = !form_->PageControl1->isEnabled();
    box->accept();
  });
  poll.start(5);
  Click(form_->BitBtn2);
  EXPECT_TRUE(message.startsWith(LangForm->Edit96->text()));
  EXPECT_EQ(waitWindowsAtMessage, 0);
  EXPECT_TRUE(tabsOffAtMessage);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->PageControl1->isEnabled());
  EXPECT_EQ(VisibleWaitWindows(), 0);
  EXPECT_EQ(StructureIDs(StoredStructure()),
            (std::vector<std::string>{learned_.TitleID, learned_.RepliesID}));
}

// With a truncated Properties.xml, OK reports one error and keeps the window open with the typed
// name. The tree is not renamed, and Cancel then leaves the folder unchanged.
TEST_F(ResourcePropertiesTest, ADamagedPropertiesFileIsReportedOnOkAndKeptAsItWas) {
  const std::string damaged = "<Properties><General><DisplayName>Forum";
  qmtest::WriteFileBytes(Folder() + "Properties.xml", damaged);
  const auto before = FolderBytes(Folder());
  Open();
  TypeInto(form_->Edit1, "Renamed");
  qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
  Click(form_->BitBtn2);
  EXPECT_EQ(answer.count, 1);
  EXPECT_TRUE(answer.text.startsWith(LangForm->Edit96->text()));
  // The edits stay to be copied elsewhere; the file is not overwritten.
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(form_->Edit1->text(), "Renamed");
  EXPECT_NE(NodeData(FindTreeNodeByResourceID(Form1->VirtualStringTree1, kID))->Name, "Renamed");
  Click(form_->BitBtn1);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(FolderBytes(Folder()), before);
}

// Worked: a stored "2" selects index 2. A missing value, the non-number "x" and "7" all select
// index 0.
TEST_F(ResourcePropertiesTest, TheWindowShowsTheStoredValuesWithDefaultsForWhatIsMissing) {
  struct Case {
    const char* charset;  // null: no Charset value
    int shown;
  };
  for (const Case& c : {Case{"2", 2}, Case{nullptr, 0}, Case{"x", 0}, Case{"7", 0}}) {
    SCOPED_TRACE(c.charset ? c.charset : "none");
    // The file is written anew each time so no Charset from an earlier case survives. The inner
    // scope ends the properties object before the window reads the file.
    std::filesystem::remove(Folder() + "Properties.xml");
    {
      qm::TResourceProperties properties(Folder() + "Properties.xml");
      ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum One"));
      ASSERT_TRUE(qm::SetResourceURLsValue(properties, "Page3URL", "http://forum.example/3"));
      if (c.charset) {
        ASSERT_TRUE(qm::SetGeneralValue(properties, "Charset", c.charset));
      }
    }
    Open();
    EXPECT_EQ(form_->ComboBox1->currentIndex(), c.shown);
    EXPECT_EQ(form_->ComboBox1->currentText(), form_->ComboBox1->itemText(c.shown));
    EXPECT_EQ(form_->Edit4->text(), "http://forum.example/3");
    EXPECT_EQ(form_->PageControl1->currentWidget(), form_->TabSheet1);
    Click(form_->BitBtn1);
  }

  // Without a properties file every box is empty, and "OK" makes the file.
  std::filesystem::remove(Folder() + "Properties.xml");
  Open();
  EXPECT_EQ(form_->Edit1->text(), "");
  EXPECT_EQ(form_->Edit2->text(), "");
  EXPECT_EQ(form_->ComboBox1->currentIndex(), 0);
  TypeInto(form_->Edit1, "Fresh");
  Click(form_->BitBtn2);
  EXPECT_EQ(General("DisplayName"), "Fresh");
  // OK stores charset "0" even though it was never chosen, and removes the working copy.
  EXPECT_EQ(General("Charset"), "0");
  EXPECT_FALSE(Exists(Folder() + "_Properties.xml"));
}

// The name field shows a longer stored name cut; "OK" with the field left as
// shown keeps the stored name whole, and one typed anew is stored as typed.
TEST_F(ResourcePropertiesTest, OkKeepsALongerStoredNameWhole) {
  const std::string stored(300, 'n');
  {
    qm::TResourceProperties properties(Folder() + "Properties.xml");
    ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", stored));
  }
  Open();
  EXPECT_EQ(form_->Edit1->text().toStdString(), std::string(255, 'n'));
  Click(form_->BitBtn2);
  EXPECT_EQ(General("DisplayName"), stored);

  Open();
  // The 255 cut limits only what is shown. A 400-letter name typed anew is stored whole.
  TypeInto(form_->Edit1, QString(400, QChar('m')));
  Click(form_->BitBtn2);
  EXPECT_EQ(General("DisplayName"), std::string(400, 'm'));
}

}  // namespace
}  // namespace proptest
