#pragma once
// "Searching Other Resources": runs the search for other forums of a
// resource's site, shows its progress and keeps the pages it accepts as
// candidates. Each candidate is a complete resource in the run's temporary
// folder; once its topics are stored it is added to the user's resources
// under one tree folder named after the site, and unchecking removes it.
#include <QDialog>
#include <QTreeWidgetItem>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/document_item.h"
#include "sync/resource_synchronization.h"
#include "ui_OtherResourcesSearchingUnit.h"

class TLookForOtherSubforums;

struct TFoundResourceNodeData {
  std::string Text;
  uint8_t Bold = 0;
  std::vector<TDocumentItem> Items;
  std::string Link;
  std::string CandidateID;
  // What the user last asked for with the check box, and whether the
  // candidate is among the user's resources now.
  bool Wanted = true;
  bool Added = false;
};

// A node of the candidate tree; it owns its record. The top node has no check box.
class TFoundResourceNode : public QTreeWidgetItem {
 public:
  TFoundResourceNode() = default;
  QVariant data(int column, int role) const override;
  TFoundResourceNodeData Data;
};

class TOtherResourcesSearchingForm : public QDialog, public Ui::TOtherResourcesSearchingForm {
  Q_OBJECT

 public:
  explicit TOtherResourcesSearchingForm(QWidget* parent = nullptr);
  ~TOtherResourcesSearchingForm() override;

  // The resource whose site the next start searches.
  void SetSearchTarget(const std::string& id) { StoredID_ = id; }
  const std::string& SearchTarget() const { return StoredID_; }

  void StartOtherResourcesSearch();
  void RunAfterSubforumSearchThread(const std::function<void()>& handler);
  void BeginSubforumSearch();
  // The search's hand-over of an accepted page; false when the candidate
  // could not be written and is dropped.
  bool AddFoundCandidate(const TLookForOtherSubforums& search);
  void OnCandidateSynchronized(const TSynchronizationInfo& info);
  void AddOrRemoveCandidateResource(TFoundResourceNode* node, bool add);
  void CloseAfterSubforumSearch();
  // The state and count of the search, here and on the main window.
  void ReportSearchState(uint8_t state, int foundCount);

  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  // The window's height with the details hidden.
  int CollapsedHeight() const;
  void Label19Click();
  void ToolButton1Click();
  void ToolButton2Click();
  void VirtualStringTree1Checked(QTreeWidgetItem* node);
  void VirtualStringTree1FocusChanged(QTreeWidgetItem* node);
  static QString VirtualStringTree1GetText(const TFoundResourceNode* node);
  static bool VirtualStringTree1PaintText(const TFoundResourceNode* node);

  // The candidates' tree folder of this run in the main window ("" before
  // the first addition), the run's temporary folder, the top node.
  const std::string& GroupFolderID() const { return GroupFolderID_; }
  const std::string& RunTempFolder() const { return RunTempFolder_; }
  TFoundResourceNode* TopNode() const;

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SetAllChecked(bool checked);
  // Brings the candidate into or out of the user's resources now.
  void AddCandidate(TFoundResourceNode* node);
  void RemoveCandidate(TFoundResourceNode* node);
  void StartCandidateSynchronization(const std::string& id, const std::vector<TDocumentItem>& items);
  void SetStatusTexts(const QString& text);

  std::string StoredID_;
  std::string OriginalID_;
  std::string GroupFolderID_;
  std::string RunTempFolder_;
  bool ClosingByStop_ = false;
  bool Destroyed_ = false;
  int DetailsHeight_ = 0;
};

extern TOtherResourcesSearchingForm* OtherResourcesSearchingForm;
