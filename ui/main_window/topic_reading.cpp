// Reading topics in a resource page's browser: showing the selected topic
// where the user stopped, marking it read after the delay, remembering the
// place when the user leaves it, and the page's buttons and context menu.
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "browser/browser_engine.h"
#include "browser/page_browser.h"
#include "platform/paths.h"
#include "store/proxy_settings.h"
#include "store/resource_offline.h"
#include "store/resource_properties.h"
#include "store/resources_tree.h"
#include "store/topics_input_output.h"
#include "sync/login_replay.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/message_dialogs.h"

namespace {

// The resource's folder is the resources folder path, the ID and a slash: ID "abc" gives that path
// followed by "abc/". File names are appended to it directly.
std::string ResourceFolderOf(const std::string& id) { return qm::ResourcesFolderPath() + id + "/"; }

// Returns the first of the list's selected rows, or null when the list is null or has no
// selection.
QTreeWidgetItem* SelectedItem(QTreeWidget* list) {
  const QList<QTreeWidgetItem*> selected = list ? list->selectedItems() : QList<QTreeWidgetItem*>();
  return selected.isEmpty() ? nullptr : selected.first();
}

// Changes the stored topic of the key as `change` says and writes it back, so
// that what a synchronisation stored meanwhile stays. False, nothing written,
// when the key is no longer stored or the store cannot be read.
bool RewriteStoredTopic(const std::string& id, const std::string& key,
                        const std::function<void(TResourceTopic&)>& change) {
  // An exception derived from std::exception, from opening, reading or rewriting the store, gives
  // false, so callers treat it like a missing key.
  try {
    TTopicsInputOutput store(ResourceFolderOf(id));
    TResourceTopic stored;
    // The topic is read again from the store rather than taken from the row, so only the fields
    // that `change` sets differ from what is stored now.
    if (!store.ReadTopic(key, stored)) return false;
    change(stored);
    store.RewriteTopic(stored);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Only valid http and https addresses qualify; any other scheme is refused.
bool IsWebAddress(const QUrl& url) {
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Compares the six proxy fields, password included; any difference counts as a changed proxy.
bool SameProxy(const TProxyServerInfo& a, const TProxyServerInfo& b) {
  return a.UseProxy == b.UseProxy && a.ProxyAddress == b.ProxyAddress && a.ProxyPort == b.ProxyPort &&
         a.ProxyAuthRequired == b.ProxyAuthRequired && a.ProxyUsername == b.ProxyUsername &&
         a.ProxyPasswrd == b.ProxyPasswrd;
}

// A place counts only with both an address and a real scroll position; otherwise the topic opens
// at its full URL.
bool HasStoredPlace(const TResourceTopic& topic) {
  return !topic.LastVisitedURL.empty() && topic.LastVisitedURL_Pos.IsPosition();
}

}  // namespace

// Applies the stored proxy settings to the browser engine.
void TForm1::SetBrowserSessionProxy() { qm::ApplyEngineProxy(ReadProxySettings()); }

// The navigation is told whether the proxy changed, as WebBrowser1BeforeNavigate2 reports after it
// applies the stored proxy.
void TForm1::NavigatePageBrowser(TPageBrowser* browser, const std::string& url) {
  browser->Navigate(url, WebBrowser1BeforeNavigate2(browser));
}

void TForm1::AttachBrowserData(TPageBrowser* browser) {
  if (browser) browser->AttachData();
}

void TForm1::FreeBrowserData(TPageBrowser* browser) {
  if (browser) browser->FreeData();
}

// Deselection disables all five page buttons and saves the reading place. Selection enables the
// beginning, favourite and external buttons, enables the two unread-step buttons only when an
// unread row lies in that direction, then shows the topic. Nothing happens during a list refresh.
void TForm1::ListView2SelectItem(QTreeWidget* list, QTreeWidgetItem* item, bool selected) {
  if (RefreshingTopicList || !item) return;
  const std::string id = GetOwningResourceID(list);
  if (!selected) {
    for (int tag = 1; tag <= 5; ++tag) SetPageToolButtonEnabled(id, tag, false);
    LeaveTopic(item, id);
    return;
  }
  // Selections made while a login replay runs are queued, each list at most once, instead of
  // starting a second show.
  if (ReplayingLogin_) {
    // Shown once the replay has returned, as the list's selection is then.
    if (std::find(WaitingLists_.begin(), WaitingLists_.end(), list) == WaitingLists_.end())
      WaitingLists_.emplace_back(list);
    return;
  }
  SetPageToolButtonEnabled(id, 3, true);
  SetPageToolButtonEnabled(id, 4, true);
  SetPageToolButtonEnabled(id, 5, true);
  SetPageToolButtonEnabled(id, 1, FindPreviousUnreadItem(list, item) != nullptr);
  SetPageToolButtonEnabled(id, 2, FindNextUnreadItem(list, item) != nullptr);
  ShowTopicInBrowser(list, id);
}

// Shows the list's selected topic in the page's browser: at its stored place when it has one, else
// at its full URL. A topic that is not read starts the mark-as-read delay.
void TForm1::ShowTopicInBrowser(QTreeWidget* list, const std::string& id) {
  const std::string folder = ResourceFolderOf(id);
  const qm::TResourceProperties properties(folder + "Properties.xml");
  // A resource that needs authorization replays its login file first; ReplayingLogin_ is set for
  // that time so selections made meanwhile are queued.
  if (qm::GetGeneralValue(properties, "IsAuthorizationRequired", "0") == "1") {
    SetPageStatus(id, " " + LangForm->Edit129->text());
    QPointer<QTreeWidget> guard(list);
    ReplayingLogin_ = true;
    qm::ReplayLoginFile(folder + "authorization.data");
    ReplayingLogin_ = false;
    // Other pages' topics chosen meanwhile are shown now, each as its list's
    // selection is; this page's below.
    std::vector<QPointer<QTreeWidget>> waiting;
    // The queue is swapped out before it is walked, so lists queued by the calls below start a
    // fresh queue instead of changing this one.
    waiting.swap(WaitingLists_);
    // Once the window has closed, nothing more is shown and the queued lists are dropped.
    if (Closed_) return;
    for (const QPointer<QTreeWidget>& other : waiting)
      if (other && other != list)
        if (QTreeWidgetItem* chosen = SelectedItem(other)) ListView2SelectItem(other, chosen, true);
    // The page may have closed meanwhile; and only the row selected now is shown.
    if (!guard) return;
  }
  // The row is read here, not passed in, because the selection may have changed during the login
  // replay.
  QTreeWidgetItem* item = SelectedItem(list);
  TResourceTopic* topic = ItemTopic(item);
  if (!topic) return;
  SetPageToolButtonEnabled(id, 1, FindPreviousUnreadItem(list, item) != nullptr);
  SetPageToolButtonEnabled(id, 2, FindNextUnreadItem(list, item) != nullptr);

  TPageBrowser* browser = FindPageBrowser(id);
  // The browser's attached data gets a copy of the topic so that the load's completion can restore
  // its place; the user-scroll flag starts clear for the new load.
  if (browser && browser->Data()) {
    browser->Data()->Topic = *topic;
    browser->Data()->UserScrolledDuringLoading = false;
  }
  // With LastVisitedURL set and a real position, the topic opens there; with an empty
  // LastVisitedURL or no position, it opens at FullTopicURL.
  const std::string& address = HasStoredPlace(*topic) ? topic->LastVisitedURL : topic->FullTopicURL;
  SetPageStatus(id, LangForm->Edit55->text());
  if (browser) NavigatePageBrowser(browser, address);
  // A later show overwrites the pending key, so only the last topic shown is marked when the timer
  // fires.
  if (topic->TopicFlags != TopicFlagRead) {
    PendingMarkAsReadTopic = {id, topic->Key};
    MarkAsRedTimer->start();
  }
  SelectLatestTopicItem(id, topic->Key);
}

// Stopping the timer first means a topic left before the delay ends is not marked read.
void TForm1::LeaveTopic(QTreeWidgetItem* item, const std::string& id) {
  MarkAsRedTimer->stop();
  // A resource on its way out keeps no reading place: its store goes, and
  // its removal waits for nothing here.
  if (qm::ResourceRemovalUnderWay(id)) return;
  TResourceTopic* topic = ItemTopic(item);
  TPageBrowser* browser = FindPageBrowser(id);
  // Only the document requested for this very topic tells where the user
  // stopped reading it; any other leaves its stored place as it is.
  if (!topic || !browser || !browser->Data() || browser->Data()->Topic.Key != topic->Key ||
      !browser->DocumentIsRequested())
    return;
  // Address and position are taken before the store is touched.
  const std::string address = browser->LocationURL();
  const TScrollPosition position = browser->ReadScrollPosition();
  const std::string key = topic->Key;
  const auto place = [address, position](TResourceTopic& changed) {
    changed.LastVisitedURL = address;
    changed.LastVisitedURL_Pos = position;
  };
  // The store's wait serves events: the row is found again after it.
  if (!RewriteStoredTopic(id, key, place)) return;
  // The place goes to the stored topic, then to the row that holds the key now, then to
  // KeepTopicChange.
  if (TTopicListItem* row = TopicRowOfKey(FindTopicList(id), key)) place(row->Topic());
  KeepTopicChange(id, key, place);
}

// Fires after the reading delay for the topic noted by ShowTopicInBrowser; an empty resource ID
// means none is pending. When writing the flag throws, nothing else changes.
void TForm1::MarkAsRedTimerTimer() {
  MarkAsRedTimer->stop();
  const auto [id, key] = PendingMarkAsReadTopic;
  if (id.empty()) return;
  try {
    TResourceOffline(ResourceFolderOf(id)).SetTopicFlags(key, TopicFlagRead);
  } catch (const std::exception&) {
    return;
  }
  // Only after the store took the flag are the kept change, the row and its image, the
  // latest-topics entry and the tree's counts updated.
  KeepTopicChange(id, key, [](TResourceTopic& changed) { changed.TopicFlags = TopicFlagRead; });
  QTreeWidget* list = FindTopicList(id);
  if (TTopicListItem* row = TopicRowOfKey(list, key)) {
    row->Topic().TopicFlags = TopicFlagRead;
    row->UpdateImage();
    list->viewport()->update();
  }
  MarkLatestTopicItemRead(id, key);
  UpdateResourceTreeCounts(id);
}

// Finds the button's resource through the page it lies on and returns that resource's list; id is
// written even when no list is found.
QTreeWidget* TForm1::TopicListOfButton(QToolButton* button, std::string* id) const {
  *id = GetOwningResourceID(button);
  return FindTopicList(*id);
}

// Moves to the nearest unread row above the selection, if there is one.
void TForm1::ToolButton11Click(QToolButton* button) {
  std::string id;
  QTreeWidget* list = TopicListOfButton(button, &id);
  if (QTreeWidgetItem* found = FindPreviousUnreadItem(list, SelectedItem(list))) SelectListItem(found);
}

// Moves to the nearest unread row below the selection, if there is one.
void TForm1::ToolButton12Click(QToolButton* button) {
  std::string id;
  QTreeWidget* list = TopicListOfButton(button, &id);
  if (QTreeWidgetItem* found = FindNextUnreadItem(list, SelectedItem(list))) SelectListItem(found);
}

// Reloads the topic from its FullTopicURL, passing over any stored place; the browser's attached
// data is left as it is.
void TForm1::ToolButton5Click(QToolButton* button) {
  std::string id;
  const TResourceTopic* topic = ItemTopic(SelectedItem(TopicListOfButton(button, &id)));
  if (!topic) return;
  SetPageStatus(id, LangForm->Edit55->text());
  if (TPageBrowser* browser = FindPageBrowser(id)) NavigatePageBrowser(browser, topic->FullTopicURL);
}

// The new mark is taken from the row before the store's wait, and the row is found again by key
// afterwards.
void TForm1::ToolButton4Click(QToolButton* button) {
  std::string id;
  auto* row = dynamic_cast<TTopicListItem*>(SelectedItem(TopicListOfButton(button, &id)));
  if (!row) return;
  const bool favorite = !row->Topic().FavoriteTopic;
  const std::string key = row->Topic().Key;
  // The mark shows what is stored: a topic that could not be written keeps its old one.
  if (!RewriteStoredTopic(id, key, [favorite](TResourceTopic& stored) { stored.FavoriteTopic = favorite; })) {
    ShowErrorMessage(LangForm->Edit151->text(), this);
    return;
  }
  // The store's wait served events: the row is found again.
  if (TTopicListItem* again = TopicRowOfKey(FindTopicList(id), key)) {
    again->Topic().FavoriteTopic = favorite;
    again->UpdateImage();
  }
  KeepTopicChange(id, key, [favorite](TResourceTopic& changed) { changed.FavoriteTopic = favorite; });
  ToggleLatestTopicFavorite(id, key);
}

// Opens the selected topic in the desktop's browser.
void TForm1::ToolButton13Click(QToolButton* button) {
  std::string id;
  if (const TResourceTopic* topic = ItemTopic(SelectedItem(TopicListOfButton(button, &id))))
    OpenTopicExternally(*topic);
}

// Addresses that are not web addresses are dropped without a message.
void TForm1::OpenTopicExternally(const TResourceTopic& topic) {
  const QUrl url(QString::fromStdString(topic.FullTopicURL));
  if (IsWebAddress(url)) QDesktopServices::openUrl(url);
}

// The topic commands need a selected row in the current resource's list. Marking all read needs
// any resource page on AdvOfficePage1, a selected row in ListView1 on AdvOfficePage2, and is off
// on any other page.
void TForm1::PopupMenu2Popup() {
  const bool selected = SelectedItem(FindTopicList(GetCurrentResourceID())) != nullptr;
  OpentheSelectedTopicintheBrowser2->setEnabled(selected);
  CopytheSelectedTopicURL1->setEnabled(selected);
  const bool resourcePages = AdvOfficePager1->count() > 0;
  MarkAllTopicsofThisResourceasRead1->setEnabled(AdvOfficePager2->currentWidget() == AdvOfficePage1
                                                     ? resourcePages
                                                     : AdvOfficePager2->currentWidget() == AdvOfficePage2 &&
                                                           !ListView1->selectedItems().isEmpty());
}

// Warns instead of acting when the current resource has no selected topic.
void TForm1::OpentheSelectedTopicintheBrowser2Click() {
  const TResourceTopic* topic = ItemTopic(SelectedItem(FindTopicList(GetCurrentResourceID())));
  if (!topic) {
    ShowWarningMessage(LangForm->Edit13->text(), this);
    return;
  }
  OpenTopicExternally(*topic);
}

void TForm1::CopytheSelectedTopicURL1Click() {
  const TResourceTopic* topic = ItemTopic(SelectedItem(FindTopicList(GetCurrentResourceID())));
  if (!topic) {
    ShowWarningMessage(LangForm->Edit13->text(), this);
    return;
  }
  // Copies the full topic URL, not the stored reading place.
  QGuiApplication::clipboard()->setText(QString::fromStdString(topic->FullTopicURL));
}

// Only a resource with a topic list is marked.
void TForm1::MarkAllTopicsasRead1Click() {
  const std::string id = GetCurrentResourceID();
  if (FindTopicList(id)) MarkAllTopicsOfResourceRead(id);
}

// Applies the stored proxy before each navigation and reports whether it differs from the
// engine's: a changed port alone gives true.
bool TForm1::WebBrowser1BeforeNavigate2(TPageBrowser* /*browser*/) {
  const bool changed = !SameProxy(ReadProxySettings(), qm::EngineProxy());
  SetBrowserSessionProxy();
  return changed;
}

// The status tells whether the page will return to a stored place or starts from its top.
void TForm1::WebBrowser1NavigateComplete2(TPageBrowser* browser) {
  const TWBAttachedData* attached = browser->Data();
  SetPageStatus(GetOwningResourceID(browser), attached && HasStoredPlace(attached->Topic)
                                                  ? LangForm->Edit61->text()
                                                  : LangForm->Edit58->text());
}

// Only the top-level document counts. The stored position is applied unless the user scrolled
// during loading, then cleared in the attached copy so later completions do not scroll back.
void TForm1::WebBrowser1DocumentComplete(TPageBrowser* browser) {
  if (!IsTopLevelBrowserEvent(browser)) return;
  if (TWBAttachedData* attached = browser->Data(); attached && HasStoredPlace(attached->Topic)) {
    if (!attached->UserScrolledDuringLoading)
      browser->ApplyScrollPosition(attached->Topic.LastVisitedURL_Pos);
    attached->Topic.LastVisitedURL_Pos = TScrollPosition();
  }
  SetPageStatus(GetOwningResourceID(browser), LangForm->Edit57->text());
}

// Once the document is complete, returns true and notes nothing; before that, marks the scroll so
// the completion leaves the position alone, and returns false.
bool TForm1::OnUserScrollDuringLoad(TPageBrowser* browser) {
  if (browser->DocumentComplete()) return true;
  if (TWBAttachedData* attached = browser->Data()) attached->UserScrolledDuringLoading = true;
  SetPageStatus(GetOwningResourceID(browser), LangForm->Edit79->text());
  return false;
}

// Focuses the document each time the mouse enters the browser.
void TForm1::OnBrowserMouseEnter(TPageBrowser* browser) { FocusBrowserDocument(browser); }
