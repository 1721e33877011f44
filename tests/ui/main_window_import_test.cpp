// The import through the main window's menu and Qt's open dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/message_box_answer.h"
#include "platform/paths.h"
#include "store/archive_pack.h"
#include "store/names.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "tests/common/test_support.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/file_dialog_folder.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/non_visual_unit.h"

namespace fs = std::filesystem;

namespace {

using uitest::WaitUntil;

// A properties file with no URLs and the given display name, which the import takes as the
// resource's name.
std::string Properties(const std::string& name) {
  return "<ResourceProperties><General><ResourceURLs/><DisplayName>" + name +
         "</DisplayName></General></ResourceProperties>";
}

// An archive as the export writes it: its tree file and resource folders.
std::string MakeArchive(const std::string& name, const std::string& nodes,
                        const std::vector<std::pair<std::string, std::string>>& resources) {
  // The tree file is added first, then each resource folder with an empty LocalTopics3 folder and
  // its Properties.xml. Failures are recorded with EXPECT, so the path is returned even when a
  // step failed.
  const std::string source = qmtest::MakeTempDir("export") + "/";
  qmtest::WriteFileBytes(source + "nodes.xml", nodes);
  TArchivePack pack;
  EXPECT_TRUE(pack.AddFile(source + "nodes.xml"));
  for (const auto& [id, displayName] : resources) {
    fs::create_directories(source + id + "/LocalTopics3");
    qmtest::WriteFileBytes(source + id + "/Properties.xml", Properties(displayName));
    EXPECT_TRUE(pack.AddFolder(source + id));
  }
  // Saved in a temporary folder apart from the source, with the ".qlm" ending that the dialog's
  // first filter matches.
  const std::string path = qmtest::MakeTempDir("archives") + "/" + name + ".qlm";
  EXPECT_TRUE(pack.SaveToFile(path));
  return path;
}

// The tree names the resource RES3 while its properties call it "Imported Forum", so the checks
// can tell which of the two the import used.
std::string OneResource() {
  return MakeArchive("one",
                     "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                     "<Item ID=\"RES3\" VirtualNodeDataKind=\"1\" DisplayName=\"RES3\"/></Item>",
                     {{"RES3", "Imported Forum"}});
}

class MainWindowImportTest : public ::testing::Test {
 protected:
  // Each test begins with a reset profile holding RES1 "Mine", and with the main window shown.
  void SetUp() override {
    uitest::ResetProfile();
    uitest::MakeResource({"RES1", "Mine", 0, 0, 1});
    uitest::StartMainWindow();
  }
  void TearDown() override { uitest::StopMainWindow(); }

  // Chooses the file in the open dialog as a user types it, keeps the
  // report's text and closes the report.
  void Import(const std::string& path) {
    // The report fields are cleared on each call while folders_ keeps growing, so it records one
    // folder for each dialog across several imports.
    report_.clear();
    reports_ = 0;
    // The menu action runs the dialog and then the report modally, and returns only when both are
    // closed. This timer fires every 10 ms inside those modal loops and plays the user, checking
    // on each tick which modal window is active.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        filters_ = dialog->nameFilters();
        folders_.push_back(dialog->directory().absolutePath().toStdString());
        selectedFilter_ = dialog->selectedNameFilter();
        existingOnly_ = dialog->fileMode() == QFileDialog::ExistingFile;
        // The path is typed into the dialog's name box and Return accepts it, as a user would.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText(QString::fromStdString(path));
        QTest::keyClick(name, Qt::Key_Return);
      } else if (modal == AppHintForm1 && AppHintForm1->isVisible()) {
        report_ = AppHintForm1->Memo1->toPlainText().toStdString();
        checkBoxHidden_ = AppHintForm1->CheckBox1->isHidden();
        ++reports_;
        // The report's button closes it, after which the trigger call returns.
        AppHintForm1->ToolButton1->click();
      }
    });
    driver.start(10);
    started_ = std::chrono::steady_clock::now();
    Form1->ImporttheResourcesfromaFile1->trigger();
    // Spans the whole import, from the menu action until the report is closed.
    took_ = std::chrono::steady_clock::now() - started_;
  }

  std::vector<std::string> RootChildren() {
    std::vector<std::string> out;
    // The children of the single top item, as "ID:Name" from each node's data, in tree order.
    QTreeWidgetItem* root = Form1->VirtualStringTree1->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) {
      const TResourcesTreeNodeData* data = NodeData(root->child(i));
      out.push_back(data->ID + ":" + data->Name);
    }
    return out;
  }

  std::string report_;
  int reports_ = 0;
  QStringList filters_;
  std::vector<std::string> folders_;  // where each dialog opened
  QString selectedFilter_;
  bool existingOnly_ = false;
  bool checkBoxHidden_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::duration took_{};
};

TEST_F(MainWindowImportTest, ANewResourceAndTheSameAgainUnderANewID) {
  const std::string archive = OneResource();
  Import(archive);
  EXPECT_GE(took_, std::chrono::milliseconds(1000));
  // Three filters, with the first one selected, and only an existing file may be chosen.
  EXPECT_EQ(filters_, (QStringList{"Quillmere Resource Files (*.qlm)",
                                   "Quillmere 1.x Resource Files (*.qlmres)", "All Files (*)"}));
  EXPECT_EQ(selectedFilter_, filters_.value(0));
  EXPECT_TRUE(existingOnly_);
  // The new resource follows RES1 under its properties name, not its tree name.
  EXPECT_EQ(RootChildren(), (std::vector<std::string>{"RES1:Mine", "RES3:Imported Forum"}));
  EXPECT_EQ(reports_, 1);
  // The report comes once, with its check box hidden.
  EXPECT_TRUE(checkBoxHidden_);
  EXPECT_EQ(report_, "The following resource(s) has been imported:\n\nImported Forum");
  QTreeWidgetItem* added = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES3");
  // The new node is made current.
  EXPECT_EQ(Form1->VirtualStringTree1->currentItem(), added);
  // Its count in column 1 is filled later, so the test waits for it.
  EXPECT_TRUE(WaitUntil([&] { return added->text(1) == "0"; }));
  EXPECT_TRUE(fs::is_regular_file(uitest::ResourceFolder("RES3") + "Properties.xml"));

  // The same archive again: RES3 is taken, so the copy gets an ID beginning with "ITEM". rfind at
  // position 0 returning 0 is a starts-with check.
  Import(archive);
  const std::vector<std::string> children = RootChildren();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[1], "RES3:Imported Forum");
  EXPECT_EQ(children[2].rfind("ITEM", 0), 0u) << children[2];
  // The new ID is the part of its row before ':', and both a resource folder and nodes.xml carry
  // it.
  const std::string newID = children[2].substr(0, children[2].find(':'));
  EXPECT_TRUE(fs::is_regular_file(uitest::ResourceFolder(newID) + "Properties.xml"));
  const std::string nodes = qmtest::ReadFileBytes(qm::ResourcesFolderPath() + "nodes.xml");
  EXPECT_NE(nodes.find("ID=\"" + newID + "\""), std::string::npos);
}

// Not the process's working folder, which the user never chose: the home
// folder, then the folder of the file chosen last.
TEST_F(MainWindowImportTest, TheDialogOpensAtHomeFirstThenWhereTheLastFileWasChosen) {
  // Clears the remembered folder, so the first dialog opens at the home folder.
  ForgetFileDialogFolder();
  const std::string archive = OneResource();
  Import(archive);
  Import(archive);
  ASSERT_EQ(folders_.size(), 2u);
  EXPECT_EQ(folders_[0], QDir::homePath().toStdString());
  // The second dialog opens where the archive was chosen the first time.
  EXPECT_EQ(folders_[1], fs::path(archive).parent_path().string());
}

TEST_F(MainWindowImportTest, AWholeTreeBecomesTheFolderImportedWithEveryResourceReported) {
  // The archive's tree has a root nested in its root, holding the folder Boards with RES7 in it
  // and, beside Boards, RES8.
  Import(
      MakeArchive("tree",
                  "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\"><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                  "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER1\" DisplayName=\"Boards\">"
                  "<Item ID=\"RES7\" VirtualNodeDataKind=\"1\"/></Item>"
                  "<Item ID=\"RES8\" VirtualNodeDataKind=\"1\"/></Item></Item>",
                  {{"RES7", "Seven"}, {"RES8", "Eight"}}));
  const std::vector<std::string> children = RootChildren();
  ASSERT_EQ(children.size(), 2u);
  // The whole tree arrives as one folder after RES1, named "Imported"; only the part from ':' is
  // compared, since the folder's ID is new.
  EXPECT_EQ(children[1].substr(children[1].find(':')), ":Imported");
  QTreeWidgetItem* folder = Form1->VirtualStringTree1->topLevelItem(0)->child(1);
  EXPECT_EQ(NodeData(folder)->Kind, kFolderNode);
  ASSERT_EQ(folder->childCount(), 2);
  // The imported folder and Boards inside it come expanded. RES7 and RES8 take their properties
  // names, and the report lists them in tree order.
  EXPECT_TRUE(folder->isExpanded());
  EXPECT_TRUE(folder->child(0)->isExpanded());
  EXPECT_EQ(folder->child(0)->child(0)->text(0), "Seven");
  EXPECT_EQ(folder->child(1)->text(0), "Eight");
  EXPECT_EQ(report_, "The following resource(s) has been imported:\n\nSeven\nEight");
}

TEST_F(MainWindowImportTest, AnEmptyFolderIsAddedWithoutReport) {
  Import(MakeArchive("empty",
                     "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                     "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER4\" DisplayName=\"Nothing yet\"/></Item>",
                     {}));
  // A folder with no resources keeps its ID and name, and no report comes since no resource was
  // imported.
  EXPECT_EQ(RootChildren(), (std::vector<std::string>{"RES1:Mine", "FOLDER4:Nothing yet"}));
  EXPECT_EQ(reports_, 0);
}

// An archive's names are stored as exported up to the bound of a stored
// name (one of 10 MB is cut there) and shown cut to the one limit: in the
// tree and the report; the main thread goes on serving meanwhile.
TEST_F(MainWindowImportTest, NamesArriveWholeAndShowCut) {
  // huge is a two-byte character followed by 10 MiB of 'n'. bounded is the same character followed
  // by kNameCapacity - 1 of them, which is what the tree and the report show for huge.
  const std::string huge = "\xC3\xA4" + std::string(10u << 20, 'n');
  const std::string bounded = "\xC3\xA4" + std::string(qm::kNameCapacity - 1, 'n');
  // longName is 299 'l's and a two-byte character, 301 bytes in all. Its first 255 bytes, all 'l',
  // are what is shown.
  const std::string longName = std::string(299, 'l') + "\xC3\xA4";
  const std::string archive = MakeArchive(
      "huge",
      "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\"><Item ID=\"FOLDER3\" VirtualNodeDataKind=\"2\" "
      "DisplayName=\"" +
          huge +
          "\"><Item ID=\"RES3\" VirtualNodeDataKind=\"1\"/><Item ID=\"RES4\" VirtualNodeDataKind=\"1\"/>"
          "</Item></Item>",
      {{"RES3", huge}, {"RES4", longName}});
  // Ticks every 10 ms during the import; the longest gap between ticks is the longest time the
  // main thread's event loop went without running.
  QTimer ticker;
  auto last = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longestGap{};
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = std::chrono::steady_clock::now();
    longestGap = std::max(longestGap, now - last);
    last = now;
  });
  ticker.start(10);
  Import(archive);
  ticker.stop();
  // Under 30 seconds, even while a 10 MiB name is read.
  EXPECT_LT(longestGap, std::chrono::seconds(30));
  EXPECT_EQ(report_,
            "The following resource(s) has been imported:\n\n" + bounded + "\n" + longName.substr(0, 255));
  QTreeWidgetItem* folder = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "FOLDER3");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(NodeData(folder)->Name, bounded);
  ASSERT_EQ(folder->childCount(), 2);
  EXPECT_EQ(NodeData(folder->child(0))->Name, bounded);
  EXPECT_EQ(NodeData(folder->child(1))->Name, longName.substr(0, 255));
  // Read back from the files.
  struct Row {
    const char* id;
    std::string stored;
  };
  // The properties files hold StoredName(huge) for RES3 and all 301 bytes of longName for RES4,
  // not the shown cut.
  for (const Row& row : {Row{"RES3", qm::StoredName(huge)}, Row{"RES4", longName}}) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(qm::GetGeneralValue(qm::TResourceProperties(uitest::ResourceFolder(row.id) + "Properties.xml"),
                                  "DisplayName", ""),
              row.stored);
  }
  const qm::TResourcesTree tree(qm::ResourcesFolderPath());
  // The tree file holds the folder's name in the same stored form.
  EXPECT_EQ(tree.GetNodeByID("FOLDER3").Attribute("DisplayName"), qm::StoredName(huge));
}

TEST_F(MainWindowImportTest, ABadFileShowsTheErrorAndChangesNothing) {
  // Kept to show that a failed import leaves the tree file byte for byte as it was.
  const std::string nodesBefore = qmtest::ReadFileBytes(qm::ResourcesFolderPath() + "nodes.xml");
  const std::string notAnArchive = qmtest::MakeTempDir("bad") + "/bad.qlm";
  qmtest::WriteFileBytes(notAnArchive, "this is no archive");
  // An archive that unpacks but whose tree file is damaged.
  const std::string damagedTree = MakeArchive("damaged", "<Item ID=\"ROOT\"", {});
  // An archive cut before its end.
  const std::string whole = qmtest::ReadFileBytes(OneResource());
  const std::string cut = qmtest::MakeTempDir("cut") + "/cut.qlm";
  // Dropping the last byte makes an archive that ends too early.
  qmtest::WriteFileBytes(cut, whole.substr(0, whole.size() - 1));
  struct Row {
    std::string path;
    QString reason;  // the second line; empty: the core's own text
  };
  // Each bad file brings one message whose first line is Edit96's text. The second line is Edit147
  // for bytes that are no archive, Edit148 for the cut archive, and, for the damaged tree, the
  // core's own text, which is only checked to be non-empty.
  for (const Row& row : {Row{notAnArchive, LangForm->Edit147->text()}, Row{cut, LangForm->Edit148->text()},
                         Row{damagedTree, QString()}}) {
    SCOPED_TRACE(row.path);
    qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
    Import(row.path);
    EXPECT_EQ(answerer.count, 1);
    if (row.reason.isEmpty()) {
      EXPECT_TRUE(answerer.text.startsWith(LangForm->Edit96->text() + "\n")) << answerer.text.toStdString();
      // Longer than Edit96's text plus the line break, so the core's text is not empty.
      EXPECT_GT(answerer.text.size(), LangForm->Edit96->text().size() + 1);
    } else {
      EXPECT_EQ(answerer.text, LangForm->Edit96->text() + "\n" + row.reason);
    }
    // No report, no new node, the same nodes.xml, and no folder beside RES1, so nothing of the
    // archive was left behind.
    EXPECT_EQ(reports_, 0);
    EXPECT_EQ(RootChildren(), (std::vector<std::string>{"RES1:Mine"}));
    EXPECT_EQ(qmtest::ReadFileBytes(qm::ResourcesFolderPath() + "nodes.xml"), nodesBefore);
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(qm::ResourcesFolderPath()))
      if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{"RES1"});
  }
}

// A file chosen in the dialog's list, then a path given in the name box of
// the next import: the path is what is imported, not the file the list
// still showed selected from the last time.
TEST_F(MainWindowImportTest, APathTypedAfterAFileChosenInTheListIsTheOneImported) {
  const std::string notAnArchive = qmtest::MakeTempDir("bad") + "/bad.qlm";
  qmtest::WriteFileBytes(notAnArchive, "this is no archive");
  const std::string archive = OneResource();
  std::vector<std::string> texts;
  // With fromList true, bad.qlm is picked in the dialog's list; with fromList false, the good
  // archive's path is typed on the next import. A new answerer for each round records that round's
  // message.
  for (const bool fromList : {true, false}) {
    qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog && fromList) {
        // Clicked in the list once the list, which fills in the background,
        // shows it; accepted then.
        auto* list = dialog->findChild<QListView*>("listView");
        const QString folder = QString::fromStdString(fs::path(notAnArchive).parent_path().string());
        // The list fills in the background, so on each tick the dialog is moved to the folder if
        // needed and the row is looked for. The row is selected once it is there, and the dialog
        // is accepted on a later tick, once a selection exists.
        if (dialog->directory().absolutePath() != folder) dialog->setDirectory(folder);
        const QModelIndexList found = list->model()->match(list->model()->index(0, 0, list->rootIndex()),
                                                           Qt::DisplayRole, "bad.qlm", 1, Qt::MatchExactly);
        if (list->selectionModel()->hasSelection()) {
          static_cast<QDialog*>(dialog)->accept();
        } else if (!found.isEmpty()) {
          list->setCurrentIndex(found.first());
          list->selectionModel()->select(found.first(),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
      } else if (dialog) {
        // The name box does not have the focus yet, as when the window
        // comes up late on a busy machine.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // The focus is removed so that the typed path is taken without the name box ever having
        // had the focus.
        name->clearFocus();
        name->setText(QString::fromStdString(archive));
        static_cast<QDialog*>(dialog)->accept();
      } else if (AppHintForm1->isVisible()) {
        // Closes the import report so that trigger can return.
        AppHintForm1->ToolButton1->click();
      }
    });
    driver.start(10);
    Form1->ImporttheResourcesfromaFile1->trigger();
    texts.push_back(answerer.text.toStdString());
  }
  // The first round imported the listed bad file and reported its error. The second round showed
  // no message and imported the typed archive.
  EXPECT_EQ(texts[0], (LangForm->Edit96->text() + "\n" + LangForm->Edit147->text()).toStdString());
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(RootChildren(), (std::vector<std::string>{"RES1:Mine", "RES3:Imported Forum"}));
}

unsigned ModeOf(const std::string& path) {
  struct stat st = {};
  // lstat reads the entry itself without following a link; the 07777 mask keeps the permission,
  // sticky, setuid and setgid bits and drops the file-type bits.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Older versions imported logins as the archive gave them: readable by all.
TEST(MainWindowStartUp, ALoginOpenToOthersIsMadePrivate) {
  uitest::ResetProfile();
  uitest::MakeResource({"RES1", "Open", 0, 0, 1});
  uitest::MakeResource({"RES2", "No login", 0, 0, 1});
  // RES1 gets a login file readable by others, in a folder others can enter; RES2 has no login,
  // and its folder is opened the same way.
  const std::string open = uitest::ResourceFolder("RES1");
  qmtest::WriteFileBytes(open + "authorization.data", "user=me&password=secret");
  ::chmod((open + "authorization.data").c_str(), 0644);
  ::chmod(open.c_str(), 0755);
  const std::string plain = uitest::ResourceFolder("RES2");
  ::chmod(plain.c_str(), 0755);
  // A start and a stop are all that run between the chmod calls and the checks.
  uitest::StartMainWindow();
  uitest::StopMainWindow();
  // The login becomes 0600 and its folder 0700, with its bytes unchanged; RES2's folder, which
  // holds no login, keeps 0755.
  EXPECT_EQ(ModeOf(open + "authorization.data"), 0600u);
  EXPECT_EQ(ModeOf(open), 0700u);
  EXPECT_EQ(qmtest::ReadFileBytes(open + "authorization.data"), "user=me&password=secret");
  EXPECT_EQ(ModeOf(plain), 0755u);
}

}  // namespace
