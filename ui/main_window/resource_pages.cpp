// The main window's resource pages: building, finding, switching and closing
// them, and filling and drawing their topic lists.
#include "ui/main_window/resource_pages.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <mutex>
#include <utility>

#include "browser/browser_engine.h"
#include "browser/page_browser.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/charset/proper_charset.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/resource_offline.h"
#include "store/resource_revisions.h"
#include "ui/form_language.h"
#include "ui/main_window/main_window.h"
#include "ui/non_visual_unit.h"
#include "ui/search/search_matching.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/views/topic_list_views.h"

namespace {

constexpr int kTopicImageRole = Qt::UserRole + 1;

std::string HintOf(const QObject* o) { return o->property("Hint").toString().toStdString(); }

std::string ResourceFolderOf(const std::string& id) { return qm::ResourcesFolderPath() + id + "/"; }

// True when an item of these menus or of their submenus has the keys.
bool MenuAnswersKeys(const QList<QAction*>& items, const QKeySequence& keys) {
  for (const QAction* item : items) {
    if (item->shortcut() == keys) return true;
    if (item->menu() && MenuAnswersKeys(item->menu()->actions(), keys)) return true;
  }
  return false;
}

// Tells when the pointer enters a widget.
class TEnterWatch : public QObject {
 public:
  TEnterWatch(QObject* parent, std::function<void()> entered)
      : QObject(parent), entered_(std::move(entered)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) entered_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> entered_;
};

// The status and the buttons above a page's browser share a line, as the
// bands of a cool bar do, while both fit whole; else each takes a line, and
// where the buttons' line is still too narrow their texts go under their
// pictures.
class TBandsWrap : public QObject {
 public:
  TBandsWrap(QFrame* bar, QWidget* first, QWidget* second)
      : QObject(bar), Bar_(bar), First_(first), Second_(second) {
    static_cast<QBoxLayout*>(bar->layout())->setAlignment(second, Qt::AlignLeft);
    bar->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
      Arrange();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Arrange() {
    const QList<QToolButton*> buttons = Second_->findChildren<QToolButton*>();
    // The width the buttons take with their texts beside, measured while they have them.
    if (buttons.isEmpty() || buttons.front()->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
      SecondWidth_ = Second_->sizeHint().width();
    auto* box = static_cast<QBoxLayout*>(Bar_->layout());
    const QMargins margins = box->contentsMargins();
    const int room = Bar_->contentsRect().width() - margins.left() - margins.right();
    const bool oneLine = room >= First_->sizeHint().width() + box->spacing() + SecondWidth_;
    const auto direction = oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    const auto style = room >= SecondWidth_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon;
    for (QToolButton* button : buttons)
      if (button->toolButtonStyle() != style) button->setToolButtonStyle(style);
    if (box->direction() != direction) box->setDirection(direction);
  }
  QFrame* Bar_;
  QWidget* First_;
  QWidget* Second_;
  int SecondWidth_ = 0;
};

}  // namespace

// A fill of a page's topic list: what its worker read and converted, then
// the rows the main thread makes of it, shown all at once when all are made.
class TTopicListFill {
 public:
  TTopicListFill() = default;
  TTopicListFill(const TTopicListFill&) = delete;
  TTopicListFill& operator=(const TTopicListFill&) = delete;
  ~TTopicListFill() = default;

  // The fill shows nothing: its worker, while it runs, reads no further,
  // and the rows made so far go. Main thread, as the rows are its.
  void Abandon() {
    {
      std::lock_guard<std::mutex> lock(WorkerLock);
      if (Worker) Worker->Terminate();
    }
    qDeleteAll(Rows);
    Rows.clear();
  }
  // The resource was removed or relearned since the fill began: what it
  // read is no longer the resource's.
  bool Outdated() const { return qm::ResourceChangedSince(ResourceID, Revision); }

  std::mutex WorkerLock;
  TThread* Worker = nullptr;  // null once it has ended

  // Set before the worker starts.
  std::string ResourceID;
  std::uint64_t Revision = 0;

  // The worker's, until it hands the fill to the main thread.
  TResourceTopics Topics;
  std::vector<QStringList> Texts;
  int Columns = 0;
  TInformationExtraction Structure;

  // The main thread's: rows made so far, in no list yet, and what the user
  // changed since the fill began.
  QList<QTreeWidgetItem*> Rows;
  TTopicChangesDuringFill Changes;
};

namespace {

// The time the main thread spends making rows before it serves its events
// again.
constexpr qint64 kRowsSliceMilliseconds = 20;
// ... or as many rows.
constexpr size_t kRowsPerSliceAtMost = 1000;
// The time spent deleting rows a list no longer holds before serving events.
constexpr qint64 kDeleteSliceMilliseconds = 5;

// The rows DeleteRowsInSlices has yet to delete; those left when the call
// that holds them is dropped go with it.
class TRowsToDelete {
 public:
  explicit TRowsToDelete(QList<QTreeWidgetItem*> rows) : Rows_(std::move(rows)) {}
  TRowsToDelete(const TRowsToDelete&) = delete;
  TRowsToDelete& operator=(const TRowsToDelete&) = delete;
  ~TRowsToDelete() {
    for (qsizetype i = Next_; i < Rows_.size(); ++i) delete Rows_[i];
  }
  static void Slice(QObject* context, const std::shared_ptr<TRowsToDelete>& rows) {
    // A timer, not a call posted for the next turn: the paint of the rows
    // that came and the measuring of their columns, posted as they came, go
    // first. The slices are short, as each may share its turn with them.
    QTimer::singleShot(1, context, [context, rows] {
      QElapsedTimer slice;
      slice.start();
      while (rows->Next_ < rows->Rows_.size()) {
        delete rows->Rows_[rows->Next_++];
        if ((rows->Next_ & 63) == 0 && slice.elapsed() >= kDeleteSliceMilliseconds) {
          Slice(context, rows);
          return;
        }
      }
      rows->Rows_.clear();
    });
  }

 private:
  QList<QTreeWidgetItem*> Rows_;
  qsizetype Next_ = 0;
};

std::function<void(const std::string&)>& TopicRowsSliceHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Reads a resource's topics for its page, and hands them to the main thread
// unless it is told to stop first.
class TTopicListLoader : public TThread {
 public:
  TTopicListLoader(std::shared_ptr<TTopicListFill> fill, std::string folder, int displayMode,
                   std::function<void()> loaded)
      : Fill_(std::move(fill)),
        Folder_(std::move(folder)),
        DisplayMode_(displayMode),
        Loaded_(std::move(loaded)) {
    SetFreeOnTerminate(true);
    Fill_->Worker = this;
  }

 protected:
  void Execute() override {
    TTopicListFill& fill = *Fill_;
    try {
      fill.Topics = TResourceOffline(Folder_).GetTopics(DisplayMode_);
    } catch (const std::exception&) {
      // An unreadable store shows no topics; the list ends empty.
      fill.Topics.clear();
    }
    size_t columns = 0;
    for (const TResourceTopic& topic : fill.Topics)
      columns = std::max(columns, topic.DocumentItem.InfoFieldStrings.size());
    fill.Columns = static_cast<int>(columns);
    if (!ReadResourceStructure(Folder_ + "Resource.sstr2", fill.Structure))
      fill.Structure = TInformationExtraction();
    const unsigned char charset = ResourceCharsetMode(Folder_);
    fill.Texts.reserve(fill.Topics.size());
    for (const TResourceTopic& topic : fill.Topics) {
      if (Terminated()) return;
      fill.Texts.push_back(TopicItemTexts(topic, charset));
    }
    if (!Terminated()) Synchronize(Loaded_);
  }

  void DoTerminate() override {
    std::lock_guard<std::mutex> lock(Fill_->WorkerLock);
    Fill_->Worker = nullptr;
  }

 private:
  std::shared_ptr<TTopicListFill> Fill_;
  std::string Folder_;
  int DisplayMode_;
  std::function<void()> Loaded_;
};

}  // namespace

TGenericPage::TGenericPage(const std::string& resourceID, QWidget* parent) : QWidget(parent) {
  setupUi(this);
  setProperty("Hint", QString::fromStdString(resourceID));
  if (NonVisual) ListView2->setIconSize(QSize(16, 16));
  ListView2->setItemDelegate(new TGridLinesDelegate(ListView2));
  LinkFormToLanguage(this);
}

TGenericPage::~TGenericPage() {
  if (Fill) Fill->Abandon();
}

std::string TGenericPage::ResourceID() const { return HintOf(this); }

TGenericBrowserTab::TGenericBrowserTab(const std::string& resourceID, QWidget* parent) : QWidget(parent) {
  setupUi(this);
  setProperty("Hint", QString::fromStdString(resourceID));
  if (NonVisual) {
    const std::pair<QToolButton*, int> images[] = {
        {ToolButton11, 8}, {ToolButton12, 9}, {ToolButton5, 10}, {ToolButton4, 7}, {ToolButton13, 11}};
    for (const auto& [button, image] : images) button->setIcon(NonVisual->ImageList1.Icon(image));
  }
  new TBandsWrap(SubCoolBar, Panel6, ToolBar2);
  LinkFormToLanguage(this);
}

std::string TGenericBrowserTab::ResourceID() const { return HintOf(this); }

TPageBrowser* TGenericBrowserTab::AddBrowser() {
  if (WebBrowser1 || !qm::BrowserProfile()) return WebBrowser1;
  WebBrowser1 = new TPageBrowser(this);
  WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
  static_cast<QVBoxLayout*>(layout())->addWidget(WebBrowser1, 1);
  return WebBrowser1;
}

TTopicListItem::TTopicListItem(TResourceTopic topic) : topic_(std::move(topic)) { UpdateImage(); }

void TTopicListItem::UpdateImage() {
  imageIndex_ = TopicImageIndex(topic_);
  if (NonVisual) setIcon(0, NonVisual->ImageList1.Icon(imageIndex_));
}

QVariant TTopicListItem::data(int column, int role) const {
  if (role == kTopicImageRole) return imageIndex_;
  if (role == Qt::ForegroundRole) {
    const TTopicLook look =
        treeWidget() ? CustomDrawTopicItem(&topic_, treeWidget()->palette()) : CustomDrawTopicItem(&topic_);
    return QBrush(look.Colour);
  }
  if (role == Qt::FontRole) {
    // The weight needs no palette: a long list's measuring asks for many fonts.
    QFont font = treeWidget() ? treeWidget()->font() : QFont();
    font.setBold(CustomDrawTopicItem(&topic_).Bold);
    font.setItalic(false);
    return font;
  }
  return QTreeWidgetItem::data(column, role);
}

TResourceTopic* ItemTopic(QTreeWidgetItem* item) {
  auto* row = dynamic_cast<TTopicListItem*>(item);
  return row ? &row->Topic() : nullptr;
}

int TopicImageIndex(const TResourceTopic& topic) {
  if (topic.FavoriteTopic) return 6;
  return topic.TopicFlags == TopicFlagRead ? 5 : 4;
}

TTopicLook CustomDrawTopicItem(const TResourceTopic* topic) {
  TTopicLook look;
  if (!topic) return look;
  if (topic->TopicFlags == TopicFlagChanged) {
    look.Bold = true;
    look.Colour = QColor(1, 0, 128);
  } else if (topic->TopicFlags == TopicFlagNew) {
    look.Bold = true;
  }
  return look;
}

TTopicLook CustomDrawTopicItem(const TResourceTopic* topic, const QPalette& palette) {
  TTopicLook look = CustomDrawTopicItem(topic);
  look.Colour = ReadableTextColour(look.Colour, palette);
  return look;
}

QStringList TopicItemTexts(const TResourceTopic& topic, unsigned char charsetMode) {
  const TProperCharset charset(charsetMode);
  QStringList texts;
  const auto& fields = topic.DocumentItem.InfoFieldStrings;
  texts.reserve(static_cast<qsizetype>(fields.size()));
  for (const auto& field : fields) texts.push_back(QString::fromStdString(charset.Convert(field.Text)));
  return texts;
}

TTopicListItem* MakeTopicItem(TResourceTopic topic, const QStringList& texts) {
  auto* item = new TTopicListItem(std::move(topic));
  for (int i = 0; i < texts.size(); ++i) item->setText(i, texts[i]);
  return item;
}

TTopicListItem* AddTopicItem(const TResourceTopic& topic, QTreeWidget* list, unsigned char charsetMode) {
  TTopicListItem* item = MakeTopicItem(topic, TopicItemTexts(topic, charsetMode));
  list->addTopLevelItem(item);
  return item;
}

void SelectListItem(QTreeWidgetItem* item) {
  if (!item || !item->treeWidget()) return;
  QPointer<QTreeWidget> list = item->treeWidget();
  // One change of selection: its handler may serve events, and a second
  // change would repeat what the user did meanwhile.
  list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (list && list->indexOfTopLevelItem(item) >= 0) list->scrollToItem(item);
}

TTopicListItem* TopicRowOfKey(QTreeWidget* list, const std::string& key) {
  if (!list) return nullptr;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (auto* row = dynamic_cast<TTopicListItem*>(list->topLevelItem(i)); row && row->Topic().Key == key)
      return row;
  return nullptr;
}

bool SelectTopicByKey(QTreeWidget* list, const std::string& key) {
  TTopicListItem* row = TopicRowOfKey(list, key);
  if (row) SelectListItem(row);
  return row != nullptr;
}

namespace {

bool IsUnread(QTreeWidgetItem* item) {
  const TResourceTopic* topic = ItemTopic(item);
  return topic && (topic->TopicFlags == TopicFlagChanged || topic->TopicFlags == TopicFlagNew);
}

QTreeWidgetItem* FindUnreadItem(QTreeWidget* list, QTreeWidgetItem* item, int step) {
  if (!list || !item) return nullptr;
  for (int i = list->indexOfTopLevelItem(item) + step; i >= 0 && i < list->topLevelItemCount(); i += step)
    if (IsUnread(list->topLevelItem(i))) return list->topLevelItem(i);
  return nullptr;
}

}  // namespace

void DeleteRowsInSlices(QObject* context, QList<QTreeWidgetItem*> rows) {
  if (!rows.isEmpty()) TRowsToDelete::Slice(context, std::make_shared<TRowsToDelete>(std::move(rows)));
}

void SetTopicRowsSliceHookForTests(std::function<void(const std::string& resourceID)> hook) {
  TopicRowsSliceHook() = std::move(hook);
}

QTreeWidgetItem* FindPreviousUnreadItem(QTreeWidget* list, QTreeWidgetItem* item) {
  return FindUnreadItem(list, item, -1);
}

QTreeWidgetItem* FindNextUnreadItem(QTreeWidget* list, QTreeWidgetItem* item) {
  return FindUnreadItem(list, item, 1);
}

QString MenuText(const std::string& name) { return QString::fromStdString(name).replace("&", "&&"); }

std::string GetOwningResourceID(const QObject* control) {
  for (const QObject* o = control; o; o = o->parent())
    if (qobject_cast<const TGenericBrowserTab*>(o) || qobject_cast<const TGenericPage*>(o)) return HintOf(o);
  return {};
}

void TForm1::InitResourcePages() {
  AdvOfficePager1->setTabsClosable(true);
  AdvOfficePager1->setMovable(false);
  AdvOfficePager1->tabBar()->setMinimumHeight(35);
  // The page-list button lists every page; choosing one shows it.
  auto* pageList = new QToolButton(AdvOfficePager1);
  pageList->setObjectName(QStringLiteral("AdvOfficePager1PageList"));
  pageList->setArrowType(Qt::DownArrow);
  pageList->setAutoRaise(true);
  pageList->setPopupMode(QToolButton::InstantPopup);
  pageList->setMenu(AdvTabPopupMenu1);
  AdvOfficePager1->setCornerWidget(pageList, Qt::TopRightCorner);
  connect(AdvTabPopupMenu1, &QMenu::aboutToShow, this, [this] {
    AdvTabPopupMenu1->clear();
    for (int i = 0; i < AdvOfficePager1->count(); ++i) {
      QAction* item = AdvTabPopupMenu1->addAction(AdvOfficePager1->tabIcon(i), AdvOfficePager1->tabText(i));
      connect(item, &QAction::triggered, this, [this, i] { AdvOfficePager1->setCurrentIndex(i); });
    }
  });

  connect(AdvOfficePager1, &QTabWidget::currentChanged, this, &TForm1::AdvOfficePager1Change);
  connect(AdvOfficePager1, &QTabWidget::tabCloseRequested, this, &TForm1::AdvOfficePager1ClosePage);
  connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this, &TForm1::ComboBox1Select);
  connect(VirtualStringTree1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { VirtualStringTree1FocusChanged(node); });
  connect(AdvOfficePager2, &QTabWidget::currentChanged, this, [this] {
    if (AdvOfficePager2->currentWidget() == AdvOfficePage2) AdvOfficePage2Show();
  });

  MarkAsRedTimer->setSingleShot(true);
  connect(MarkAsRedTimer, &QTimer::timeout, this, &TForm1::MarkAsRedTimerTimer);
  connect(PopupMenu2, &QMenu::aboutToShow, this, &TForm1::PopupMenu2Popup);
  connect(OpentheSelectedTopicintheBrowser2, &QAction::triggered, this,
          &TForm1::OpentheSelectedTopicintheBrowser2Click);
  connect(CopytheSelectedTopicURL1, &QAction::triggered, this, &TForm1::CopytheSelectedTopicURL1Click);
  connect(MarkAllTopicsofThisResourceasRead1, &QAction::triggered, this, &TForm1::MarkAllTopicsasRead1Click);
  // The window's context menu answers its keys while closed too, except those
  // the main menu answers already (a key with two owners would do nothing).
  for (QAction* item : PopupMenu2->actions())
    if (!item->shortcut().isEmpty() && !MenuAnswersKeys(MainMenu1->actions(), item->shortcut()))
      addAction(item);
  // Closed, the menu's keys act on what is selected then; their handlers say
  // so when nothing is.
  connect(PopupMenu2, &QMenu::aboutToHide, this, [this] {
    for (QAction* item : actions())
      if (PopupMenu2->actions().contains(item)) item->setEnabled(true);
  });
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(ListView1->viewport()->mapToGlobal(at)); });
}

void TForm1::VirtualStringTree1FocusChanged(QTreeWidgetItem* node) {
  const TResourcesTreeNodeData* nodeData = NodeData(node);
  if (nodeData && nodeData->Kind == kResourceNode) OpenResourcePage(nodeData->ID);
}

TGenericPage* TForm1::FindTopicsPage(const std::string& id) const {
  for (int i = 0; i < AdvOfficePager1->count(); ++i) {
    auto* page = qobject_cast<TGenericPage*>(AdvOfficePager1->widget(i));
    if (page && page->ResourceID() == id) return page;
  }
  return nullptr;
}

QTreeWidget* TForm1::FindTopicList(const std::string& id) const {
  TGenericPage* page = FindTopicsPage(id);
  return page ? page->ListView2 : nullptr;
}

TGenericBrowserTab* TForm1::FindBrowserTab(const std::string& id) const {
  for (int i = 0; i < PageControl1->count(); ++i) {
    auto* tab = qobject_cast<TGenericBrowserTab*>(PageControl1->widget(i));
    if (tab && tab->ResourceID() == id) return tab;
  }
  return nullptr;
}

TPageBrowser* TForm1::FindPageBrowser(const std::string& id) const {
  TGenericBrowserTab* tab = FindBrowserTab(id);
  return tab ? tab->WebBrowser1 : nullptr;
}

QLabel* TForm1::FindPageStatusPanel(const std::string& id) const {
  TGenericBrowserTab* tab = FindBrowserTab(id);
  return tab ? tab->Panel6 : nullptr;
}

QToolButton* TForm1::FindPageToolButton(const std::string& id, int tag) const {
  TGenericBrowserTab* tab = FindBrowserTab(id);
  if (!tab) return nullptr;
  for (QToolButton* button : tab->ToolBar2->findChildren<QToolButton*>())
    if (button->property("Tag").toInt() == tag) return button;
  return nullptr;
}

void TForm1::SetPageToolButtonEnabled(const std::string& id, int tag, bool enabled) {
  if (QToolButton* button = FindPageToolButton(id, tag)) button->setEnabled(enabled);
}

std::string TForm1::GetCurrentResourceID() const {
  const auto* page = qobject_cast<const TGenericPage*>(AdvOfficePager1->currentWidget());
  return page ? page->ResourceID() : "0";
}

void TForm1::SetPageStatus(const std::string& id, const QString& text) {
  if (QLabel* panel = FindPageStatusPanel(id)) panel->setText(text);
}

void TForm1::OpenResourcePage(const std::string& id) {
  if (QTreeWidgetItem* node = FindTreeNodeByResourceID(VirtualStringTree1, id))
    VirtualStringTree1->setCurrentItem(node);
  TGenericPage* existing = FindTopicsPage(id);
  TGenericBrowserTab* existingTab = FindBrowserTab(id);
  if (existing && existingTab) {
    AdvOfficePager1->setCurrentWidget(existing);
    PageControl1->setCurrentWidget(existingTab);
    return;
  }

  auto* page = new TGenericPage(id);
  QTreeWidget* list = page->ListView2;
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, list](const QItemSelection& selected, const QItemSelection& deselected) {
            // A row left is handled before the row chosen.
            for (const QModelIndex& index : deselected.indexes())
              if (index.column() == 0) ListView2SelectItem(list, list->topLevelItem(index.row()), false);
            for (const QModelIndex& index : selected.indexes())
              if (index.column() == 0) ListView2SelectItem(list, list->topLevelItem(index.row()), true);
          });
  list->viewport()->installEventFilter(new TEnterWatch(list, [this, list] { ListView2MouseEnter(list); }));
  connect(list, &QWidget::customContextMenuRequested, this,
          [this, list](const QPoint& at) { PopupMenu2->popup(list->viewport()->mapToGlobal(at)); });

  auto* tab = new TGenericBrowserTab(id);
  PageControl1->addWidget(tab);
  PageControl1->setCurrentWidget(tab);
  const std::pair<QToolButton*, void (TForm1::*)(QToolButton*)> handlers[] = {
      {tab->ToolButton11, &TForm1::ToolButton11Click},
      {tab->ToolButton12, &TForm1::ToolButton12Click},
      {tab->ToolButton5, &TForm1::ToolButton5Click},
      {tab->ToolButton4, &TForm1::ToolButton4Click},
      {tab->ToolButton13, &TForm1::ToolButton13Click}};
  for (const auto& [button, handler] : handlers) {
    QToolButton* b = button;
    auto fn = handler;
    connect(b, &QToolButton::clicked, this, [this, b, fn] { (this->*fn)(b); });
  }
  if (TPageBrowser* browser = tab->AddBrowser()) {
    browser->OnBeforeNavigate = [this, browser] { return WebBrowser1BeforeNavigate2(browser); };
    browser->OnNavigateComplete = [this, browser] { WebBrowser1NavigateComplete2(browser); };
    browser->OnDocumentComplete = [this, browser] { WebBrowser1DocumentComplete(browser); };
    browser->OnUserScroll = [this, browser] { return OnUserScrollDuringLoad(browser); };
    browser->OnMouseEnter = [this, browser] { OnBrowserMouseEnter(browser); };
    AttachBrowserData(browser);
  }

  const int index = AdvOfficePager1->addTab(page, MenuText(GetResourceDisplayName(id)));
  if (NonVisual) AdvOfficePager1->setTabIcon(index, NonVisual->ImageList1.Icon(15));
  AdvOfficePager1->setCurrentIndex(index);
  // The first page becomes current as it is added, before the line above.
  if (AdvOfficePager1->count() == 1) AdvOfficePager1Change(index);
  FillTopicList(list, id);
}

void TForm1::AdvOfficePager1Change(int index) {
  auto* page = qobject_cast<TGenericPage*>(AdvOfficePager1->widget(index));
  if (!page) return;
  const std::string id = page->ResourceID();
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1)) {
    const TResourcesTreeNodeData* nodeData = NodeData(node);
    if (nodeData && nodeData->Kind == kResourceNode && nodeData->ID == id) {
      VirtualStringTree1->setCurrentItem(node);
      break;
    }
  }
  if (TGenericBrowserTab* tab = FindBrowserTab(id))
    PageControl1->setCurrentWidget(tab);
  else
    PageControl1->setCurrentIndex(-1);
  GenericPageShow(page);
}

void TForm1::GenericPageShow(TGenericPage* page) {
  if (Shown()) RemoveUnseenSyncResult(page->ResourceID());
}

void TForm1::AdvOfficePager1ClosePage(int index) {
  auto* page = qobject_cast<TGenericPage*>(AdvOfficePager1->widget(index));
  if (!page) return;
  const std::string id = page->ResourceID();
  // A fill under way shows nothing on a page that goes.
  if (page->Fill) page->Fill->Abandon();
  page->Fill.reset();
  page->AfterFill.clear();
  page->ListView2->clearSelection();
  AdvOfficePager1->removeTab(AdvOfficePager1->indexOf(page));
  page->deleteLater();
  if (AdvOfficePager1->count() == 0) {
    if (QTreeWidgetItem* focused = VirtualStringTree1->currentItem(); focused && focused->parent()) {
      VirtualStringTree1->setCurrentItem(focused->parent());
      focused->parent()->setSelected(true);
    }
  }
  if (!IsResourceQueued(id)) RemoveLatestSyncEntry(id);
  if (TGenericBrowserTab* tab = FindBrowserTab(id)) {
    if (tab->WebBrowser1) FreeBrowserData(tab->WebBrowser1);
    PageControl1->removeWidget(tab);
    delete tab;
  }
}

void TForm1::ComboBox1Select(int index) {
  // The tree is made anew; the resource whose page stays open stays its current item.
  const std::string shown = GetCurrentResourceID();
  FillResourcesTree(VirtualStringTree1, index, CountThreads());
  if (QTreeWidgetItem* node = FindTreeNodeByResourceID(VirtualStringTree1, shown))
    VirtualStringTree1->setCurrentItem(node);
  for (int i = 0; i < AdvOfficePager1->count(); ++i)
    if (auto* page = qobject_cast<TGenericPage*>(AdvOfficePager1->widget(i)))
      RefreshResourcePage(page->ResourceID());
}

void TForm1::RefreshResourcePage(const std::string& id) {
  // The selected topic stays selected: the fill looks at it as it shows the new rows.
  if (QTreeWidget* list = FindTopicList(id)) FillTopicList(list, id);
}

void TForm1::FillTopicList(QTreeWidget* list, const std::string& id) {
  TGenericPage* page = FindTopicsPage(id);
  if (!page || page->ListView2 != list || qm::ProgramEndDecided() || qm::ShutdownBegun()) return;
  // The topics are read in a worker, so that a large store holds no event;
  // a fill under way reads no further, and what it read shows nowhere.
  if (page->Fill) page->Fill->Abandon();
  auto fill = std::make_shared<TTopicListFill>();
  fill->ResourceID = id;
  fill->Revision = qm::ResourceRevision(id);
  page->Fill = fill;
  if (list->topLevelItemCount() == 0) ShowTopicListHeader(list, id);
  QPointer<TGenericPage> target(page);
  auto* worker =
      new TTopicListLoader(fill, ResourceFolderOf(id), ComboBox1->currentIndex(), [this, target, fill] {
        if (target && target->Fill == fill && !qm::ProgramEndDecided()) MakeTopicRows(target, fill);
      });
  // Once resumed, the worker frees itself: it is not touched here again.
  worker->Resume();
}

void TForm1::MakeTopicRows(TGenericPage* page, const std::shared_ptr<TTopicListFill>& fill) {
  if (fill->Outdated()) {
    DropOutdatedTopicRows(page);
    return;
  }
  QElapsedTimer slice;
  slice.start();
  const size_t count = fill->Topics.size();
  const size_t first = static_cast<size_t>(fill->Rows.size());
  for (size_t i = first; i < count; ++i) {
    fill->Rows.push_back(MakeTopicItem(std::move(fill->Topics[i]), fill->Texts[i]));
    // The row holds its texts now: the fill's copies go a slice at a time, not all at the end.
    fill->Texts[i] = QStringList();
    if (i + 1 < count && (i + 1 - first >= kRowsPerSliceAtMost ||
                          ((i & 255) == 255 && slice.elapsed() >= kRowsSliceMilliseconds))) {
      QTimer::singleShot(0, page, [this, page, fill] {
        if (page->Fill == fill && !qm::ProgramEndDecided())
          MakeTopicRows(page, fill);
        else
          fill->Abandon();
      });
      if (TopicRowsSliceHook()) TopicRowsSliceHook()(fill->ResourceID);
      return;
    }
  }
  ShowTopicRows(page, fill);
}

void TForm1::ShowTopicRows(TGenericPage* page, const std::shared_ptr<TTopicListFill>& fill) {
  QTreeWidget* list = page->ListView2;
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  const TResourceTopic* topic = selected.isEmpty() ? nullptr : ItemTopic(selected.first());
  // The selected topic's new row, looked for before the rows are in the list,
  // where each look costs more.
  TTopicListItem* reselected = nullptr;
  for (qsizetype i = 0; topic && !reselected && i < fill->Rows.size(); ++i)
    if (auto* row = static_cast<TTopicListItem*>(fill->Rows[i]); row->Topic().Key == topic->Key)
      reselected = row;
  // The rows going and coming change the selection; that is no reading of a topic.
  const bool refreshing = RefreshingTopicList;
  RefreshingTopicList = true;
  list->setUpdatesEnabled(false);
  list->clearSelection();
  DeleteRowsInSlices(page, list->invisibleRootItem()->takeChildren());
  SetListViewColumnCount(list, fill->Columns);
  SetInfoFieldColumnCaptions(list, fill->Structure);
  SetTopicsColumnWidths(list, 0);
  // What the user changed meanwhile stays, also where the worker read before the change.
  if (!fill->Changes.Empty())
    for (QTreeWidgetItem* item : fill->Rows)
      if (auto* row = static_cast<TTopicListItem*>(item);
          fill->Changes.ApplyTo(page->ResourceID(), row->Topic()))
        row->UpdateImage();
  list->addTopLevelItems(std::exchange(fill->Rows, {}));
  list->setUpdatesEnabled(true);
  list->setVisible(list->topLevelItemCount() > 0);
  if (reselected) SelectListItem(reselected);
  RefreshingTopicList = refreshing;

  page->Fill.reset();
  QPointer<TGenericPage> shown(page);
  std::vector<std::function<void(QTreeWidget*)>> steps = std::exchange(page->AfterFill, {});
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!shown || FindTopicsPage(shown->ResourceID()) != shown || qm::ProgramEndDecided()) return;
    if (shown->Fill) {
      // A step started another fill: the others wait for that one.
      shown->AfterFill.insert(shown->AfterFill.begin(), std::make_move_iterator(steps.begin() + i),
                              std::make_move_iterator(steps.end()));
      return;
    }
    steps[i](shown->ListView2);
  }
}

void TForm1::DropOutdatedTopicRows(TGenericPage* page) {
  // The rows shown came from an earlier read still: none stays, and what
  // waited for the fill (a topic to select, a page to open again) waits no
  // more.
  page->Fill->Abandon();
  page->Fill.reset();
  page->AfterFill.clear();
  QTreeWidget* list = page->ListView2;
  const bool refreshing = RefreshingTopicList;
  RefreshingTopicList = true;
  list->clearSelection();
  DeleteRowsInSlices(page, list->invisibleRootItem()->takeChildren());
  list->setVisible(false);
  RefreshingTopicList = refreshing;
}

void TForm1::ShowTopicListHeader(QTreeWidget* list, const std::string& id) {
  TInformationExtraction structure;
  if (!ReadResourceStructure(ResourceFolderOf(id) + "Resource.sstr2", structure)) return;
  const int fields = static_cast<int>(structure.StandardFields.size() + structure.TabledFields.size());
  if (fields == 0) return;
  SetListViewColumnCount(list, fields);
  SetInfoFieldColumnCaptions(list, structure);
  SetTopicsColumnWidths(list, 0);
  list->setVisible(true);
}

void TForm1::KeepTopicChange(const std::string& id, const std::string& key,
                             const TTopicChangesDuringFill::TChange& change) {
  if (TGenericPage* page = FindTopicsPage(id); page && page->Fill) page->Fill->Changes.Note(id, key, change);
  if (LatestFillUnderWay_) LatestFillChanges_.Note(id, key, change);
  for (auto& [update, changes] : LatestUpdateChanges_) changes.Note(id, key, change);
}

bool TForm1::TopicListFilling(const std::string& id) const {
  for (int i = 0; i < AdvOfficePager1->count(); ++i) {
    auto* page = qobject_cast<TGenericPage*>(AdvOfficePager1->widget(i));
    if (page && page->Fill && (id.empty() || page->ResourceID() == id)) return true;
  }
  return false;
}

void TForm1::AfterTopicListFilled(const std::string& id, std::function<void(QTreeWidget*)> step) {
  TGenericPage* page = FindTopicsPage(id);
  if (!page) return;
  if (page->Fill)
    page->AfterFill.push_back(std::move(step));
  else
    step(page->ListView2);
}

void TForm1::ResetTopicListColumnWidths() {
  for (int i = 0; i < AdvOfficePager1->count(); ++i)
    if (auto* page = qobject_cast<TGenericPage*>(AdvOfficePager1->widget(i)))
      SetTopicsColumnWidths(page->ListView2, 0);
  SetTopicsColumnWidths(ListView1, 1, 0);
}

void TForm1::ListView2MouseEnter(QTreeWidget* list) {
  if (list->isEnabled() && list->isVisible()) list->setFocus();
}

void TForm1::DeselectResourcePageTopics() {
  for (int i = 0; i < AdvOfficePager1->count(); ++i)
    if (auto* page = qobject_cast<TGenericPage*>(AdvOfficePager1->widget(i)))
      page->ListView2->clearSelection();
}

void TForm1::FreeResourcePages() {
  for (int i = 0; i < PageControl1->count(); ++i)
    if (auto* tab = qobject_cast<TGenericBrowserTab*>(PageControl1->widget(i)))
      FreeBrowserData(tab->WebBrowser1);
}
