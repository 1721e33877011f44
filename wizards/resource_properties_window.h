#pragma once
// TForm12, "Resource Properties": edits a resource that exists (its name, charset and
// page addresses, the names of its columns, which columns exist and which
// count as changeable) over the topics of a freshly downloaded sample page.
// Every edit goes to a working copy "_Properties.xml" and to the window's own
// data; the resource itself changes only on "OK".
#include <QColor>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recognition/structure/information_extraction.h"
#include "store/document_item.h"
#include "sync/get_document_from_url.h"
#include "ui_ResourcePropertiesWindow.h"
#include "wizards/wizard_busy.h"

class QTreeWidget;
class TMySplashWnd;

// The sample page's topics, the charset chosen in the window and the
// structure the column tabs edit.
struct TResourceSampleData {
  std::vector<TDocumentItem> Topics;
  uint8_t Charset = 0;
  TInformationExtraction Structure;
};

// Erases the first field (standard fields first, then tabled ones) whose ID
// equals the ID exactly; false when there is none.
bool RemoveFieldByID(TInformationExtraction& structure, const std::string& id);

// The colours a cell of a column table is drawn in.
struct TCellColours {
  QColor Background;
  QColor Text;
};

class TForm12 : public QDialog, public Ui::TForm12 {
  Q_OBJECT
  // The main window's "Resource Properties..." hands the focused resource over.
  Q_PROPERTY(QString ResourceID READ ResourceIDText WRITE SetResourceIDText)

 public:
  explicit TForm12(QWidget* parent = nullptr);
  ~TForm12() override;

  void FormShow();
  void FormClose();
  void Edit2Change();
  void ComboBox1Change();
  void BitBtn2Click();
  void BitBtn1Click();

  // The sample page and its topics; true once they are there.
  bool LoadSampleData();
  void TabSheet2Show();
  void TabSheet3Show();
  void ShowSelectedColumnName();
  void ComboBox2Select();
  void ListView2ColumnClick(int column);
  void Edit5Change();
  void Button1Click();
  void CheckListBox1ClickCheck();
  void ListView1ColumnClick(int column);
  void StoreChangeableColumns();
  // Grey with white text for a checked changeable column (ListView1) and for
  // the column selected for editing (ListView2); the list's own colours else.
  TCellColours DrawCheckedColumnCell(const QTreeWidget* list, int column) const;
  TCellColours DrawSelectedColumnCell(const QTreeWidget* list, int column) const;

  void done(int result) override;

  QString ResourceIDText() const { return QString::fromStdString(ResourceID_); }
  void SetResourceIDText(const QString& id) { ResourceID_ = id.toStdString(); }
  const std::string& WorkingCopyPath() const { return WorkingCopyPath_; }
  const std::string& SampleFilePath() const { return SampleFilePath_; }
  const TResourceSampleData& SampleData() const { return SampleData_; }
  const std::vector<std::string>& RemovedColumnIDs() const { return RemovedColumnIDs_; }
  bool Busy() const { return Busy_.Busy(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class TBusyScope;

  std::string ResourceFolder() const;
  // Field i in column order, or null.
  TBaseInfoField* FieldAt(int index);
  // `cause` says why no page came.
  bool DownloadSample(const std::string& url, bool alternative, qm::TDownloadCause& cause);
  void FillColumnsEditingTab();
  void ClearColumnTabs();
  void PaintColumnCells(QTreeWidget* list,
                        TCellColours (TForm12::*draw)(const QTreeWidget*, int) const) const;
  void StripRemovedColumns(std::unique_ptr<TMySplashWnd>& wait);
  void DeleteSampleFile();

  std::string ResourceID_;
  std::string WorkingCopyPath_;
  std::string SampleFilePath_;
  TResourceSampleData SampleData_;
  std::vector<std::string> RemovedColumnIDs_;
  bool ChangeableColumnsFilled_ = false;
  bool ColumnsEditingFilled_ = false;
  bool SampleLoaded_ = false;
  bool NameBoxUpdateSuppressed_ = false;
  bool ColumnsRenamed_ = false;
  bool ColumnsRemoved_ = false;
  // A download or "OK" runs and serves events; a close waits for its end.
  qm::TWizardBusy Busy_;
};

extern TForm12* Form12;
