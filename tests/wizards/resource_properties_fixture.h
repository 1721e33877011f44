/*
 * Builds, for each test, an application whose main window is a counting subclass, and a resource
 * folder RES1 written from a structure learned off the sample page. A local HTTP server serves
 * that page on /list. The learned structure and items both feed the files written to disk and
 * serve as what tests compare against. The server's handlers run on another thread and share
 * page_, holding_, held_, listRequests_ and requests_ with the test thread under mutex_; changed_
 * signals changes to holding_ and held_. SetUp starts the server before writing the resource,
 * since the stored URLs come from it.
 */
#pragma once
// The Resource Properties window over a main window that counts its refresh
// and latest-topics calls, a resource written through the store (properties,
// a structure learned from a small page with one standard and two tabled
// fields, topics extracted from that page) and the sample page served on
// 127.0.0.1, counting its requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTabBar>
#include <QTest>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/delete_forms.h"
#include "common/test_support.h"
#include "local_http_server.h"
#include "platform/paths.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/page_lines.h"
#include "store/resource_properties.h"
#include "store/topics_input_output.h"
#include "tests/ui/modal_answer.h"
#include "tests/ui/resources_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/non_visual_unit.h"
#include "ui/processing/my_splash_form.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/views/resources_tree_views.h"
#include "wizards/resource_properties_window.h"

namespace proptest {

// Rows of a title with its reply and view counts; the third title is
// "Привет" in KOI8-R bytes, read otherwise in the default charset.
inline std::string SamplePage(const std::string& extraRow = "") {
  // An extra row goes after the three fixed rows, so it becomes a fourth topic on the page.
  return "<html><head><title>Forum</title></head><body>\n<table>\n"
         "<tr><td><a href=\"t1\">Alpha topic</a></td><td>12</td><td>340</td></tr>\n"
         "<tr><td><a href=\"t2\">Beta topic</a></td><td>3</td><td>1200</td></tr>\n"
         "<tr><td><a href=\"t3\">\xf0\xd2\xc9\xd7\xc5\xd4</a></td><td>40</td><td>99</td></tr>\n" +
         extraRow + "</table></body></html>\n";
}

// The counts of what the window asks of the main window.
class CountingMainWindow : public TForm1 {
 public:
  // Each override records the id and then calls the base, so the real refresh or update still
  // happens.
  void RefreshResourcePage(const std::string& id) override {
    refreshes.push_back(id);
    TForm1::RefreshResourcePage(id);
  }
  void StartUpdateLatestTopicsList(const std::string& id) override {
    latest.push_back(id);
    TForm1::StartUpdateLatestTopicsList(id);
  }
  std::vector<std::string> refreshes;
  std::vector<std::string> latest;
};

// Holds the learned structure and the items extracted with it. The three IDs are title, replies
// and views; the last two stay empty unless exactly two tabled fields were learned.
struct TLearned {
  TInformationExtraction Structure;
  std::vector<TDocumentItem> Items;
  std::string TitleID, RepliesID, ViewsID;
};

// The title taught by its first two rows, the tabled fields found beside it.
inline TLearned LearnSamplePage(const std::string& page) {
  TDocumentParsing parse(PageLinesFromBytes(page));
  // Returns the tag path of the first text run equal to the given text. A missing run records a
  // failure and yields an empty path, so learning goes on.
  auto path = [&](const std::string& text) -> TTagsCollection {
    for (const auto& s : parse.TextStrings)
      if (s.Text == text) return s.TagPath;
    ADD_FAILURE() << "no run " << text;
    return TTagsCollection{};
  };
  TLearned learned;
  TStandardInfoField title;
  title.Name = "Topic";
  title.ExamplePaths.emplace_back();
  parse.GeneralizeTagPaths(path("Alpha topic"), path("Beta topic"), title.ExamplePaths.back());
  learned.Structure.StandardFields.push_back(title);
  // This first extraction uses the title alone, and its items are not kept.
  std::vector<TDocumentItem> items;
  parse.ExtractDocumentItems(learned.Structure, items, nullptr);
  std::vector<TTabledCoefficient> coefficients;
  parse.DetermineTabledCoefficients(coefficients);
  EXPECT_EQ(coefficients.size(), 2u);
  const char* names[] = {"Replies", "Views"};
  // Names follow coefficient order: the first is Replies, the second Views. The bound of 2 keeps
  // names[] in range if more are found, while the expectation above fails.
  for (size_t i = 0; i < coefficients.size() && i < 2; ++i) {
    TTabledInfoField field;
    field.Name = names[i];
    field.Coefficient = coefficients[i];
    learned.Structure.TabledFields.push_back(field);
  }
  // Extracting again with all three fields gives the items stored as topics and compared against.
  parse.ExtractDocumentItems(learned.Structure, learned.Items, nullptr);
  learned.TitleID = learned.Structure.StandardFields[0].GetID();
  if (learned.Structure.TabledFields.size() == 2) {
    learned.RepliesID = learned.Structure.TabledFields[0].GetID();
    learned.ViewsID = learned.Structure.TabledFields[1].GetID();
  }
  return learned;
}

// Every file's bytes below the folder, by path relative to it.
inline std::map<std::string, std::string> FolderBytes(const std::string& folder) {
  std::map<std::string, std::string> files;
  // With an error code, a missing folder gives an empty map instead of throwing.
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), folder).string()] = qmtest::ReadFileBytes(e.path().string());
  return files;
}

class ResourcePropertiesTest : public ::testing::Test {
 protected:
  // Names both the folder and the tree item written to nodes.xml.
  static constexpr const char* kID = "RES1";

  void SetUp() override {
    uitest::ResetProfile();
    // Each /list request is counted. While holding_ is set, the handler raises held_, notifies,
    // and waits for holding_ to clear, which pauses a download. With missing_ set it answers 404
    // instead of page_.
    server_.server().Get("/list", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      requests_.push_back("GET " + req.path);
      ++listRequests_;
      if (holding_) {
        ++held_;
        changed_.notify_all();
        // wait_for releases mutex_ while waiting, so the test thread can clear holding_. The 10 s
        // bound ends the wait even if nothing clears it.
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !holding_; });
      }
      if (missing_) {
        res.status = 404;
        return;
      }
      res.set_content(page_, "text/html");
    });
    // /login serves a form posting to /post. /post redirects with 303 to /welcome. These three
    // handlers only record the request.
    server_.server().Get("/login", [this](const httplib::Request& req, httplib::Response& res) {
      Record("GET " + req.path);
      res.set_content(
          "<html><body><form name=\"login\" method=post action=\"/post\"><input name=user value=guest>"
          "<input type=submit value=Go></form></body></html>",
          "text/html");
    });
    server_.server().Post("/post", [this](const httplib::Request& req, httplib::Response& res) {
      Record("POST " + req.path);
      res.set_redirect("/welcome", 303);
    });
    server_.server().Get("/welcome", [this](const httplib::Request& req, httplib::Response& res) {
      Record("GET " + req.path);
      res.set_content("<html><body>welcome</body></html>", "text/html");
    });
    ASSERT_TRUE(server_.Start());
    // Learned before the resource is written, because MakeFixtureResource stores learned_. The
    // replies and views IDs need exactly two tabled fields.
    learned_ = LearnSamplePage(SamplePage());
    ASSERT_EQ(learned_.Structure.TabledFields.size(), 2u);
    MakeFixtureResource();

    NonVisual = new TNonVisual();
    main_ = new CountingMainWindow();
    // Form1 points at the counting subclass, so the window's calls to the main window are counted.
    Form1 = main_;
    LangForm = new TLangForm();
    AppHintForm1 = new TAppHintForm1();
    Form2 = new TForm2();
    Form1->show();
    // The window under test is created only once the main window reports itself shown.
    ASSERT_TRUE(uitest::WaitUntil([] { return Form1->Shown(); }));
    form_ = new TForm12();
    Form12 = form_;
  }

  void TearDown() override {
    if (form_->isVisible()) form_->done(QDialog::Rejected);
    delete form_;
    Form1->CloseProgram();
    qmtest::DeleteForms(AppHintForm1, Form2, LangForm, Form1, NonVisual);
    qm::ReopenAfterShutdown();
    {
      // Cleared last, so a request still held on the server thread returns at once instead of
      // waiting out its 10 s.
      std::lock_guard<std::mutex> lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }

  static std::string Folder() { return qm::ResourcesFolderPath() + kID + "/"; }
  std::string ListURL() const { return server_.Url("/list"); }

  // Writes the properties: name, charset 0, BaseURL on /list, empty Page2URL, and replies
  // changeable. It then writes the structure, stores each learned item as a new topic keyed by its
  // URL, and writes nodes.xml placing RES1 under the root. The inner scopes end each store object
  // before the next file is written.
  void MakeFixtureResource() {
    std::filesystem::create_directories(Folder());
    {
      qm::TResourceProperties properties(Folder() + "Properties.xml");
      ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum One"));
      ASSERT_TRUE(qm::SetGeneralValue(properties, "Charset", "0"));
      ASSERT_TRUE(qm::SetResourceURLsValue(properties, "BaseURL", ListURL()));
      ASSERT_TRUE(qm::SetResourceURLsValue(properties, "Page2URL", ""));
      ASSERT_TRUE(qm::WriteChangeableInfoFields(properties, {learned_.RepliesID}));
    }
    ASSERT_TRUE(WriteResourceStructure(Folder() + "Resource.sstr2", learned_.Structure));
    {
      TTopicsInputOutput store(Folder());
      for (const TDocumentItem& item : learned_.Items) {
        TResourceTopic topic;
        topic.Key = item.URL;
        topic.TopicFlags = TopicFlagNew;
        topic.DocumentItem = item;
        topic.FullTopicURL = server_.Url("/" + item.URL);
        store.AddTopic(-1, topic);
      }
    }
    qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml",
                           "<?xml version=\"1.0\"?>\n<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                           "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/></Item>\n");
  }

  void Record(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  int ListRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listRequests_;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // The window as the tree command shows it, without its modal loop.
  void Open() {
    form_->SetResourceIDText(kID);
    form_->show();
  }

  void ClickTab(QWidget* page) {
    QTabBar* bar = form_->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(form_->PageControl1->indexOf(page)).center());
  }
  static void ClickHeader(QTreeWidget* list, int column) {
    QHeaderView* header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }
  static void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    // Ctrl+A and Backspace clear the old text, so the box holds exactly the typed text.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Key events that carry the text: QTest spells out Latin-1 keys only.
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &release);
    }
  }
  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
  // Selects the charset with the keyboard, as a user steps through the box.
  void ChooseCharset(int index) {
    form_->ComboBox1->setFocus();
    while (form_->ComboBox1->currentIndex() < index) QTest::keyClick(form_->ComboBox1, Qt::Key_Down);
    while (form_->ComboBox1->currentIndex() > index) QTest::keyClick(form_->ComboBox1, Qt::Key_Up);
  }
  void RemoveColumn(int column) {
    // Clicking a header selects that column in ComboBox2. The assertion checks this before Button1
    // removes it.
    ClickHeader(form_->ListView2, column);
    ASSERT_EQ(form_->ComboBox2->currentIndex(), column);
    Click(form_->Button1);
  }
  // Answers the access-error window; the text it showed lands in `shown`.
  std::unique_ptr<uitest::ModalAnswer> AnswerAccessError(QString* shown) { return uitest::AnswerHint(shown); }

  static TInformationExtraction StoredStructure() {
    TInformationExtraction structure;
    EXPECT_TRUE(ReadResourceStructure(Folder() + "Resource.sstr2", structure));
    return structure;
  }
  // Standard fields come before tabled ones, which is the column order tests index by.
  static std::vector<std::string> StructureIDs(const TInformationExtraction& structure) {
    std::vector<std::string> ids;
    for (const auto& f : structure.StandardFields) ids.push_back(f.GetID());
    for (const auto& f : structure.TabledFields) ids.push_back(f.GetID());
    return ids;
  }
  // The field IDs of each stored topic, in store order, read from disk.
  static std::vector<std::vector<std::string>> StoredTopicIDs() {
    std::vector<std::vector<std::string>> all;
    TTopicsInputOutput store(Folder());
    for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
      TResourceTopic topic;
      // Topics that fail to read are skipped, so a damaged file lowers the count.
      if (!store.ReadTopic(key, topic)) continue;
      std::vector<std::string> ids;
      for (const auto& s : topic.DocumentItem.InfoFieldStrings) ids.push_back(s.ID);
      all.push_back(ids);
    }
    return all;
  }
  static std::vector<std::string> Changeable(const std::string& file) {
    const qm::TResourceProperties properties(file);
    return qm::ReadChangeableInfoFields(properties);
  }
  static std::string General(const std::string& name) {
    const qm::TResourceProperties properties(Folder() + "Properties.xml");
    // Gives "(none)" when the value is absent.
    return qm::GetGeneralValue(properties, name, "(none)");
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  static int VisibleWaitWindows(QString* text = nullptr) {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* wait = qobject_cast<TMySplashWnd*>(w); wait && wait->isVisible()) {
        ++n;
        if (text) *text = wait->Label1->text();
      }
    return n;
  }

  // Guards every field down to requests_, which the server thread also touches.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string page_ = SamplePage();
  bool missing_ = false;
  bool holding_ = false;
  // Counts requests that entered the held state; it is never reset within a test.
  int held_ = 0;
  int listRequests_ = 0;
  std::vector<std::string> requests_;
  qmtest::LocalHttpServer server_;
  TLearned learned_;
  CountingMainWindow* main_ = nullptr;
  TForm12* form_ = nullptr;
};

}  // namespace proptest
