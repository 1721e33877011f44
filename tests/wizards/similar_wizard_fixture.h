/*
 * Sets up, before each test, a fresh profile with five resources laid out by kNodes, a local HTTP
 * server for the list, login and post pages, the main window, and the wizard with the forms it
 * works with. It also gives tests helpers that drive the wizard by clicks and typing. The server
 * must be started before MakeSimilar runs, because the stored addresses come from Url. The
 * server's handlers run on its own thread and share page_, failing_ and posts_ with the test
 * through mutex_. TearDown closes a wizard that is still showing before it destroys the forms, and
 * stops the main window last.
 */
#pragma once
// The Similar Resource Addition Wizard over the main window's forms, with
// similar resources on disk whose learned structure recognises the topics of
// a list page served on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addition_wizard_fixture.h"
#include "common/test_support.h"
#include "common/when_modal.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/resource_properties.h"
#include "sync/authorization_data.h"
#include "ui/app_hint_unit.h"
#include "ui/views/resources_tree_views.h"
#include "wizards/similar_resource_wizard.h"

namespace simtest {

// Three topics, a link to the next page and a declared charset.
inline std::string ListPage(const std::string& title = "Other Forum") {
  // The &amp; in the href is an HTML entity, so a browser that follows the "next" link asks for
  // /list?f=7&start=20, the second page the capture tests expect.
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>" +
         title +
         "</title></head><body>\n"
         "<table>\n"
         "<tr><td><a href=\"t1\">Alpha topic</a></td><td>12</td></tr>\n"
         "<tr><td><a href=\"t2\">Beta topic</a></td><td>3</td></tr>\n"
         "<tr><td><a href=\"t3\">Gamma topic</a></td><td>40</td></tr>\n"
         "</table><a id=\"next\" href=\"/list?f=7&amp;start=20\">next</a></body></html>\n";
}

// The structure two clicks on the first two titles teach.
inline TInformationExtraction TitleStructure() {
  // Parsed with the default title, so the structure is learned from the same page the server
  // serves unless a test swaps page_.
  const std::string page = ListPage();
  TDocumentParsing parse(PageLinesFromBytes(page));
  const auto a = wiztest::OffsetsOf(page, "Alpha topic");
  const auto b = wiztest::OffsetsOf(page, "Beta topic");
  const TTextStringFromDocument *first = nullptr, *second = nullptr;
  // Only the first offset of each title is compared with each text string's Start. A title with no
  // matching string leaves its pointer null, and if two strings share a start, the last one wins.
  for (const auto& s : parse.TextStrings) {
    if (s.Start == a.first) first = &s;
    if (s.Start == b.first) second = &s;
  }
  TTagsCollection path;
  // Without both matches no generalisation runs, and the "Topic" field keeps an empty example
  // path.
  if (first && second) parse.GeneralizeTagPaths(first->TagPath, second->TagPath, path);
  TInformationExtraction structure;
  TStandardInfoField title;
  title.Name = "Topic";
  title.ExamplePaths.push_back(path);
  structure.StandardFields.push_back(title);
  return structure;
}

// The similar resources: ITEM1 with all three addresses, ITEM2 with a login,
// ITEM3 without a third page, ITEM4 without "Properties.xml"; the first
// three in "Folder A", ITEM5 after it at the root.
constexpr const char kNodes[] =
    "<?xml version=\"1.0\"?>\n<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
    "<Item ID=\"FOLDER1\" VirtualNodeDataKind=\"2\" DisplayName=\"Folder A\">"
    "<Item ID=\"ITEM1\" VirtualNodeDataKind=\"1\"/><Item ID=\"ITEM2\" VirtualNodeDataKind=\"1\"/>"
    "<Item ID=\"ITEM3\" VirtualNodeDataKind=\"1\"/><Item ID=\"ITEM4\" VirtualNodeDataKind=\"1\"/></Item>"
    "<Item ID=\"ITEM5\" VirtualNodeDataKind=\"1\"/></Item>\n";

class SimilarWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetProfile();
    // The handler reads failing_ and page_ under the lock because tests change them from the main
    // thread. A failing server answers 500 with no body, the status
    // AFailedDownloadKeepsNoCharsetOfAnEarlierDownload expects in its hint.
    server_.server().Get("/list", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failing_) {
        res.status = 500;
        return;
      }
      res.set_content(page_, "text/html");
    });
    // The form's name and input names match what MakeSimilar stores for a login resource, but its
    // values differ from the stored ones.
    server_.server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><form name=\"login\" method=post action=\"/post\"><input name=user value=guest>"
          "<input type=password name=pass value=x><input type=submit value=Go></form></body></html>",
          "text/html");
    });
    // Each post is counted once, so EachRunReplaysTheCopiedLoginAgain can see one login replay per
    // wizard run. The 303 answer sends the browser on to /welcome.
    server_.server().Post("/post", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++posts_;
      }
      res.set_redirect("/welcome", 303);
    });
    server_.server().Get("/welcome", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>welcome</body></html>", "text/html");
    });
    ASSERT_TRUE(server_.Start());
    // The similar resources point at forum f=3 while the tests type f=7, so every page address a
    // test expects differs from the ones stored here. ITEM3's empty third address sends the wizard
    // through its browser pages.
    MakeSimilar("ITEM1", "Similar one", "0", Url("/list?f=3"), Url("/list?f=3&start=20"),
                Url("/list?f=3&start=40"));
    MakeSimilar("ITEM2", "With login", "1", Url("/list?f=3"), Url("/list?f=3&start=20"),
                Url("/list?f=3&start=40"));
    MakeSimilar("ITEM3", "Two pages", "0", Url("/list?f=3"), Url("/list?f=3&start=20"), "");
    // ITEM4 gets only a structure and none of the properties MakeSimilar writes, which makes
    // choosing it fail the copy.
    uitest::MakeResource({"ITEM4", "", 0, 0, 0});
    ASSERT_TRUE(WriteResourceStructure(uitest::ResourceFolder("ITEM4") + "Resource.sstr2", TitleStructure()));
    uitest::MakeResource({"ITEM5", "At the root", 0, 0, 0});
    // Written before the main window starts, so its tree shows Folder A holding ITEM1 to ITEM4,
    // with ITEM5 after it at the root.
    qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml", kNodes);

    uitest::StartMainWindow();
    Form4 = new TForm4();
    Form7 = new TForm7();
    form3_ = std::make_unique<TForm3>();
    Form3 = form3_.get();
    form_ = std::make_unique<TForm13>();
    Form13 = form_.get();
  }

  void TearDown() override {
    // A test that stops early can leave the wizard showing; rejecting it first runs its close,
    // which the step tests show removes the work folder.
    if (form_->isVisible()) form_->done(QDialog::Rejected);
    form_.reset();
    form3_.reset();
    delete Form7;
    Form7 = nullptr;
    delete Form4;
    Form4 = nullptr;
    uitest::StopMainWindow();
  }

 public:
  std::string Url(const std::string& path) const { return server_.Url(path); }

  // Charset "2" here differs from what the served page declares, so a created resource with "1"
  // shows that its charset came from the download and not from this copy.
  void MakeSimilar(const std::string& id, const std::string& name, const std::string& login,
                   const std::string& base, const std::string& page2, const std::string& page3) {
    uitest::MakeResource({id, name, 0, 0, 0});
    const std::string folder = uitest::ResourceFolder(id);
    qm::TResourceProperties p(folder + "Properties.xml");
    qm::SetResourceURLsValue(p, "BaseURL", base);
    qm::SetResourceURLsValue(p, "Page2URL", page2);
    qm::SetResourceURLsValue(p, "Page3URL", page3);
    qm::SetGeneralValue(p, "Charset", "2");
    qm::WriteChangeableInfoFields(p, {"0A1B2C3D", "TOC:1-2"});
    qm::SetGeneralValue(p, "IsAuthorizationRequired", login);
    ASSERT_TRUE(WriteResourceStructure(folder + "Resource.sstr2", TitleStructure()));
    if (login == "1") {
      HookAuthorizeInternal::FormSubmitInfo info;
      info.PageURL = Url("/login");
      info.Form.FormName = "login";
      info.Form.Inputs = {{"user", "ann", 1}, {"pass", "s3cret", 1}};
      ASSERT_TRUE(WriteAuthorizationData(folder + "authorization.data", info));
    }
  }

  // The wizard shown as the command shows it, without a modal loop.
  void Open() { form_->show(); }
  int Page() const { return form_->CurrentPage(); }
  void Click(QWidget* w) {
    // Check boxes and radio buttons are clicked 8 pixels in, on their indicator, because Qt does
    // not count a click on the empty space to the right of the text as a hit.
    const bool box = w->inherits("QCheckBox") || w->inherits("QRadioButton");
    QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(8, w->height() / 2) : w->rect().center());
  }
  void ClickLink(QLabel* label) { QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 2)); }
  void Next() { Click(form_->Button1); }
  void Previous() { Click(form_->Button2); }
  void TypeAddress(const std::string& address) {
    form_->Edit1->clear();
    QTest::keyClicks(form_->Edit1, QString::fromStdString(address));
  }
  void Focus(const std::string& id) {
    QTreeWidgetItem* node = FindTreeNodeByResourceID(form_->VirtualStringTree1, id);
    ASSERT_NE(node, nullptr) << id;
    form_->VirtualStringTree1->setCurrentItem(node);
  }
  // From page 0 to the page after choosing the similar resource.
  void ChooseSimilar(const std::string& id, const std::string& address) {
    // After the second Next the wizard is on page 2, on page 7 for a resource that needs a login,
    // or still on page 1 when the copy fails.
    TypeAddress(address);
    Next();
    ASSERT_EQ(Page(), 1);
    Focus(id);
    Next();
  }
  // Page 2's download has run: its hint window, if any, is answered.
  void SetFailing(bool failing) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ = failing;
  }
  int Posts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }
  // The folders "RES<n>" in the private temporary folder.
  static std::vector<std::string> WorkFolders() {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code turns a missing temporary folder into an empty list instead of an exception.
    // Sorting makes comparisons independent of directory order, and rfind at position 0 is a
    // prefix test.
    for (const auto& e : std::filesystem::directory_iterator(TempDirectoryPath(), ec))
      if (e.path().filename().string().rfind("RES", 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void WhenModal(const std::function<void()>& action) { qmtest::WhenModal(form_.get(), action); }

  std::mutex mutex_;
  std::string page_ = ListPage();
  bool failing_ = false;
  int posts_ = 0;
  // Declared after the state its handlers reach through this, so it is destroyed before that
  // state.
  qmtest::LocalHttpServer server_;
  std::unique_ptr<TForm3> form3_;
  std::unique_ptr<TForm13> form_;
};

}  // namespace simtest
