// Reading topics in a resource page's browser, with the real engine against
// pages served on 127.0.0.1.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "common/message_box_answer.h"
#include "pages_fixture.h"
#include "sync/login_replay.h"
#include "tinyproxy_process.h"

namespace {

using pagestest::PagesTest;

// Each test gets the paths /t1 to /t6 and /last served by the fixture's HTTP server. The pages are
// built with TallPage so that scroll offsets such as 800 or 1200 can be reached and read back.
class ReadingTopics : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    for (int i = 1; i <= 6; ++i)
      Page("/t" + std::to_string(i), pagestest::TallPage("topic " + std::to_string(i)));
    Page("/last", pagestest::TallPage("where the user stopped"));
    // The server is started only after every route has been registered. A failed start stops the
    // test through ASSERT_TRUE.
    ASSERT_TRUE(http_.Start());
  }

  // One resource "RES1" with topics of these flags, its page open.
  void Open(const std::vector<uint8_t>& flags, int markRedAfter = 60) {
    MakeTopics("RES1", flags);
    WriteNodes({"RES1"});
    // MarkRedAfter is written before ShowForm, so the form starts with the given delay. The test
    // at 278 passes 1 to make the delay short.
    WriteIntSetting("MarkRedAfter", markRedAfter);
    ShowForm();
    Form1->OpenResourcePage("RES1");
    ASSERT_TRUE(WaitFilled());
    ASSERT_NE(Form1->FindPageBrowser("RES1"), nullptr);
  }

  // The status texts shown until the condition holds, each change once.
  static std::vector<QString> StatusesUntil(const std::function<bool()>& done) {
    // Each poll of WaitUntil reads RES1's status, and a text is appended only when it differs from
    // the last one recorded, so a status held across many polls counts once. A status that lives
    // shorter than one poll can be missed entirely; this is why the caller at 211 checks the
    // middle status only when three were seen.
    std::vector<QString> seen;
    uitest::WaitUntil([&] {
      const QString now = Status("RES1");
      if (seen.empty() || seen.back() != now) seen.push_back(now);
      return done();
    });
    return seen;
  }

  static TPageBrowser* Browser() { return Form1->FindPageBrowser("RES1"); }
  static QToolButton* Button(int tag) { return Form1->FindPageToolButton("RES1", tag); }
  static QString Text(int edit) {
    // Looks up LangForm's line edit named "Edit<n>", so expected status and message texts follow
    // the loaded language strings rather than literals.
    return LangForm->findChild<QLineEdit*>("Edit" + QString::number(edit))->text();
  }
  // Scrolls the document and waits until the browser knows.
  static void ScrollTo(int pixels) {
    RunScript("RES1", QString("window.scrollTo(0, %1)").arg(pixels));
    // Waits until the browser reports exactly this offset as a SetOverDocElement position, so a
    // later store of the place reads the new value and not a stale one.
    ASSERT_TRUE(uitest::WaitUntil([pixels] {
      return Browser()->ReadScrollPosition() == TScrollPosition(pixels, TScrollPosition::SetOverDocElement);
    }));
  }
};

TEST_F(ReadingTopics, TheTopicOpensWhereTheUserStoppedOnlyWithAStoredPosition) {
  struct Case {
    const char* name;
    std::string last;
    TScrollPosition position;
    std::string requested;
    int top;
    int status;  // shown once the document committed
  };
  // A stored address with a position loads /last and scrolls to 1200, passing status 61 on the
  // way. Without a position, or with nothing stored, the topic's own /t1 is loaded at the top,
  // passing status 58.
  const Case cases[] = {
      {"last address with position", "/last", {1200, TScrollPosition::SetOverDocElement}, "/last", 1200, 61},
      {"last address without position", "/last", {}, "/t1", 0, 58},
      {"nothing stored", "", {}, "/t1", 0, 58},
  };
  Open({TopicFlagRead, TopicFlagRead});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Topic "2" is shown first, so topic "1" is not on screen while its record is edited. Leaving
    // a shown topic writes its place, which would overwrite the edit, and selecting row 0
    // afterwards is then a fresh showing.
    Select("RES1", 1);
    ASSERT_TRUE(WaitLoaded("RES1"));
    TResourceTopic topic = Stored("RES1", "1");
    topic.LastVisitedURL = c.last.empty() ? "" : Url(c.last);
    topic.LastVisitedURL_Pos = c.position;
    Store("RES1", topic);
    // The refresh lets the list pick up the record edited just above.
    Form1->RefreshResourcePage("RES1");
    ASSERT_TRUE(WaitFilled());
    // The request count is taken after the refresh, so the check at 207 sees exactly the one
    // request caused by selecting topic "1".
    const int before = Requests(c.requested);

    Select("RES1", 0);
    const std::vector<QString> statuses = StatusesUntil([] { return Status("RES1") == Text(57); });
    EXPECT_EQ(Requests(c.requested), before + 1);
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front(), Text(55));
    EXPECT_EQ(statuses.back(), Text(57));
    if (statuses.size() == 3) {
      EXPECT_EQ(statuses[1], Text(c.status));
    }
    EXPECT_TRUE(uitest::WaitUntil([&] { return ScrollTop("RES1") == c.top; })) << ScrollTop("RES1");
    // The position is applied once per showing.
    EXPECT_FALSE(Browser()->Data()->Topic.LastVisitedURL_Pos.IsPosition());
  }
}

TEST_F(ReadingTopics, StatusOrderOnASlowPageAndAScrollDuringItCancelsTheAutoscroll) {
  // Long enough that the engine parses and lays it out before the rest comes.
  const std::string head = "<!DOCTYPE html><html><body><div style=\"height:6000px\">slow</div><!--" +
                           std::string(4096, '-') + "-->";
  // SlowPage sends the head at once and holds back the tail until LetGo at 240, which keeps the
  // document loading while the scroll happens.
  SlowPage("/slow", head, "<p>end</p></body></html>");
  Open({TopicFlagRead, TopicFlagRead});
  TResourceTopic topic = Stored("RES1", "1");
  topic.LastVisitedURL = Url("/slow");
  topic.LastVisitedURL_Pos = TScrollPosition(1200, TScrollPosition::SetOverDocElement);
  Store("RES1", topic);
  Form1->RefreshResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());

  Select("RES1", 0);
  // With the document still loading, the status goes from 55 straight to 61 once the stored
  // position of 1200 is applied.
  std::vector<QString> statuses = StatusesUntil([] { return Status("RES1") == Text(61); });
  EXPECT_EQ(statuses, (std::vector<QString>{Text(55), Text(61)}));
  RunScript("RES1", "window.scrollTo(0, 300)");
  // Scrolling while the page loads switches the status to 79 and sets UserScrolledDuringLoading.
  statuses = StatusesUntil([] { return Status("RES1") == Text(79); });
  EXPECT_EQ(statuses.back(), Text(79));
  EXPECT_TRUE(Browser()->Data()->UserScrolledDuringLoading);
  LetGo();
  statuses = StatusesUntil([] { return Status("RES1") == Text(57); });
  EXPECT_EQ(statuses.back(), Text(57));
  EXPECT_EQ(ScrollTop("RES1"), 300);
  // The extra wait gives a late application of the stored 1200 time to appear. The offset must
  // still be 300 afterwards.
  QTest::qWait(200);
  EXPECT_EQ(ScrollTop("RES1"), 300) << "the stored position was applied after all";
}

TEST_F(ReadingTopics, LeavingStoresThePlaceAndARefreshKeepsTheShownTopicUntouched) {
  Open({TopicFlagRead, TopicFlagRead});
  Select("RES1", 0);
  ASSERT_TRUE(WaitLoaded("RES1"));
  ScrollTo(800);

  const TResourceTopic before = Stored("RES1", "1");
  // A refresh while topic "1" is shown must not reload it (the request count for /t1 stays 1),
  // must not rewrite its record and must keep its row selected.
  Form1->RefreshResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());
  QTest::qWait(300);
  ASSERT_EQ(Form1->FindTopicList("RES1")->selectedItems().size(), 1);
  EXPECT_EQ(ItemTopic(Form1->FindTopicList("RES1")->selectedItems().first())->Key, "1");
  EXPECT_EQ(Requests("/t1"), 1);
  EXPECT_EQ(Stored("RES1", "1"), before);
  EXPECT_TRUE(Button(3)->isEnabled());

  // Leaving topic "1" writes its address and the 800 offset both to the store and to the row's
  // item.
  Select("RES1", 1);
  const TResourceTopic left = Stored("RES1", "1");
  EXPECT_EQ(left.LastVisitedURL, Url("/t1"));
  EXPECT_EQ(left.LastVisitedURL_Pos, TScrollPosition(800, TScrollPosition::SetOverDocElement));
  EXPECT_EQ(ItemTopic(Row("RES1", 0))->LastVisitedURL, Url("/t1"));

  // Closing the program leaves the shown topic too.
  ASSERT_TRUE(WaitLoaded("RES1"));
  ScrollTo(700);
  Form1->CloseProgram();
  EXPECT_EQ(Stored("RES1", "2").LastVisitedURL, Url("/t2"));
  EXPECT_EQ(Stored("RES1", "2").LastVisitedURL_Pos, TScrollPosition(700, TScrollPosition::SetOverDocElement));
}

TEST_F(ReadingTopics, ATopicTurnsReadOnlyWhenTheUserStaysForTheDelay) {
  // MarkRedAfter is 1 here, and only topics "1" and "2" start as new, which the node's NewTopics
  // reports as the string "2".
  Open({TopicFlagNew, TopicFlagNew, TopicFlagRead}, 1);
  QTreeWidgetItem* node = FindTreeNodeByResourceID(Form1->VirtualStringTree1, "RES1");
  ASSERT_TRUE(uitest::WaitUntil([node] { return NodeData(node)->NewTopics == "2"; }));

  Select("RES1", 0);
  EXPECT_TRUE(Form1->MarkAsRedTimer->isActive());
  // Selecting a read topic stops the timer a new topic started, so topic "1", left in time, stays
  // new even after the 1500 ms wait.
  Select("RES1", 2);
  EXPECT_FALSE(Form1->MarkAsRedTimer->isActive()) << "a read topic starts the timer";
  QTest::qWait(1500);
  EXPECT_EQ(Stored("RES1", "1").TopicFlags, TopicFlagNew);
  EXPECT_EQ(ItemTopic(Row("RES1", 0))->TopicFlags, TopicFlagNew);

  Select("RES1", 1);
  // Staying on new topic "2" marks it read in the store. Its row then shows image 5 in a non-bold
  // font, and the node's count falls from "2" to "1".
  ASSERT_TRUE(uitest::WaitUntil([] { return Stored("RES1", "2").TopicFlags == TopicFlagRead; }));
  auto* row = static_cast<TTopicListItem*>(Row("RES1", 1));
  EXPECT_EQ(row->Topic().TopicFlags, TopicFlagRead);
  EXPECT_EQ(row->ImageIndex(), 5);
  EXPECT_FALSE(row->data(0, Qt::FontRole).value<QFont>().bold());
  EXPECT_TRUE(uitest::WaitUntil([node] { return NodeData(node)->NewTopics == "1"; }))
      << NodeData(node)->NewTopics;
}

TEST_F(ReadingTopics, PreviousAndNextUnreadAtTheEnds) {
  // The flags are read, new, read, changed, read, so rows 1 and 3 are the unread ones. Changed
  // counts as unread, and a row does not count as its own previous or next.
  Open({TopicFlagRead, TopicFlagNew, TopicFlagRead, TopicFlagChanged, TopicFlagRead});
  struct Case {
    int row;
    bool previous;
    bool next;
  };
  const Case cases[] = {
      {0, false, true}, {1, false, true}, {2, true, true}, {3, true, false}, {4, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Select("RES1", c.row);
    EXPECT_EQ(Button(1)->isEnabled(), c.previous);
    EXPECT_EQ(Button(2)->isEnabled(), c.next);
    for (int tag : {3, 4, 5}) EXPECT_TRUE(Button(tag)->isEnabled()) << tag;
  }
  Select("RES1", 0);
  Button(2)->click();
  EXPECT_EQ(Form1->FindTopicList("RES1")->selectedItems().value(0), Row("RES1", 1));
  // From row 1, Next skips read row 2 and lands on row 3.
  Button(2)->click();
  EXPECT_EQ(Form1->FindTopicList("RES1")->selectedItems().value(0), Row("RES1", 3));
  Select("RES1", 4);
  Button(1)->click();
  EXPECT_EQ(Form1->FindTopicList("RES1")->selectedItems().value(0), Row("RES1", 3));
  Form1->FindTopicList("RES1")->clearSelection();
  // With nothing selected, all five buttons are disabled.
  for (int tag = 1; tag <= 5; ++tag) EXPECT_FALSE(Button(tag)->isEnabled()) << tag;
}

TEST_F(ReadingTopics, FlagsStoredMeanwhileSurviveAFavouriteToggledTwiceAndLeaving) {
  Open({TopicFlagNew, TopicFlagRead});
  Select("RES1", 0);
  ASSERT_TRUE(WaitLoaded("RES1"));
  // A synchronisation finds the topic changed while it is shown.
  std::thread([] {
    TTopicsInputOutput(uitest::ResourceFolder("RES1")).SetTopicFlags("1", TopicFlagChanged);
  }).join();
  auto* row = static_cast<TTopicListItem*>(Row("RES1", 0));

  // Button 4 toggles the favourite. Both presses keep the stored changed flag, and the row's icon
  // goes to 6 and then back to 4.
  Button(4)->click();
  EXPECT_TRUE(Stored("RES1", "1").FavoriteTopic);
  EXPECT_EQ(Stored("RES1", "1").TopicFlags, TopicFlagChanged);
  EXPECT_EQ(row->ImageIndex(), 6);
  Button(4)->click();
  EXPECT_FALSE(Stored("RES1", "1").FavoriteTopic);
  EXPECT_EQ(Stored("RES1", "1").TopicFlags, TopicFlagChanged);
  EXPECT_EQ(row->ImageIndex(), 4);

  ScrollTo(400);
  Select("RES1", 1);
  const TResourceTopic left = Stored("RES1", "1");
  EXPECT_EQ(left.TopicFlags, TopicFlagChanged);
  EXPECT_FALSE(left.FavoriteTopic);
  // Leaving keeps the changed flag and the cleared favourite, and writes the 400 offset.
  EXPECT_EQ(left.LastVisitedURL_Pos, TScrollPosition(400, TScrollPosition::SetOverDocElement));

  // A topic no longer stored is not written back, and its mark stays as it was.
  Select("RES1", 0);
  // The record is deleted while its row stays listed and shown.
  TTopicsInputOutput(uitest::ResourceFolder("RES1")).DeleteTopic("1");
  {
    qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
    // Toggling a deleted topic shows message 151 once and leaves the icon and favourite as they
    // were. Leaving afterwards does not write the record back, so the store keeps only topic "2".
    Button(4)->click();
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.text, Text(151));
  }
  EXPECT_EQ(row->ImageIndex(), 4);
  EXPECT_FALSE(row->Topic().FavoriteTopic);
  Select("RES1", 1);
  TTopicsInputOutput store(uitest::ResourceFolder("RES1"));
  EXPECT_EQ(store.IndexOfKey("1"), -1);
  EXPECT_EQ(store.Count(), 1);
}

TEST_F(ReadingTopics, AQuickSwitchStoresNoForeignAddress) {
  http_.server().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The handler blocks until released_ or let_go_ is set, or for at most 30 seconds, so topic
    // "2" stays loading while the test switches on.
    released_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_ || let_go_; });
    res.set_content(pagestest::TallPage("late"), "text/html");
  });
  Open({TopicFlagRead, TopicFlagRead, TopicFlagRead});
  TResourceTopic stalled = Stored("RES1", "2");
  stalled.FullTopicURL = Url("/stall");
  Store("RES1", stalled);
  Form1->RefreshResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());

  Select("RES1", 0);
  ASSERT_TRUE(WaitLoaded("RES1"));
  ScrollTo(500);
  // Topic "2" is still loading when it is left, and the browser still holds /t1. Its record must
  // get neither that address nor a position, while topic "1" keeps /t1.
  Select("RES1", 1);
  QTest::qWait(200);
  Select("RES1", 2);
  EXPECT_EQ(Stored("RES1", "1").LastVisitedURL, Url("/t1"));
  EXPECT_EQ(Stored("RES1", "2").LastVisitedURL, "");
  EXPECT_FALSE(Stored("RES1", "2").LastVisitedURL_Pos.IsPosition());
  // Releases the blocked handler so the server can stop.
  LetGo();
}

// QDesktopServices::setUrlHandler calls the named slot for each URL opened with a handled scheme,
// so URLs are recorded here instead of reaching a real browser. The slot is looked up by name,
// which needs Q_OBJECT and the moc include at the end of the file.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(ReadingTopics, TheExternalBrowserAndTheClipboardGetTheTopicAddress) {
  UrlCatcher catcher;
  for (const char* scheme : {"http", "https", "file"})
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
  Open({TopicFlagRead, TopicFlagRead});
  TResourceTopic local = Stored("RES1", "2");
  local.FullTopicURL = "file:///etc/hostname";
  Store("RES1", local);
  Form1->RefreshResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());

  // With nothing selected, both actions are disabled. Calling the copy handler directly then shows
  // message 13 once.
  Form1->PopupMenu2Popup();
  EXPECT_FALSE(Form1->OpentheSelectedTopicintheBrowser2->isEnabled());
  EXPECT_FALSE(Form1->CopytheSelectedTopicURL1->isEnabled());
  {
    qmtest::MessageBoxAnswerer answer(QMessageBox::Ok);
    Form1->CopytheSelectedTopicURL1Click();
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.text, Text(13));
  }

  Select("RES1", 0);
  // Button 5 opens the selected topic in the browser as well, so together with the menu action the
  // catcher holds two URLs.
  Button(5)->click();
  Form1->PopupMenu2Popup();
  EXPECT_TRUE(Form1->OpentheSelectedTopicintheBrowser2->isEnabled());
  Form1->OpentheSelectedTopicintheBrowser2->trigger();
  Form1->CopytheSelectedTopicURL1->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), Url("/t1"));
  ASSERT_EQ(catcher.opened.size(), 2u);
  EXPECT_EQ(catcher.opened[0].toString().toStdString(), Url("/t1"));

  Select("RES1", 1);
  Button(5)->click();
  // For the file: address the open action adds nothing to the catcher, while copying still puts
  // that address on the clipboard.
  Form1->OpentheSelectedTopicintheBrowser2->trigger();
  EXPECT_EQ(catcher.opened.size(), 2u) << "a file address was opened";
  Form1->CopytheSelectedTopicURL1->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "file:///etc/hostname");
  // The handlers are removed so that later tests do not route URLs to this destroyed catcher.
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(ReadingTopics, TheContextMenuMarksAllTopicsOfTheShownResourceRead) {
  Open({TopicFlagNew, TopicFlagChanged, TopicFlagRead});
  Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
  Form1->PopupMenu2Popup();
  EXPECT_FALSE(Form1->MarkAllTopicsofThisResourceasRead1->isEnabled()) << "no Latest Topics item selected";
  {
    // Only whether a row is selected counts, not what it holds; the row is
    // selected as one is after its page was shown and the list came back.
    // The list gets its columns with its first fill, which this resource never
    // had; a row of a list without columns cannot be selected.
    if (Form1->ListView1->columnCount() == 0) Form1->ListView1->setColumnCount(1);
    // The row belongs to ListView1 while it lives, and the unique_ptr deletes it when the block
    // ends, which also takes it out of the list.
    std::unique_ptr<QTreeWidgetItem> row(new QTreeWidgetItem(Form1->ListView1));
    {
      // The blocker silences the selection model while the row is selected, so no selection
      // handler runs for this row with no topic.
      const QSignalBlocker quiet(Form1->ListView1->selectionModel());
      row->setSelected(true);
    }
    ASSERT_EQ(Form1->AdvOfficePager2->currentWidget(), Form1->AdvOfficePage2);
    Form1->PopupMenu2Popup();
    EXPECT_TRUE(Form1->MarkAllTopicsofThisResourceasRead1->isEnabled()) << "a Latest Topics item selected";
  }
  Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage1);
  Form1->PopupMenu2Popup();
  ASSERT_TRUE(Form1->MarkAllTopicsofThisResourceasRead1->isEnabled());

  // Cancel must leave topics "1" and "2" unread, and OK must mark both read. Topic "3" is read
  // from the start, so it is not checked.
  for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
    qmtest::MessageBoxAnswerer box(answer);
    Form1->MarkAllTopicsofThisResourceasRead1->trigger();
    EXPECT_EQ(box.count, 1);
    const bool marked = answer == QMessageBox::Ok;
    for (const char* key : {"1", "2"}) {
      SCOPED_TRACE(std::string(key) + (marked ? " after OK" : " after Cancel"));
      EXPECT_EQ(Stored("RES1", key).TopicFlags == TopicFlagRead, marked);
    }
  }
  ASSERT_TRUE(WaitFilled());
  // After the list is filled again, all three rows show the read image 5.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<TTopicListItem*>(Row("RES1", i))->ImageIndex(), 5) << i;
}

TEST_F(ReadingTopics, CtrlBOpensTheSelectedTopicAndTheLatestTopicsListHasTheContextMenu) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("http", &catcher, "open");
  Open({TopicFlagRead, TopicFlagRead});
  Select("RES1", 1);
  Form1->activateWindow();
  // Ctrl+B is only sent once Form1 is the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
  QTest::keyClick(Form1, Qt::Key_B, Qt::ControlModifier);
  QDesktopServices::unsetUrlHandler("http");
  ASSERT_EQ(catcher.opened.size(), 1u);
  EXPECT_EQ(catcher.opened[0].toString().toStdString(), Url("/t2"));

  Form1->AdvOfficePager2->setCurrentWidget(Form1->AdvOfficePage2);
  const QPoint at(5, 5);
  // The event is sent to the viewport at (5, 5) in viewport coordinates, with the matching global
  // position, as a mouse click would produce.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, Form1->ListView1->viewport()->mapToGlobal(at));
  QApplication::sendEvent(Form1->ListView1->viewport(), &menu);
  EXPECT_TRUE(Form1->PopupMenu2->isVisible());
  Form1->PopupMenu2->close();
}

TEST_F(ReadingTopics, TheProxySwitchedOffHoldsForTheNextNavigation) {
  if (!qmtest::TinyproxyProcess::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  qmtest::TinyproxyProcess proxy;
  std::string why;
  // The proxy requires the user and password given here, and the same pair is written to the
  // settings below.
  ASSERT_TRUE(proxy.Start({{"quill", "s3cret"}}, &why)) << why;
  Open({TopicFlagRead, TopicFlagRead});
  // A host only the proxy could reach: its answer comes from the proxy.
  for (const char* key : {"1", "2"}) {
    TResourceTopic topic = Stored("RES1", key);
    // Hosts under .invalid do not resolve, so only a page that went through the proxy can contain
    // the proxy's own text "tinyproxy".
    topic.FullTopicURL = std::string("http://forum.invalid/t") + key;
    Store("RES1", topic);
  }
  Form1->RefreshResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());
  WriteBoolSetting("UseProxy", true);
  WriteStringSetting("ProxyAddress", "127.0.0.1");
  WriteStringSetting("ProxyPort", std::to_string(proxy.port()));
  WriteBoolSetting("ProxyAuthRequired", true);
  WriteStringSetting("ProxyUsername", "quill");
  WriteProtectedStringSetting("ProxyPasswrd", "s3cret");

  const auto documentText = [] {
    QString text;
    bool done = false;
    // toPlainText hands its result to a callback, so the lambda waits until the callback has run.
    Browser()->page()->toPlainText([&](const QString& t) {
      text = t;
      done = true;
    });
    uitest::WaitUntil([&] { return done; });
    return text;
  };
  Select("RES1", 0);
  ASSERT_TRUE(WaitLoaded("RES1"));
  EXPECT_TRUE(documentText().contains("tinyproxy")) << documentText().toStdString();

  // A link followed right after the proxy was switched off goes direct too.
  WriteBoolSetting("UseProxy", false);
  RunScript("RES1",
            "var a = document.createElement('a'); a.href = 'http://forum.invalid/link';"
            "document.body.appendChild(a); a.click();");
  // Both the address and the final status 57 are waited for, so the text read afterwards belongs
  // to the followed link.
  ASSERT_TRUE(uitest::WaitUntil([] {
    return Browser()->LocationURL() == "http://forum.invalid/link" && Status("RES1") == Text(57);
  })) << Browser()->LocationURL();
  EXPECT_FALSE(documentText().contains("tinyproxy")) << documentText().toStdString();

  // Each switch of UseProxy takes effect for the next topic selected, in both directions.
  WriteBoolSetting("UseProxy", true);
  Select("RES1", 1);
  ASSERT_TRUE(WaitLoaded("RES1"));
  EXPECT_TRUE(documentText().contains("tinyproxy")) << documentText().toStdString();
  WriteBoolSetting("UseProxy", false);
  Select("RES1", 0);
  ASSERT_TRUE(WaitLoaded("RES1"));
  EXPECT_FALSE(documentText().contains("tinyproxy")) << documentText().toStdString();
}

// The login replay installed for the test: it records its calls and, on the
// first, lets the user select two more topics while it runs.
struct TReplayProbe {
  // Holds the file argument of each replay call.
  std::vector<std::string> files;
  // Holds the total request count for /t1 to /t4 taken at each call.
  std::vector<int> requestsAtCall;
  // Holds RES1's status text at the first call.
  QString statusAtCall;
  std::function<int()> requests;
};
// ProbeReplay is passed to SetLoginReplay as a plain function pointer that cannot capture, so it
// reaches the probe through this global.
TReplayProbe* g_probe = nullptr;

bool ProbeReplay(const std::string& file) {
  g_probe->files.push_back(file);
  g_probe->requestsAtCall.push_back(g_probe->requests());
  // Only the first call selects more topics, while the replay is still running: rows 1 and 2 of
  // RES1, then row 0 of RES2.
  if (g_probe->files.size() == 1) {
    g_probe->statusAtCall = Form1->FindPageStatusPanel("RES1")->text();
    SelectListItem(Form1->FindTopicList("RES1")->topLevelItem(1));
    QTest::qWait(50);
    SelectListItem(Form1->FindTopicList("RES1")->topLevelItem(2));
    // A topic of another page chosen meanwhile.
    SelectListItem(Form1->FindTopicList("RES2")->topLevelItem(0));
    QTest::qWait(50);
  }
  return true;
}

TEST_F(ReadingTopics, ALoginRequiredResourceReplaysBeforeNavigatingAndOnlyTheLastSelectionNavigates) {
  MakeTopics("RES2", {TopicFlagRead});
  TResourceTopic other = Stored("RES2", "1");
  other.FullTopicURL = Url("/t6");
  Store("RES2", other);
  Open({TopicFlagRead, TopicFlagRead, TopicFlagRead, TopicFlagRead});
  Form1->OpenResourcePage("RES2");
  Form1->OpenResourcePage("RES1");
  ASSERT_TRUE(WaitFilled());
  {
    qm::TResourceProperties properties(uitest::ResourceFolder("RES1") + "Properties.xml");
    // Marks RES1 as needing authorization, so that selecting its topics calls the replay.
    ASSERT_TRUE(qm::SetGeneralValue(properties, "IsAuthorizationRequired", "1"));
  }
  TReplayProbe probe;
  probe.requests = [this] { return Requests("/t1") + Requests("/t2") + Requests("/t3") + Requests("/t4"); };
  g_probe = &probe;
  qm::SetLoginReplay(&ProbeReplay);

  Select("RES1", 0);
  ASSERT_TRUE(WaitLoaded("RES1"));
  // The replay runs once, with the resource's authorization.data, before any topic request (count
  // 0) and while status 129 is shown. Of the three RES1 selections, only the last, topic "3", is
  // loaded.
  EXPECT_EQ(probe.files, std::vector<std::string>{uitest::ResourceFolder("RES1") + "authorization.data"});
  EXPECT_EQ(probe.statusAtCall, " " + Text(129));
  EXPECT_EQ(probe.requestsAtCall, std::vector<int>{0});
  EXPECT_EQ(Requests("/t1"), 0);
  EXPECT_EQ(Requests("/t2"), 0);
  EXPECT_EQ(Requests("/t3"), 1);
  EXPECT_EQ(Browser()->Data()->Topic.Key, "3");
  // Topic "2" was never loaded, so leaving it stores no address.
  EXPECT_EQ(Stored("RES1", "2").LastVisitedURL, "");
  // RES2's selection made during the replay still loads its page.
  EXPECT_TRUE(uitest::WaitUntil([this] { return Requests("/t6") == 1; }));
  EXPECT_EQ(Form1->FindPageBrowser("RES2")->Data()->Topic.Key, "1");

  Select("RES1", 3);
  ASSERT_TRUE(WaitLoaded("RES1"));
  // The second selection calls the replay a second time before /t4 is requested.
  EXPECT_EQ(probe.files.size(), 2u);
  EXPECT_EQ(Requests("/t4"), 1);
  // The replay and the global are reset, so neither keeps pointing at the stack-local probe after
  // the test.
  qm::SetLoginReplay(nullptr);
  g_probe = nullptr;
}

}  // namespace

#include "topic_reading_test.moc"
