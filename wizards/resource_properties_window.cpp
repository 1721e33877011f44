/*
 * Implements the "Resource Properties" dialog, which edits a resource through a working copy and
 * touches the resource itself only on "OK". Each program-requested showing copies the resource's
 * "Properties.xml" to "_Properties.xml", fills the general tab from it and resets all column
 * state. The two column tabs fill lazily on showing: LoadSampleData downloads the sample page
 * once, reads "Resource.sstr2" unless columns were already renamed or removed, and parses the page
 * into SampleData_. Renames and removals change SampleData_ at once, and changeable-column checks
 * go straight into the working copy. "OK" copies the working copy over "Properties.xml", rewrites
 * the structure and strips removed columns from the stored topics; closing deletes both temporary
 * files.
 */
#include "wizards/resource_properties_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "browser/login_replay.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "recognition/extraction/document_parsing.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/decimal_text.h"
#include "store/folders.h"
#include "store/names.h"
#include "store/page_lines.h"
#include "store/proxy_settings.h"
#include "store/resource_properties.h"
#include "store/resource_revisions.h"
#include "store/topics_input_output.h"
#include "sync/get_document_from_url.h"
#include "sync/latest_topics_list.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/resource_pages.h"
#include "ui/message_dialogs.h"
#include "ui/processing/my_splash_form.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/views/resources_tree_views.h"
#include "ui/views/topic_list_views.h"

namespace fs = std::filesystem;

// The shared instance pointer; the destructor resets it only while it still points to the window
// being destroyed.
TForm12* Form12 = nullptr;

namespace {

constexpr int kCharsetCount = 3;  // Default, UTF-8, KOI8-R

// The charset number of a properties value; 0 for anything else.
int CharsetOfText(const std::string& text) {
  int32_t value = 0;
  // Example: "1" gives 1; "3" and "-1" fall outside 0..2 and give 0; "x" does not parse and gives
  // 0.
  if (!TryDecimalToInt32(text, value) || value < 0 || value >= kCharsetCount) return 0;
  return value;
}

// Reads in binary, so line ends are not converted. Gives nullopt when the file cannot be opened or
// a read error sets the bad bit; an empty file gives an empty string, not nullopt.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Replaces the target with the source's bytes in one step: a reader of the
// target never meets half a file. False, target unchanged, on any failure.
bool CopyFileAtomically(const std::string& source, const std::string& target) {
  const std::optional<std::string> bytes = ReadWholeFile(source);
  return bytes && qm::WriteFileAtomically(target, *bytes);
}

// Only regular files count; a directory, or an error reported through ec, gives false instead of
// throwing.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void DeleteFileIfPresent(const std::string& path) {
  std::error_code ec;
  // Errors are swallowed through ec, and an empty path (no file recorded) is skipped.
  if (!path.empty()) fs::remove(path, ec);
}

// All standard fields first, then all tabled ones: the same order FieldAt uses, so position i here
// and index i there name the same field.
std::vector<std::string> FieldIDs(const TInformationExtraction& structure) {
  std::vector<std::string> ids;
  ids.reserve(structure.StandardFields.size() + structure.TabledFields.size());
  for (const auto& field : structure.StandardFields) ids.push_back(field.GetID());
  for (const auto& field : structure.TabledFields) ids.push_back(field.GetID());
  return ids;
}

// Drops every string whose ID is in ids (exact comparison) and keeps the order of the rest.
void EraseStringsWithID(std::vector<TDocumentItem::TInfoFieldString>& strings,
                        const std::vector<std::string>& ids) {
  strings.erase(std::remove_if(strings.begin(), strings.end(),
                               [&](const TDocumentItem::TInfoFieldString& s) {
                                 return std::find(ids.begin(), ids.end(), s.ID) != ids.end();
                               }),
                strings.end());
}

// The caption a column is listed with.
QString ListedCaption(const QTreeWidget* list, int column) {
  const QString caption = list->headerItem()->text(column);
  // An empty header text is replaced by the placeholder caption, so combo and check-list entries
  // are never blank.
  return caption.isEmpty() ? UnnamedColumnCaption(column) : caption;
}

}  // namespace

// While a download or "OK" runs, events are served: the tabs and "OK" are
// off, and a close waits until the work has ended.
class TForm12::TBusyScope {
 public:
  // Disables the tabs and "OK" for the scope's life, while busy_ marks the form's Busy_ state
  // alongside.
  explicit TBusyScope(TForm12* form) : form_(form), busy_(form->Busy_, form) {
    form_->PageControl1->setEnabled(false);
    form_->BitBtn2->setEnabled(false);
  }
  ~TBusyScope() {
    form_->PageControl1->setEnabled(true);
    form_->BitBtn2->setEnabled(true);
  }
  // Not copyable: each copy would turn the controls back on again when it is destroyed.
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TForm12* form_;
  const qm::TBusyScope busy_;  // ends after the controls are on again
};

bool RemoveFieldByID(TInformationExtraction& structure, const std::string& id) {
  auto& standard = structure.StandardFields;
  const auto s =
      std::find_if(standard.begin(), standard.end(), [&](const auto& f) { return f.GetID() == id; });
  // Standard fields are searched first, and tabled ones only when none matches, so at most one
  // field is erased.
  if (s != standard.end()) {
    standard.erase(s);
    return true;
  }
  auto& tabled = structure.TabledFields;
  const auto t = std::find_if(tabled.begin(), tabled.end(), [&](const auto& f) { return f.GetID() == id; });
  if (t == tabled.end()) return false;
  tabled.erase(t);
  return true;
}

TForm12::TForm12(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  // Both lists start without columns, the same state ClearColumnTabs restores.
  ListView1->setColumnCount(0);
  ListView2->setColumnCount(0);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm12::BitBtn2Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm12::BitBtn1Click);
  connect(Edit2, &QLineEdit::textChanged, this, &TForm12::Edit2Change);
  connect(ComboBox1, qOverload<int>(&QComboBox::currentIndexChanged), this, &TForm12::ComboBox1Change);
  // Tabs 2 and 3 are filled on switching to them; each fill returns at once while its Filled flag
  // holds.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    if (PageControl1->widget(index) == TabSheet2) TabSheet2Show();
    if (PageControl1->widget(index) == TabSheet3) TabSheet3Show();
  });
  // activated fires only on a user's choice, not on the setCurrentIndex in FillColumnsEditingTab,
  // which calls ShowSelectedColumnName itself.
  connect(ComboBox2, qOverload<int>(&QComboBox::activated), this, &TForm12::ComboBox2Select);
  ListView2->header()->setSectionsClickable(true);
  connect(ListView2->header(), &QHeaderView::sectionClicked, this, &TForm12::ListView2ColumnClick);
  connect(Edit5, &QLineEdit::textChanged, this, &TForm12::Edit5Change);
  connect(Button1, &QPushButton::clicked, this, &TForm12::Button1Click);
  // itemChanged also fires on programmatic check changes, which is why the fills and the header
  // toggle block this list's signals.
  connect(CheckListBox1, &QListWidget::itemChanged, this, &TForm12::CheckListBox1ClickCheck);
  ListView1->header()->setSectionsClickable(true);
  connect(ListView1->header(), &QHeaderView::sectionClicked, this, &TForm12::ListView1ColumnClick);
  LinkFormToLanguage(this);
}

TForm12::~TForm12() {
  // The temporary files also go when the window is destroyed without passing through done.
  FormClose();
  if (Form12 == this) Form12 = nullptr;
}

void TForm12::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, such as a restore after minimising; only a show
  // the program asks for reloads the working copy and resets the tabs.
  if (event->spontaneous()) return;
  // Centred on the main window at its first showing only: shown again, it
  // opens where that put it (or where the user moved it), as the other
  // dialogs do; its frame, unknown at the first showing, would move it.
  if (Form1 && Form1->isVisible() && !testAttribute(Qt::WA_Moved))
    move(Form1->frameGeometry().center() - rect().center());
  FormShow();
}

std::string TForm12::ResourceFolder() const { return qm::ResourcesFolderPath() + ResourceID_ + "/"; }

// Example: with 3 standard and 2 tabled fields, index 4 gives tabled[1], and index 5 or -1 gives
// null.
TBaseInfoField* TForm12::FieldAt(int index) {
  auto& standard = SampleData_.Structure.StandardFields;
  auto& tabled = SampleData_.Structure.TabledFields;
  if (index < 0) return nullptr;
  const size_t i = static_cast<size_t>(index);
  if (i < standard.size()) return &standard[i];
  if (i - standard.size() < tabled.size()) return &tabled[i - standard.size()];
  return nullptr;
}

void TForm12::FormShow() {
  // The working copy sits beside Properties.xml in the resource folder; every later edit in this
  // window goes into it.
  WorkingCopyPath_ = ResourceFolder() + "_Properties.xml";
  const std::string properties = ResourceFolder() + "Properties.xml";
  if (FileExists(properties)) CopyFileAtomically(properties, WorkingCopyPath_);
  {
    const qm::TResourceProperties workingCopy(WorkingCopyPath_);
    Edit1->setText(
        QString::fromStdString(qm::BoundedName(qm::GetGeneralValue(workingCopy, "DisplayName", ""))));
    SampleData_.Charset =
        static_cast<uint8_t>(CharsetOfText(qm::GetGeneralValue(workingCopy, "Charset", "0")));
    Edit2->setText(QString::fromStdString(qm::GetResourceURLsValue(workingCopy, "BaseURL", "")));
    Edit3->setText(QString::fromStdString(qm::GetResourceURLsValue(workingCopy, "Page2URL", "")));
    Edit4->setText(QString::fromStdString(qm::GetResourceURLsValue(workingCopy, "Page3URL", "")));
    // When the index changes, this fires ComboBox1Change; the flags it clears are reset below in
    // any case.
    ComboBox1->setCurrentIndex(SampleData_.Charset);
  }
  ChangeableColumnsFilled_ = false;
  ColumnsEditingFilled_ = false;
  SampleLoaded_ = false;
  ColumnsRenamed_ = false;
  ColumnsRemoved_ = false;
  // Clearing Edit5 fires Edit5Change; the flag keeps that from renaming the selected column and
  // setting ColumnsRenamed_.
  NameBoxUpdateSuppressed_ = true;
  Edit5->clear();
  NameBoxUpdateSuppressed_ = false;
  ClearColumnTabs();
  RemovedColumnIDs_.clear();
  SampleData_.Topics.clear();
  // Each showing starts from an empty structure; LoadSampleData fills in the stored one.
  SampleData_.Structure = TInformationExtraction();
  PageControl1->setCurrentWidget(TabSheet1);
}

void TForm12::ClearColumnTabs() {
  for (QTreeWidget* list : {ListView1, ListView2}) {
    list->clear();
    list->setColumnCount(0);
  }
  // Blocked so that no itemChanged reaches StoreChangeableColumns while the list is emptied.
  const QSignalBlocker blocker(CheckListBox1);
  CheckListBox1->clear();
  ComboBox2->clear();
  Button1->setEnabled(false);
}

// A new base address makes the sample stale, so the sample and both tabs reload at their next
// showing. ColumnsRenamed_ and ColumnsRemoved_ stay set, so that reload keeps the window's
// structure.
void TForm12::Edit2Change() {
  ChangeableColumnsFilled_ = false;
  ColumnsEditingFilled_ = false;
  SampleLoaded_ = false;
}

void TForm12::ComboBox1Change() {
  // A charset change needs only a redraw of the tabs, not a new download; max turns -1 (no
  // selection) into 0.
  SampleData_.Charset = static_cast<uint8_t>(std::max(ComboBox1->currentIndex(), 0));
  ChangeableColumnsFilled_ = false;
  ColumnsEditingFilled_ = false;
}

void TForm12::DeleteSampleFile() {
  DeleteFileIfPresent(SampleFilePath_);
  SampleFilePath_.clear();
}

bool TForm12::DownloadSample(const std::string& url, bool alternative, qm::TDownloadCause& cause) {
  const std::string target = SampleFilePath_;
  const TProxyServerInfo proxy = ReadProxySettings();
  // True only when DownloadDocument reports a page; any other result, or a cut, gives false, with
  // cause as the download set it.
  auto download = [&] {
    return qm::DownloadDocument(url, target, proxy, alternative, nullptr, &cause) ==
           qm::TDownloadResult::Page;
  };
  bool ok = false;
  // "Cancel" cuts the download at once, as the program's end does. Also the
  // engine's fetch runs off this thread: it asks this thread for the browser
  // and waits, which serving events lets happen.
  qm::RunInWorkerThread([&] { ok = download(); }, [this] { return Busy_.CloseRequested(); });
  return ok;
}

bool TForm12::LoadSampleData() {
  // Cached: once a sample is loaded, further tab showings reuse its topics until Edit2Change
  // clears the flag.
  if (SampleLoaded_) return true;
  // A tab switch can arrive while a download or "OK" serves events; refusing here keeps two runs
  // from nesting, and the caller then empties the tabs.
  if (Busy_.Busy()) return false;
  TBusyScope busy(this);
  // Over this window: it is modal, so over the main window it would be hidden.
  std::unique_ptr<TMySplashWnd> wait =
      ShowWaitWindow(QApplication::windowIcon(), this, LangForm ? LangForm->Edit122->text() : QString());
  bool alternative = false;
  {
    const qm::TResourceProperties workingCopy(WorkingCopyPath_);
    // The replay's outcome decides nothing: the page the site then serves is
    // the sample either way.
    if (qm::GetGeneralValue(workingCopy, "IsAuthorizationRequired", "") == "1")
      AuthorizeResource(ResourceFolder() + "authorization.data");
    alternative = qm::GetGeneralValue(workingCopy, "AlternativeHTMLGettingMethod", "") == "1";
  }
  // Only the last sample is of use; the one before goes now.
  DeleteSampleFile();
  // Without the private temporary folder there is nowhere safe to put it.
  const std::string temp = TempDirectoryPath();
  // Without the temporary folder, SampleFilePath_ stays empty, the download below is skipped and
  // the load fails.
  if (!temp.empty()) SampleFilePath_ = MakeUniqueFileName(temp, "QLMResourceFileForProps", ".htm");
  qm::TDownloadCause cause;
  const std::optional<std::vector<std::string>> lines =
      !SampleFilePath_.empty() && DownloadSample(Edit2->text().toStdString(), alternative, cause)
          ? LoadPageLines(SampleFilePath_)
          : std::nullopt;
  if (!lines) {
    wait.reset();
    // A download the window's close or the program's end cut is no access error.
    if (Busy_.CloseRequested()) return false;
    ShowResourceAccessError(cause);
    return false;
  }
  // Renames and removals made before this download live only in the
  // window's structure: the file's would bring the removed columns back.
  if (!ColumnsRenamed_ && !ColumnsRemoved_) {
    TInformationExtraction stored;
    // When the read fails, the current (empty after FormShow) structure stays.
    if (ReadResourceStructure(ResourceFolder() + "Resource.sstr2", stored))
      SampleData_.Structure = std::move(stored);
  }
  std::vector<TDocumentItem> topics;
  try {
    TDocumentParsing parsing(*lines);
    parsing.ExtractDocumentItems(SampleData_.Structure, topics, nullptr);
  } catch (const std::exception&) {
    // A page the recognition refuses shows no topics; the columns stay editable.
    topics.clear();
  }
  SampleData_.Topics = std::move(topics);
  SampleLoaded_ = true;
  return true;
}

void TForm12::TabSheet2Show() {
  if (ColumnsEditingFilled_) return;
  // On failure both column tabs are emptied, so neither shows columns of a stale or missing
  // sample.
  if (!LoadSampleData()) {
    ClearColumnTabs();
    return;
  }
  FillColumnsEditingTab();
}

void TForm12::FillColumnsEditingTab() {
  BuildInfoFieldColumns(SampleData_.Structure, ListView2, "");
  ComboBox2->clear();
  // One entry per list column in the same order, so the combo index is the column index that
  // Edit5Change and Button1Click pass to FieldAt.
  for (int i = 0; i < ListView2->columnCount(); ++i) ComboBox2->addItem(ListedCaption(ListView2, i));
  FillTopicsListView(ListView2, SampleData_.Topics, SampleData_.Charset);
  if (ComboBox2->count() > 0) {
    // The last column is preselected; when only the title column exists, ShowSelectedColumnName
    // leaves Button1 off.
    ComboBox2->setCurrentIndex(ComboBox2->count() - 1);
    ShowSelectedColumnName();
  } else {
    Button1->setEnabled(false);
  }
  ColumnsEditingFilled_ = true;
}

void TForm12::ShowSelectedColumnName() {
  const int index = ComboBox2->currentIndex();
  const QString text = ComboBox2->currentText();
  NameBoxUpdateSuppressed_ = true;
  // The combo shows an unnamed column by its placeholder caption, but the edit box shows it empty,
  // so typing does not start from the placeholder.
  Edit5->setText(index >= 0 && text == UnnamedColumnCaption(index) ? QString() : text);
  NameBoxUpdateSuppressed_ = false;
  PaintColumnCells(ListView2, &TForm12::DrawSelectedColumnCell);
  // The topic title column cannot go.
  Button1->setEnabled(index > 0);
}

void TForm12::ComboBox2Select() { ShowSelectedColumnName(); }

void TForm12::ListView2ColumnClick(int column) {
  // Clicks on columns that have no combo entry are ignored.
  if (column < 0 || column >= ComboBox2->count()) return;
  ComboBox2->setCurrentIndex(column);
  ShowSelectedColumnName();
}

void TForm12::Edit5Change() {
  const int index = ComboBox2->currentIndex();
  // index is -1 while the combo is empty.
  if (NameBoxUpdateSuppressed_ || index < 0) return;
  const QString text = Edit5->text();
  // The combo gets the placeholder for an empty name and the header gets the empty text itself,
  // which ListedCaption later turns into the placeholder.
  ComboBox2->setItemText(index, text.isEmpty() ? UnnamedColumnCaption(index) : text);
  if (index < ListView2->columnCount()) ListView2->headerItem()->setText(index, text);
  if (TBaseInfoField* field = FieldAt(index)) field->Name = text.toStdString();
  // Makes "OK" write Resource.sstr2 and makes a later LoadSampleData keep this structure; the
  // changeable tab lists captions, so it is rebuilt.
  ColumnsRenamed_ = true;
  ChangeableColumnsFilled_ = false;
}

void TForm12::Button1Click() {
  const int index = ComboBox2->currentIndex();
  // Index 0, the title column, is refused here as well as by the disabled button.
  const TBaseInfoField* field = index > 0 ? FieldAt(index) : nullptr;
  if (!field) return;
  const std::string id = field->GetID();
  // Kept for StripRemovedColumns on "OK", which removes the column from the topics already stored.
  RemovedColumnIDs_.push_back(id);
  RemoveFieldByID(SampleData_.Structure, id);
  for (TDocumentItem& topic : SampleData_.Topics) EraseStringsWithID(topic.InfoFieldStrings, {id});
  {
    // The removed column also leaves the working copy's changeable list, which is written back
    // only when it held the column.
    qm::TResourceProperties workingCopy(WorkingCopyPath_);
    std::vector<std::string> changeable = qm::ReadChangeableInfoFields(workingCopy);
    const auto found = std::find(changeable.begin(), changeable.end(), id);
    if (found != changeable.end()) {
      changeable.erase(found);
      qm::WriteChangeableInfoFields(workingCopy, changeable);
    }
  }
  ChangeableColumnsFilled_ = false;
  ColumnsEditingFilled_ = false;
  ColumnsRemoved_ = true;
  // Rebuilt at once, since this tab is the one on screen.
  FillColumnsEditingTab();
}

void TForm12::TabSheet3Show() {
  if (ChangeableColumnsFilled_) return;
  if (!LoadSampleData()) {
    ClearColumnTabs();
    return;
  }
  BuildInfoFieldColumns(SampleData_.Structure, ListView1, "");
  std::vector<std::string> changeable;
  {
    const qm::TResourceProperties workingCopy(WorkingCopyPath_);
    changeable = qm::ReadChangeableInfoFields(workingCopy);
  }
  const std::vector<std::string> ids = FieldIDs(SampleData_.Structure);
  {
    // Built with signals blocked, so setting the initial checks writes nothing to the working
    // copy.
    const QSignalBlocker blocker(CheckListBox1);
    CheckListBox1->clear();
    for (int i = 0; i < ListView1->columnCount(); ++i) {
      auto* entry = new QListWidgetItem(ListedCaption(ListView1, i), CheckListBox1);
      entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
      const auto isColumn = [&](const std::string& c) {
        // Matches ignoring ASCII case, unlike the exact ID match used for removal.
        return qm::AsciiEqualI(c, ids[static_cast<size_t>(i)]);
      };
      // The size check comes first, so isColumn never indexes ids past its end; columns beyond the
      // fields stay unchecked.
      const bool checked =
          static_cast<size_t>(i) < ids.size() && std::any_of(changeable.begin(), changeable.end(), isColumn);
      entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  FillTopicsListView(ListView1, SampleData_.Topics, SampleData_.Charset);
  PaintColumnCells(ListView1, &TForm12::DrawCheckedColumnCell);
  ChangeableColumnsFilled_ = true;
}

void TForm12::CheckListBox1ClickCheck() { StoreChangeableColumns(); }

void TForm12::ListView1ColumnClick(int column) {
  // Clicking the header toggles the column's check. The blocker stops itemChanged, so
  // StoreChangeableColumns runs once, below, instead of twice.
  if (column < 0 || column >= CheckListBox1->count()) return;
  QListWidgetItem* entry = CheckListBox1->item(column);
  {
    const QSignalBlocker blocker(CheckListBox1);
    entry->setCheckState(entry->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
  StoreChangeableColumns();
}

// Rewrites the whole list from the checks each time, with entry i taken as field i; entries beyond
// the field count are ignored.
void TForm12::StoreChangeableColumns() {
  const std::vector<std::string> fieldIDs = FieldIDs(SampleData_.Structure);
  std::vector<std::string> ids;
  for (int i = 0; i < CheckListBox1->count() && static_cast<size_t>(i) < fieldIDs.size(); ++i)
    if (CheckListBox1->item(i)->checkState() == Qt::Checked) ids.push_back(fieldIDs[static_cast<size_t>(i)]);
  {
    qm::TResourceProperties workingCopy(WorkingCopyPath_);
    qm::WriteChangeableInfoFields(workingCopy, ids);
  }
  PaintColumnCells(ListView1, &TForm12::DrawCheckedColumnCell);
}

TCellColours TForm12::DrawCheckedColumnCell(const QTreeWidget* list, int column) const {
  const bool grey = column >= 0 && column < CheckListBox1->count() &&
                    CheckListBox1->item(column)->checkState() == Qt::Checked;
  if (grey) return {QColor(128, 128, 128), Qt::white};
  return {list->palette().color(QPalette::Base), Qt::black};
}

TCellColours TForm12::DrawSelectedColumnCell(const QTreeWidget* list, int column) const {
  if (column >= 0 && column == ComboBox2->currentIndex()) return {QColor(128, 128, 128), Qt::white};
  return {list->palette().color(QPalette::Base), Qt::black};
}

void TForm12::PaintColumnCells(QTreeWidget* list,
                               TCellColours (TForm12::*draw)(const QTreeWidget*, int) const) const {
  // Updates stay off while every cell of every column is recoloured, so the list repaints once.
  list->setUpdatesEnabled(false);
  for (int column = 0; column < list->columnCount(); ++column) {
    const TCellColours colours = (this->*draw)(list, column);
    const QBrush background(colours.Background);
    const QBrush text(colours.Text);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = list->topLevelItem(row);
      item->setBackground(column, background);
      item->setForeground(column, text);
    }
  }
  list->setUpdatesEnabled(true);
}

void TForm12::BitBtn2Click() {
  // A second "OK" while one runs (events are served) is ignored.
  if (Busy_.Busy()) return;
  {
    TBusyScope busy(this);
    const std::string folder = ResourceFolder();
    const int charset = std::max(ComboBox1->currentIndex(), 0);
    bool charsetChanged = false;
    {
      qm::TResourceProperties workingCopy(WorkingCopyPath_);
      // Compared with the stored value before it is overwritten, to decide below whether the
      // topics page is redrawn.
      charsetChanged = CharsetOfText(qm::GetGeneralValue(workingCopy, "Charset", "0")) != charset;
      // The field shows a longer stored name cut; left as shown, the stored
      // name stays whole.
      const std::string stored = qm::GetGeneralValue(workingCopy, "DisplayName", "");
      const std::string typed = Edit1->text().toStdString();
      // Example: a long stored name is shown cut. If the typed text still equals that cut form,
      // the whole stored name is kept; any other text goes through StoredName.
      const std::string name = typed == qm::BoundedName(stored) ? stored : qm::StoredName(typed);
      const bool renamed = stored != name;
      // The writes stop at the first failure and all go to the working copy, not to
      // Properties.xml.
      const bool saved = qm::SetGeneralValue(workingCopy, "DisplayName", name) &&
                         qm::SetGeneralValue(workingCopy, "Charset", std::to_string(charset)) &&
                         qm::SetResourceURLsValue(workingCopy, "BaseURL", Edit2->text().toStdString()) &&
                         qm::SetResourceURLsValue(workingCopy, "Page2URL", Edit3->text().toStdString()) &&
                         qm::SetResourceURLsValue(workingCopy, "Page3URL", Edit4->text().toStdString());
      if (!saved) {
        // A damaged or unwritable file: the edits stay in the window, and
        // nothing is copied over the resource's own file.
        ShowErrorMessage((LangForm ? LangForm->Edit96->text() : QString()) + "\n" +
                             QString::fromStdString(workingCopy.ErrorText()),
                         this);
        return;
      }
      // Only the node's copy is cut; the file keeps the whole name.
      if (Form1)
        if (auto* node = dynamic_cast<TResourcesTreeItem*>(
                FindTreeNodeByResourceID(Form1->VirtualStringTree1, ResourceID_)))
          node->SetName(name);
      // The other places that show the name follow, as after a rename in the tree.
      if (Form1 && renamed) {
        if (TGenericPage* page = Form1->FindTopicsPage(ResourceID_))
          Form1->AdvOfficePager1->setTabText(Form1->AdvOfficePager1->indexOf(page), Edit1->text());
        if (Form1->LatestTopicsFilled()) StartFillLatestTopicsList();
      }
    }
    std::unique_ptr<TMySplashWnd> wait;
    // Taken before any wait, so ResourceChangedSince below sees changes made while events were
    // served.
    const uint64_t revision = qm::ResourceRevision(ResourceID_);
    if (!RemovedColumnIDs_.empty() && IsResourceQueued(ResourceID_)) {
      // A run that read the old structure would store the removed columns
      // again after the strip: it ends first.
      wait =
          ShowWaitWindow(QApplication::windowIcon(), this, LangForm ? LangForm->Edit123->text() : QString());
      // A failed wait leaves the window open, with nothing copied to the resource.
      if (!qm::WaitUntilResourceIdle(ResourceID_)) return;
    }
    // The wait served events: nothing is written for a resource removed
    // meanwhile, and the window has nothing left to show.
    if (qm::ResourceChangedSince(ResourceID_, revision)) {
      wait.reset();
      reject();
      return;
    }
    // Copies everything the working copy holds, including changeable columns stored earlier.
    if (FileExists(WorkingCopyPath_)) CopyFileAtomically(WorkingCopyPath_, folder + "Properties.xml");
    if (ColumnsRenamed_ || ColumnsRemoved_)
      WriteResourceStructure(folder + "Resource.sstr2", SampleData_.Structure);
    // Passes on the wait window, so one already shown for the queue wait is reused instead of
    // opening a second.
    if (!RemovedColumnIDs_.empty()) StripRemovedColumns(wait);
    wait.reset();
    if (Form1) {
      if (charsetChanged || ColumnsRenamed_ || ColumnsRemoved_) Form1->RefreshResourcePage(ResourceID_);
      if (ColumnsRemoved_) Form1->StartUpdateLatestTopicsList(ResourceID_);
    }
  }
  // Reached after the busy scope has ended, so the controls are back and the work has finished
  // before done runs.
  accept();
}

// Rewrites only the topics that held a removed column; unreadable topics and failed rewrites are
// skipped. Any other exception ends the walk, closes the wait window before the message and is
// reported, and "OK" still goes on to accept.
void TForm12::StripRemovedColumns(std::unique_ptr<TMySplashWnd>& wait) {
  if (!wait)
    wait = ShowWaitWindow(QApplication::windowIcon(), this, LangForm ? LangForm->Edit123->text() : QString());
  try {
    TTopicsInputOutput store(ResourceFolder());
    for (std::string key = store.FirstKey(); key != TTopicsInputOutput::EndKey; key = store.NextKey(key)) {
      TResourceTopic topic;
      // A topic that cannot be read stays as it is; the others are still stripped.
      if (!store.ReadTopic(key, topic)) continue;
      auto& strings = topic.DocumentItem.InfoFieldStrings;
      const size_t before = strings.size();
      EraseStringsWithID(strings, RemovedColumnIDs_);
      // Holds no removed column, so the topic is not rewritten.
      if (strings.size() == before) continue;
      try {
        store.RewriteTopic(topic);
      } catch (const TTopicStoreError&) {
        continue;
      }
    }
  } catch (const std::exception& e) {
    wait.reset();
    ShowErrorMessage(
        (LangForm ? LangForm->Edit96->text() : QString()) + "\n" + QString::fromStdString(e.what()), this);
  }
}

// close() leads through reject to done, where a running download or "OK" holds the close back.
void TForm12::BitBtn1Click() { close(); }

void TForm12::FormClose() {
  // Only the sample and the working copy go; Properties.xml is untouched, so closing without "OK"
  // discards every edit.
  DeleteSampleFile();
  DeleteFileIfPresent(WorkingCopyPath_);
}

void TForm12::done(int result) {
  // While Busy_ keeps the close back, nothing is deleted, and the files stay for the running work.
  if (Busy_.KeepClose(result)) return;
  FormClose();
  QDialog::done(result);
}
