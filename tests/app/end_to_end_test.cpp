// The whole program as a user meets it: the main window adds a members-only
// forum through the Resource Addition Wizard (login typed into the wizard's
// browser, examples clicked on the teaching page, the forum's own "Next"
// links followed), then synchronises it, marks it read and finds one new and
// one changed topic. Every wait has a limit and names its step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/start_up_forms.h"
#include "browser/browser_engine.h"
#include "browser/browser_layer.h"
#include "common/language_state.h"
#include "common/menu_item.h"
#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "fixture_forum.h"
#include "origin_server.h"
#include "platform/paths.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/page_lines.h"
#include "store/resource_properties.h"
#include "sync/authorization_data.h"
#include "sync/cookie_share.h"
#include "sync/get_document_from_url.h"
#include "tests/ui/resources_fixture.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/processing/processing_window.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/views/resources_tree_views.h"
#include "wizards/resource_addition_wizard.h"

namespace {

using qmtest::FixtureForum;
using qmtest::TForumRequest;

constexpr int kWaitMs = 15000;
// The name the wizard proposes: the title of the forum's list page.
constexpr const char* kForumName = "Workshop forum - General";

// Serves events until the condition holds; past the limit the step fails by
// its name.
bool WaitFor(const std::string& step, const std::function<bool()>& done, int limitMs = kWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  QTimer tick;
  tick.start(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out: " << step;
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The result of a script run in the page; invalid when it did not answer.
QVariant PageScript(QWebEngineView* view, const QString& script, const std::string& step) {
  // A late answer must find its place still there.
  auto answer = std::make_shared<std::pair<bool, QVariant>>();
  // Apart from the page's own scripts, which a teaching copy does not run.
  const auto keep = [answer](const QVariant& v) { *answer = {true, v}; };
  view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, keep);
  if (!WaitFor(step + " (script answer)", [&] { return answer->first; })) return {};
  return answer->second;
}

// The centre of the element that the expression finds, in the view's
// coordinates, once the page is complete, the element scrolled into view is
// the one found there, and two looks agree: a click there reaches it.
bool FindInPage(QWebEngineView* view, const QString& element, const std::string& step, QPoint& at) {
  const QString script = QStringLiteral(
                             "(function() { if (document.readyState !== 'complete') return null;"
                             "  const e = (function() { %1 })();"
                             "  if (!e) return null;"
                             "  e.scrollIntoView({block: 'center'});"
                             "  const r = e.getClientRects()[0];"
                             "  if (!r) return null;"
                             "  const x = r.left + r.width / 2, y = r.top + r.height / 2;"
                             "  const hit = document.elementFromPoint(x, y);"
                             "  if (!hit || !(hit === e || e.contains(hit))) return null;"
                             "  window.qmTarget = e;"
                             "  if (!window.qmPointer) document.addEventListener('mousemove',"
                             "      ev => { window.qmPointer = ev.target; }, true);"
                             "  window.qmPointer = window.qmPointer || document;"
                             "  return [x, y]; })()")
                             .arg(element);
  QVariantList last;
  return WaitFor(step, [&] {
    const QVariantList xy = PageScript(view, script, step).toList();
    const bool settled = xy.size() == 2 && xy == last;
    last = xy;
    if (settled) at = QPoint(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
    return settled;
  });
}

QWidget* Content(QWebEngineView* view) { return view->focusProxy() ? view->focusProxy() : view; }

// A left click by mouse events where the user's pointer would be, on the
// element FindInPage found last. A page that has just come may not take
// input yet: the pointer moves over the element until the page sees it
// there, so the click itself is never lost or repeated.
bool ClickAt(QWebEngineView* view, const QPoint& at, const std::string& step) {
  QWidget* content = Content(view);
  int wiggle = 0;
  const bool seen = WaitFor(step + " (the page sees the pointer)", [&] {
    const QPointF to = at + QPointF(0, wiggle++ % 2);
    QMouseEvent move(QEvent::MouseMove, to, content->mapToGlobal(to), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(content, &move);
    return PageScript(view,
                      "window.qmPointer !== document && window.qmTarget &&"
                      " (window.qmPointer === window.qmTarget || window.qmTarget.contains(window.qmPointer))",
                      step)
        .toBool();
  });
  if (!seen) return false;
  QTest::mousePress(content, Qt::LeftButton, {}, at);
  QTest::mouseRelease(content, Qt::LeftButton, {}, at, 20);
  return true;
}

bool ClickElement(QWebEngineView* view, const QString& element, const std::string& step) {
  QPoint at;
  return FindInPage(view, element, step, at) && ClickAt(view, at, step);
}

// Check boxes and radio buttons take clicks on their box and text only.
void ClickControl(QWidget* w) {
  const bool box = w->inherits("QCheckBox") || w->inherits("QRadioButton");
  QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(8, w->height() / 2) : w->rect().center());
}

void TypeInto(QLineEdit* edit, const std::string& text) {
  edit->clear();
  QTest::keyClicks(edit, QString::fromStdString(text));
}

// The texts of a column, row by row.
std::vector<std::string> ColumnTexts(QTreeWidget* list, int column) {
  std::vector<std::string> texts;
  for (int r = 0; r < list->topLevelItemCount(); ++r)
    texts.push_back(list->topLevelItem(r)->text(column).toStdString());
  return texts;
}

// The columns whose cells are all bold.
std::vector<int> BoldColumns(QTreeWidget* list) {
  std::vector<int> bold;
  for (int c = 0; c < list->columnCount(); ++c) {
    bool all = list->topLevelItemCount() > 0;
    for (int r = 0; r < list->topLevelItemCount(); ++r) all = all && list->topLevelItem(r)->font(c).bold();
    if (all) bold.push_back(c);
  }
  return bold;
}

// Whether the downloads' cookie jar holds a "sid" cookie a download would
// send: a removed one stays there as expired.
bool DownloadsHoldASession() {
  for (const std::string& line : qm::SharedCookieLines()) {
    const QStringList fields = QString::fromStdString(line).split('\t');
    if (fields.size() == 7 && fields[5] == "sid" &&
        (fields[4] == "0" || fields[4].toLongLong() > QDateTime::currentSecsSinceEpoch()))
      return true;
  }
  return false;
}

std::string JoinRequests(const std::vector<TForumRequest>& requests) {
  std::string text;
  for (const TForumRequest& r : requests)
    text += r.Method + " " + r.Target + " sid=" + r.Session + " -> " + std::to_string(r.Status) + "\n";
  return text;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    qmtest::ResetLanguageState();
    uitest::ResetProfile();
    qmtest::KeepPlainDownloadsLocal();
    ASSERT_TRUE(InitDocumentDownloads());
    InstallBrowserLayer();
    // The wizard shows "Authorization successful." for this long.
    TForm3::AuthorizationPauseMs = 300;
    ASSERT_TRUE(forum_.Start());
  }
  void TearDown() override {
    TForm3::AuthorizationPauseMs = 1000;
    qmtest::ResetLanguageState();
  }

  // ---- the wizard ----

  int Page() const { return Form3->PageControl1->currentIndex(); }
  bool OnPage(int page) const { return Page() == page && !Form3->Busy(); }
  void Next() { ClickControl(Form3->Button1); }

  // Clicks, with the mouse, the converted link of the run of the teaching
  // page that reads the text: its offsets come from the page the wizard
  // downloaded, its place from the converted copy the browser shows.
  void ClickTextRun(int page, const std::string& text) {
    const std::string downloaded = Form3->State().TeachingDocumentFile;
    ASSERT_EQ(downloaded.substr(downloaded.rfind('/') + 1), "teaching_doc.html");
    TDocumentParsing parse(PageLinesFromBytes(qmtest::ReadFileBytes(downloaded)));
    int32_t start = -1, end = -1;
    for (const TTextStringFromDocument& s : parse.TextStrings)
      if (s.Text == text) {
        start = s.Start, end = s.End;
        break;
      }
    ASSERT_GE(start, 0) << "no text run \"" << text << "\" on the teaching page";
    QWebEngineView* view = Form3->Browser(page);
    ASSERT_NE(view, nullptr);
    const QString link =
        QStringLiteral(
            "for (const a of document.links) if (a.href.endsWith('/%1,%2')) return a; return null;")
            .arg(start)
            .arg(end);
    ASSERT_TRUE(ClickElement(view, link, "page " + std::to_string(page) + ": the link of \"" + text + "\""));
  }

  // Clicks the first link of the live page in a wizard browser that reads
  // the text.
  void ClickLinkReading(int page, const QString& text) {
    QWebEngineView* view = Form3->Browser(page);
    ASSERT_NE(view, nullptr);
    const QString link =
        QStringLiteral(
            "for (const a of document.links) if (a.textContent.trim() === '%1') return a; return null;")
            .arg(text);
    ASSERT_TRUE(ClickElement(view, link,
                             "page " + std::to_string(page) + ": the link \"" + text.toStdString() + "\""));
  }

  // Clicks into the named input of the login page and types, as a user.
  void TypeIntoLoginForm(QWebEngineView* view, const QString& name, const std::string& text) {
    const QString input = QStringLiteral("return document.querySelector('input[name=\"%1\"]');").arg(name);
    ASSERT_TRUE(ClickElement(view, input, "page 17: the input " + name.toStdString()));
    ASSERT_TRUE(WaitFor("page 17: the input " + name.toStdString() + " has the focus", [&] {
      return PageScript(view, "document.activeElement ? document.activeElement.name : ''", "focus")
                 .toString() == name;
    }));
    if (!text.empty()) QTest::keyClicks(Content(view), QString::fromStdString(text));
    ASSERT_TRUE(WaitFor("page 17: the input " + name.toStdString() + " holds what was typed", [&] {
      return PageScript(view, QStringLiteral("document.querySelector('input[name=\"%1\"]').value").arg(name),
                        "value")
                 .toString()
                 .toStdString() == text;
    }));
  }

  void LogIn() {
    QWebEngineView* view = Form3->Browser(17);
    ASSERT_NE(view, nullptr);
    TypeIntoLoginForm(view, "username", FixtureForum::kUser);
    TypeIntoLoginForm(view, "password", FixtureForum::kPassword);
    ASSERT_TRUE(
        ClickElement(view, "return document.querySelector('input[type=submit]');", "page 17: the button"));
  }

  // Page 0 with a login, page 16 its address, page 17 the login typed.
  void LogInThroughTheWizard() {
    ASSERT_TRUE(Form3->RadioGroup5Item1->isEnabled())
        << "\"Authentication by entering a login and a password is required.\" is not offered";
    ClickControl(Form3->RadioGroup5Item1);
    ASSERT_TRUE(Form3->RadioGroup5Item1->isChecked());
    Next();
    ASSERT_TRUE(WaitFor("page 16 after a login-required page 0", [this] { return OnPage(16); }));
    TypeInto(Form3->Edit3, forum_.Url("/login.php"));
    Next();
    ASSERT_TRUE(WaitFor("page 17 shows the login page", [this] { return OnPage(17); }));
    EXPECT_FALSE(Form3->Button1->isEnabled()) << "page 17 moves on by the login only";

    // "Authorization successful." shows while the wizard pauses, inside its
    // own event loop: a timer sees it there.
    bool successShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (Form4 && Form4->isVisible() && Form4->Label1->text() == LangForm->Edit127->text())
        successShown = true;
    });
    watch.start(5);
    LogIn();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("page 6 after the login", [this] { return OnPage(6); }));
    watch.stop();
    EXPECT_TRUE(successShown) << "\"Authorization successful.\" was not shown";
  }

  // From the shown wizard to its end, as the user does it.
  void TeachTheForum() {
    ASSERT_TRUE(WaitFor("the wizard shows page 0", [this] { return OnPage(0); }));
    TypeInto(Form3->Edit1, forum_.ListURL(1));
    LogInThroughTheWizard();
    if (HasFatalFailure()) return;
    // The teaching page came with the session the login set.
    const auto lists = qmtest::RequestsTo(forum_.Requests(), "/list.php");
    ASSERT_FALSE(lists.empty()) << "page 6 downloaded nothing";
    EXPECT_EQ(lists.back().Status, 200) << JoinRequests(forum_.Requests());
    EXPECT_EQ(lists.back().Session, forum_.Sessions().back()) << JoinRequests(forum_.Requests());
    const std::vector<qmtest::TForumListTopic> page1 = forum_.Topics(1);

    // Two titles: the topics.
    ClickTextRun(6, page1[0].Title);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("page 6 takes the first title",
                        [this] { return Form3->Label12->text() == LangForm->Edit31->text(); }));
    ClickTextRun(6, page1[1].Title);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("page 7 after the second title", [this] { return OnPage(7); }));
    std::vector<std::string> titles;
    for (const auto& t : page1) titles.push_back(t.Title);
    EXPECT_EQ(ColumnTexts(Form3->ListView2, 0), titles);
    ClickControl(Form3->RadioButton6);
    Next();
    ASSERT_TRUE(WaitFor("page 14 or 10 after the topics", [this] { return OnPage(14) || OnPage(10); }));
    if (Page() == 14) {
      ClickControl(Form3->RadioGroup2Item1);
      Next();
      ASSERT_TRUE(WaitFor("page 10 after \"not recognized\"", [this] { return OnPage(10); }));
    }

    // Two reply counts: a field of its own, in bold on page 2.
    ClickControl(Form3->RadioGroup3Item0);
    Next();
    ASSERT_TRUE(WaitFor("page 1 to teach a field", [this] { return OnPage(1); }));
    ClickTextRun(1, std::to_string(page1[0].Replies));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("page 1 takes the first reply count",
                        [this] { return Form3->Label15->text() == LangForm->Edit34->text(); }));
    ClickTextRun(1, std::to_string(page1[1].Replies));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("page 2 after the second reply count", [this] { return OnPage(2); }));
    const std::vector<int> bold = BoldColumns(Form3->ListView1);
    ASSERT_EQ(bold.size(), 1u) << "one column in bold on page 2";
    std::vector<std::string> replies;
    for (const auto& t : page1) replies.push_back(std::to_string(t.Replies));
    EXPECT_EQ(ColumnTexts(Form3->ListView1, bold[0]), replies);
    ClickControl(Form3->RadioButton3);
    Next();
    ASSERT_TRUE(WaitFor("page 3 after the field", [this] { return OnPage(3); }));
    ClickControl(Form3->RadioGroup4Item1);  // "No, I’m done…"
    Next();

    // The forum's own "Next" links give the earlier pages.
    ASSERT_TRUE(WaitFor("page 4 after the fields", [this] { return OnPage(4); }));
    ClickLinkReading(4, "Next");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("page 5 after \"Next\" on page 4", [this] { return OnPage(5); }));
    ClickLinkReading(5, "Next");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("page 13 after \"Next\" on page 5", [this] { return OnPage(13); }));
    EXPECT_EQ(Form3->Edit2->text().toStdString(), kForumName);
    EXPECT_TRUE(Form3->CheckBox3->isChecked()) << "synchronised when the wizard closes";

    // The synchronisation must log in again by itself.
    forum_.ClearRequests();
    QWebEngineProfile* profile = qm::BrowserProfile();
    ASSERT_NE(profile, nullptr);
    profile->cookieStore()->deleteAllCookies();
    ASSERT_TRUE(WaitFor("the downloads' cookies are cleared with the browser's",
                        [] { return !DownloadsHoldASession(); }));
    Next();
    ASSERT_TRUE(WaitFor("the wizard closes", [] { return !Form3->isVisible(); }));
    EXPECT_TRUE(Form3->IsWizardFinished());
  }

  // ---- the main window ----

  std::string SelectedResourceID() const {
    auto* node = dynamic_cast<TResourcesTreeItem*>(Form1->VirtualStringTree1->currentItem());
    return node && node->isSelected() ? node->Data().ID : "";
  }
  std::pair<std::string, std::string> TreeCounts(const std::string& id) const {
    auto* node = dynamic_cast<TResourcesTreeItem*>(FindTreeNodeByResourceID(Form1->VirtualStringTree1, id));
    if (!node) return {"-", "-"};
    return {node->Data().NewTopics, node->Data().ChangedTopics};
  }
  // Title and flags of each row of the resource's topic list.
  std::vector<std::pair<std::string, int>> ListedTopics(const std::string& id) const {
    std::vector<std::pair<std::string, int>> rows;
    QTreeWidget* list = Form1->FindTopicList(id);
    if (!list) return rows;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
      if (const TResourceTopic* topic = ItemTopic(list->topLevelItem(r)))
        rows.emplace_back(list->topLevelItem(r)->text(0).toStdString(), topic->TopicFlags);
    return rows;
  }
  bool SyncIdle() const { return Form2 && Form2->ListView1->topLevelItemCount() == 0; }

  void OpenMenuItem(QMenu* menu, QAction* item) {
    QMenuBar* bar = Form1->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(WaitFor("the menu opens", [menu] { return menu->isVisible(); }));
    ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
    qmtest::ChooseMenuItem(menu, item);
  }

  void SynchronizeFromTheTree(const std::string& id) {
    QTreeWidget* tree = Form1->VirtualStringTree1;
    QTreeWidgetItem* node = FindTreeNodeByResourceID(tree, id);
    ASSERT_NE(node, nullptr);
    const QPoint at = tree->visualItemRect(node).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &menuEvent);
    QMenu* popup = Form1->PopupMenu1;
    ASSERT_TRUE(WaitFor("the tree's menu opens", [popup] { return popup->isVisible(); }));
    qmtest::ChooseMenuItem(popup, Form1->Synchronize1);
  }

  // "Add Resource" to the end of the wizard, and what it left on disk.
  void AddTheForum() {
    ASSERT_TRUE(WaitFor("the main window shows", [] { return Form1 && Form1->Shown(); }));
    // "Add Resource" of the toolbar; the wizard's own loop runs the teaching.
    bool wizardRan = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!Form3 || !Form3->isVisible() || QApplication::activeModalWidget() != Form3) return;
      poll.stop();
      wizardRan = true;
      TeachTheForum();
      // A failure leaves the wizard: its loop must end for the test to go on.
      if (Form3->isVisible()) {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != Form3) modal->close();
        Form3->done(QDialog::Rejected);
      }
    });
    poll.start(5);
    QWidget* addButton = Form1->ToolBar1->widgetForAction(Form1->ToolButton1);
    ASSERT_NE(addButton, nullptr);
    ASSERT_TRUE(addButton->isEnabled()) << "\"Add Resource\" is disabled";
    QTest::mouseClick(addButton, Qt::LeftButton);
    poll.stop();
    ASSERT_TRUE(wizardRan) << "\"Add Resource\" did not show the wizard";
    if (HasFailure()) return;

    // What the wizard made, read from disk.
    const std::string id = kId;
    const std::string folder = qm::ResourcesFolderPath() + id + "/";
    const qm::TResourceProperties properties(folder + "Properties.xml");
    ASSERT_TRUE(properties.IsValid());
    EXPECT_EQ(qm::GetResourceURLsValue(properties, "BaseURL", ""), forum_.ListURL(1));
    EXPECT_EQ(qm::GetResourceURLsValue(properties, "Page2URL", ""), forum_.ListURL(2));
    EXPECT_EQ(qm::GetResourceURLsValue(properties, "Page3URL", ""), forum_.ListURL(3));
    EXPECT_EQ(qm::GetGeneralValue(properties, "IsAuthorizationRequired", ""), "1");
    TInformationExtraction structure;
    ASSERT_TRUE(ReadResourceStructure(folder + "Resource.sstr2", structure));
    ASSERT_EQ(structure.StandardFields.size(), 2u) << "titles and replies";
    EXPECT_EQ(qm::ReadChangeableInfoFields(properties),
              std::vector<std::string>{structure.StandardFields[1].GetID()});
    HookAuthorizeInternal::FormSubmitInfo login;
    ASSERT_TRUE(ReadAuthorizationData(folder + "authorization.data", login));
    EXPECT_EQ(login.PageURL, forum_.Url("/login.php"));
    EXPECT_EQ(login.FormIndex, 0);
    EXPECT_EQ(login.Form.FormName, "login");
    std::map<std::string, std::pair<std::string, int>> inputs;
    for (const auto& input : login.Form.Inputs) inputs[input.Name] = {input.Value, input.ChangedByUser};
    EXPECT_EQ(inputs["username"], std::make_pair(std::string(FixtureForum::kUser), 1));
    EXPECT_EQ(inputs["password"], std::make_pair(std::string(FixtureForum::kPassword), 1));
    struct stat st = {};
    ASSERT_EQ(stat((folder + "authorization.data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(SelectedResourceID(), id);
    EXPECT_EQ(qm::GetGeneralValue(properties, "DisplayName", ""), kForumName);
    auto* node = dynamic_cast<TResourcesTreeItem*>(FindTreeNodeByResourceID(Form1->VirtualStringTree1, id));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Data().Name, kForumName);
  }

  bool FirstSynchronisationDone() const {
    return SyncIdle() && ListedTopics(kId).size() == 10 && TreeCounts(kId).first == "10";
  }

  // The first synchronisation's requests and list, then all read and a
  // second synchronisation after the forum moved on.
  void FollowTheForum() {
    const std::string id = kId;
    const std::vector<TForumRequest> requests = forum_.Requests();
    ASSERT_EQ(forum_.Sessions().size(), 2u) << "the synchronisation logged in again\n"
                                            << JoinRequests(requests);
    // The recorded page, then its form sent; then the lists (the engine's
    // own asides, like a page's icon, aside). A load begun again on a fresh
    // page asks for the recorded page twice.
    std::vector<std::string> order;
    for (const TForumRequest& r : requests) {
      if (r.Target.rfind("/login.php", 0) != 0 && r.Target.rfind("/list.php", 0) != 0) continue;
      const std::string line = r.Method + " " + r.Target;
      if (line == "GET /login.php" && !order.empty() && order.back() == line) continue;
      order.push_back(line);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"GET /login.php", "POST /login.php", "GET /list.php?f=1",
                                               "GET /list.php?f=1&start=5"}))
        << JoinRequests(requests);
    const std::vector<TForumRequest> lists = qmtest::RequestsTo(requests, "/list.php");
    ASSERT_EQ(lists.size(), 2u) << JoinRequests(requests);
    for (const TForumRequest& r : lists) {
      EXPECT_EQ(r.Status, 200) << JoinRequests(requests);
      EXPECT_EQ(r.Session, forum_.Sessions().back()) << JoinRequests(requests);
    }
    std::vector<std::pair<std::string, int>> expected;
    for (int page = 1; page <= 2; ++page)
      for (const auto& t : forum_.Topics(page)) expected.emplace_back(t.Title, TopicFlagNew);
    EXPECT_EQ(ListedTopics(id), expected);
    QTreeWidget* list = Form1->FindTopicList(id);
    for (int r = 0; r < list->topLevelItemCount(); ++r)
      EXPECT_TRUE(list->topLevelItem(r)->font(0).bold()) << "a new topic's row is bold: " << r;
    EXPECT_EQ(TreeCounts(id), std::make_pair(std::string("10"), std::string("0")));

    // All read, then the forum moves on: one topic more, one with more replies.
    ASSERT_EQ(boxes_->count, 0) << "unexpected box: " << boxes_->text.toStdString();
    OpenMenuItem(Form1->Resource1, Form1->MarkAllTopicsasRed1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("all topics read", [&] {
      return TreeCounts(id) == std::make_pair(std::string("0"), std::string("0")) &&
             !ListedTopics(id).empty() && ListedTopics(id)[0].second == TopicFlagRead;
    }));
    EXPECT_EQ(boxes_->count, 1) << "the confirmation";
    EXPECT_TRUE(boxes_->text.contains(QString::fromUtf8(kForumName))) << boxes_->text.toStdString();
    forum_.RaiseReplies(2, 5);
    forum_.AddTopicOnTop("Welding thin sheet metal", "fay", 1, 17);
    forum_.ClearRequests();
    SynchronizeFromTheTree(id);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor("the second synchronisation finds one new and one changed topic", [&] {
      return SyncIdle() && TreeCounts(id) == std::make_pair(std::string("1"), std::string("1")) &&
             !Form1->TopicListFilling();
    })) << JoinRequests(forum_.Requests());
    // The first page ends with a topic already known: no second page.
    const std::vector<TForumRequest> again = qmtest::RequestsTo(forum_.Requests(), "/list.php");
    ASSERT_EQ(again.size(), 1u) << JoinRequests(forum_.Requests());
    EXPECT_EQ(forum_.Url(again[0].Target), forum_.ListURL(1));
    std::map<std::string, int> flags;
    for (const auto& [title, flag] : ListedTopics(id)) flags[title] = flag;
    EXPECT_EQ(ListedTopics(id).size(), 11u);
    EXPECT_EQ(flags["Welding thin sheet metal"], TopicFlagNew);
    EXPECT_EQ(flags[forum_.Topics(1)[3].Title], TopicFlagChanged);
    int unread = 0;
    for (const auto& [title, flag] : ListedTopics(id)) unread += flag != TopicFlagRead;
    EXPECT_EQ(unread, 2);
  }

  static constexpr const char* kId = "RES1";
  FixtureForum forum_;
  qmtest::MessageBoxAnswerer* boxes_ = nullptr;
};

TEST_F(EndToEnd, AMembersOnlyForumIsTaughtSynchronisedAndFollowed) {
  // Every message box is answered, so that none holds a wait; only the
  // confirmation of "Mark All Topics as Read..." is expected.
  std::unique_ptr<qmtest::MessageBoxAnswerer> boxes;
  auto end = [&] {
    EXPECT_LE(boxes->count, 1) << "last box: " << boxes->text.toStdString();
    boxes_ = nullptr;
    if (Form1) Form1->close();
  };
  // The synchronisation the wizard's check box asked for logs in again,
  // then reads two pages, since the second reaches twice the first's count.
  // It is awaited from the program's own event loop, where a user's program
  // waits, not from inside a test step.
  QTimer firstSync;
  std::chrono::steady_clock::time_point deadline;
  QObject::connect(&firstSync, &QTimer::timeout, [&] {
    if (!FirstSynchronisationDone()) {
      if (std::chrono::steady_clock::now() < deadline) return;
      firstSync.stop();
      ADD_FAILURE() << "timed out: the first synchronisation lists ten topics\n"
                    << JoinRequests(forum_.Requests());
      return end();
    }
    firstSync.stop();
    FollowTheForum();
    end();
  });
  QTimer::singleShot(0, [&] {
    boxes = std::make_unique<qmtest::MessageBoxAnswerer>(QMessageBox::Ok);
    boxes_ = boxes.get();
    AddTheForum();
    if (HasFailure()) return end();
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    firstSync.start(10);
  });
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
}

}  // namespace
