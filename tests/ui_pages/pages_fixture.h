#pragma once
// The main window with the data module and the message texts, over a fresh
// profile with resources in a tree, and a web server on 127.0.0.1 serving
// tall topic pages.
#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_engine.h"
#include "browser/page_browser.h"
#include "common/test_support.h"
#include "local_http_server.h"
#include "resources_fixture.h"
#include "store/settings.h"
#include "store/topics_input_output.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/non_visual_unit.h"

namespace pagestest {

// A page far taller than any window, in standards mode, so that the document
// element scrolls.
inline std::string TallPage(const std::string& text) {
  return "<!DOCTYPE html><html><body><div style=\"height:6000px\">" + text + "</div></body></html>";
}

class PagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    unsetenv("no_proxy");
  }

  void SetUp() override {
    uitest::ResetProfile();
    http_.server().set_keep_alive_max_count(1);
    NonVisual = new TNonVisual();
    LangForm = new TLangForm();
  }

  void TearDown() override {
    if (Form1) {
      Form1->CloseProgram();
      delete Form1;
      Form1 = nullptr;
    }
    delete LangForm;
    LangForm = nullptr;
    delete NonVisual;
    NonVisual = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    ApplyNoProxy();
    qm::ReopenAfterShutdown();
  }

  static void ApplyNoProxy() { qm::ApplyEngineProxy(TProxyServerInfo{}); }

  // nodes.xml: root > FOLDER1 "Forums" > the resources, in order.
  static void WriteNodes(const std::vector<std::string>& ids) {
    std::string items;
    for (const std::string& id : ids)
      items += "<Item ID=\"" + id + "\" VirtualNodeDataKind=\"1\" DisplayName=\"" + id + "\"/>";
    std::filesystem::create_directories(qm::ResourcesFolderPath());
    qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml",
                           "<?xml version=\"1.0\"?><Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                           "<Item VirtualNodeDataKind=\"2\" ID=\"FOLDER1\" DisplayName=\"Forums\">" +
                               items + "</Item></Item>");
  }

  // A resource whose topics have the given flags, keys "1", "2", ... and
  // addresses "/t<key>" on the test's server.
  void MakeTopics(const std::string& id, const std::vector<uint8_t>& flags) {
    std::filesystem::create_directories(uitest::ResourceFolder(id));
    {
      qm::TResourceProperties properties(uitest::ResourceFolder(id) + "Properties.xml");
      ASSERT_TRUE(qm::SetGeneralValue(properties, "DisplayName", "Forum " + id));
    }
    TTopicsInputOutput store(uitest::ResourceFolder(id));
    for (size_t i = 0; i < flags.size(); ++i) {
      const std::string key = std::to_string(i + 1);
      TResourceTopic t = uitest::MakeTopic(key, flags[i]);
      t.FullTopicURL = Url("/t" + key);
      store.AddTopic(-1, t);
    }
  }

  void ShowForm(int displayMode = 3) {
    WriteIntSetting("DisplayMode", displayMode);
    Form1 = new TForm1();
    Form1->show();
    ASSERT_TRUE(uitest::WaitUntil([] { return Form1->Shown(); }));
    ASSERT_TRUE(WaitFilled());
  }

  // Once every page shows the topics its fill read: they are read in a
  // worker.
  static bool WaitFilled() {
    const bool filled = uitest::WaitUntil([] { return !Form1->TopicListFilling(); });
    if (!filled) ADD_FAILURE() << "a topic list was never filled";
    return filled;
  }

  // The stored topic, read from disk.
  static TResourceTopic Stored(const std::string& id, const std::string& key) {
    TTopicsInputOutput store(uitest::ResourceFolder(id));
    TResourceTopic topic;
    EXPECT_TRUE(store.ReadTopic(key, topic)) << key;
    return topic;
  }
  static void Store(const std::string& id, const TResourceTopic& topic) {
    TTopicsInputOutput store(uitest::ResourceFolder(id));
    store.RewriteTopic(topic);
  }

  static QTreeWidgetItem* Row(const std::string& id, int row) {
    QTreeWidget* list = Form1->FindTopicList(id);
    return list ? list->topLevelItem(row) : nullptr;
  }
  static void Select(const std::string& id, int row) { SelectListItem(Row(id, row)); }
  static QString Status(const std::string& id) {
    QLabel* panel = Form1->FindPageStatusPanel(id);
    return panel ? panel->text() : QString();
  }

  // Serves the page at the path and counts its requests.
  void Page(const std::string& path, const std::string& body) {
    http_.server().Get(path, [this, path, body](const httplib::Request&, httplib::Response& res) {
      Count(path);
      res.set_content(body, "text/html; charset=utf-8");
    });
  }
  // Sends the first part at once and the rest when the test lets it go.
  void SlowPage(const std::string& path, const std::string& first, const std::string& rest) {
    http_.server().Get(path, [this, path, first, rest](const httplib::Request& req, httplib::Response& res) {
      Count(path);
      // A compressed answer would hold the first part back until the end.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      res.set_chunked_content_provider(
          "text/html; charset=utf-8", [this, first, rest](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
              sink.write(first.data(), first.size());
              return true;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            released_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_ || let_go_; });
            lock.unlock();
            sink.write(rest.data(), rest.size());
            sink.done();
            return true;
          });
    });
  }
  void LetGo() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      let_go_ = true;
    }
    released_cv_.notify_all();
  }
  void Count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_[path];
  }
  int Requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_[path];
  }
  std::string Url(const std::string& path) const { return http_.Url(path); }

  // Waits until the browser of the resource has finished a document.
  static bool WaitLoaded(const std::string& id) {
    const bool loaded = uitest::WaitUntil([id] { return Status(id) == LangForm->Edit57->text(); });
    if (!loaded) ADD_FAILURE() << "status: " << Status(id).toStdString();
    return loaded;
  }
  // The document element's scroll top, as the page has it.
  static int ScrollTop(const std::string& id) {
    int top = -1;
    bool done = false;
    Form1->FindPageBrowser(id)->page()->runJavaScript("document.documentElement.scrollTop",
                                                      [&](const QVariant& v) {
                                                        top = v.toInt();
                                                        done = true;
                                                      });
    uitest::WaitUntil([&] { return done; });
    return top;
  }
  static void RunScript(const std::string& id, const QString& script) {
    Form1->FindPageBrowser(id)->page()->runJavaScript(script);
  }

  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  bool let_go_ = false;
  std::map<std::string, int> requests_;
  qmtest::LocalHttpServer http_;
};

}  // namespace pagestest
