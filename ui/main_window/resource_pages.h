#pragma once
// TGenericPage and TGenericBrowserTab, a resource page of the main window: a topics page in the pager with
// the resource's topic list, and a browser tab with a status panel, five buttons and the browser. Both carry
// the resource ID as their "Hint" property; the buttons are told apart by their "Tag" property (1 previous
// unread, 2 next unread, 3 topic beginning, 4 favourite, 5 external browser).
#include <QColor>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/resource_topic.h"
#include "ui_ResourceBrowserTab.h"
#include "ui_ResourceTopicsPage.h"

class TPageBrowser;
class QTreeWidget;
class TTopicListFill;

class TGenericPage : public QWidget, public Ui::TGenericPage {
  Q_OBJECT
 public:
  explicit TGenericPage(const std::string& resourceID, QWidget* parent = nullptr);
  ~TGenericPage() override;
  std::string ResourceID() const;

  // The fill of the topic list under way, null when none is. A newer fill
  // replaces it, and a replaced fill shows nothing.
  std::shared_ptr<TTopicListFill> Fill;
  // What waits for that fill to show its topics.
  std::vector<std::function<void(QTreeWidget*)>> AfterFill;
};

class TGenericBrowserTab : public QWidget, public Ui::TGenericBrowserTab {
  Q_OBJECT
 public:
  explicit TGenericBrowserTab(const std::string& resourceID, QWidget* parent = nullptr);
  std::string ResourceID() const;
  // Makes the tab's browser (where the engine is available); null otherwise.
  TPageBrowser* AddBrowser();
  TPageBrowser* WebBrowser1 = nullptr;
};

// A row of a topic list; it owns its copy of the topic.
class TTopicListItem : public QTreeWidgetItem {
 public:
  explicit TTopicListItem(TResourceTopic topic);
  QVariant data(int column, int role) const override;

  const TResourceTopic& Topic() const { return topic_; }
  TResourceTopic& Topic() { return topic_; }
  int ImageIndex() const { return imageIndex_; }
  // Takes the image of the topic as it is now.
  void UpdateImage();

 private:
  TResourceTopic topic_;
  int imageIndex_ = -1;
};

// The topic of a list's row; null for none or a row of another kind.
TResourceTopic* ItemTopic(QTreeWidgetItem* item);

// 6 for a favourite, else 5 for a read topic, else 4.
int TopicImageIndex(const TResourceTopic& topic);

// How a topic's row is drawn: changed since read bold dark blue, new bold
// black, any other regular black; on a dark palette the colours that read on
// its base instead (ReadableTextColour).
struct TTopicLook {
  bool Bold = false;
  QColor Colour = Qt::black;
};
TTopicLook CustomDrawTopicItem(const TResourceTopic* topic);
TTopicLook CustomDrawTopicItem(const TResourceTopic* topic, const QPalette& palette);

// Adds the topic at the end of the list: caption and sub-items the texts of
// its information fields converted for display with the charset mode.
TTopicListItem* AddTopicItem(const TResourceTopic& topic, QTreeWidget* list, unsigned char charsetMode);
// The texts a topic's row shows: its information fields converted with the
// charset mode. Any thread.
QStringList TopicItemTexts(const TResourceTopic& topic, unsigned char charsetMode);
// A row of no list yet, with the topic and these texts.
TTopicListItem* MakeTopicItem(TResourceTopic topic, const QStringList& texts);

// Rows taken out of a list, deleted a slice at a time between the window's
// events once the caller is done: many thousand at once hold the window in
// their destructors and in the allocator's merging of what they freed. Those
// left when the context goes go then.
void DeleteRowsInSlices(QObject* context, QList<QTreeWidgetItem*> rows);

// Selects the row and scrolls it into view.
void SelectListItem(QTreeWidgetItem* item);
// The first row whose topic key equals the key exactly; null when the list
// (or no list) has none. A row read before a wait is found again this way
// after it: a refill meanwhile replaced the rows.
TTopicListItem* TopicRowOfKey(QTreeWidget* list, const std::string& key);
// Selects that row.
bool SelectTopicByKey(QTreeWidget* list, const std::string& key);

// The nearest row above or below whose topic is unread (flags 1 or 3).
QTreeWidgetItem* FindPreviousUnreadItem(QTreeWidget* list, QTreeWidgetItem* item);
QTreeWidgetItem* FindNextUnreadItem(QTreeWidget* list, QTreeWidgetItem* item);

// The resource of a control of a resource page: the "Hint" of the browser tab
// or topics page it lies on; "" for any other control.
std::string GetOwningResourceID(const QObject* control);

// A name as a caption of a menu item or a tab: "&" would start a mnemonic.
QString MenuText(const std::string& name);

// Runs after each slice of a fill's rows that leaves rows to make, with the
// page's resource: a test acts there while the rows are made. None by default.
void SetTopicRowsSliceHookForTests(std::function<void(const std::string& resourceID)> hook);
