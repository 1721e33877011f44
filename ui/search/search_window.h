#pragma once
// TForm14, "Search": finds a text in the stored topics of the ticked resources and
// lists the matching topics under their resources with the matches in bold;
// a result leads to its topic in the resource's page.
#include <QDialog>
#include <functional>
#include <string>

#include "ui/search/search_matching.h"
#include "ui/views/resources_tree_views.h"
#include "ui_SearchWindow.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTreeWidgetItem;

class TForm14 : public QDialog, public Ui::TForm14 {
  Q_OBJECT

 public:
  explicit TForm14(QWidget* parent = nullptr);
  ~TForm14() override;

  void FormCreate();
  void FormShow();
  void FormClose();
  void ToolButton1Click();
  void ToolButton3Click();
  void ToolButton2Click();
  void ToolButton5Click();
  void ToolButton6Click();
  void VirtualStringTree1Checked(QTreeWidgetItem* node);
  void ToolButton7Click();
  void TreeView1DblClick();
  void JumptotheselectedItem1Click();
  void PopupMenu1Popup();
  void TreeView1MouseMove(const QPoint& position);

  void AddSearchResultNode(const std::string& resourceID, const std::string& text,
                           const TResourceTopic& topic, const TMatchList& matches);

  bool Searching() const { return Searching_; }
  TTreeCountThreads& CountThreads() { return CountThreads_; }
  // Called as the walk of each chosen resource reaches its first topic, for tests.
  std::function<void(const std::string& resourceID)> ResourceWalkHookForTests;
  QLabel* StatusPanel0 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QMenu* PopupMenu1 = nullptr;

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetAllChecks(Qt::CheckState state);
  void RememberCheckStates();
  void ShowCount();
  void EndSearch();
  void TreeView1ContextMenu(const QPoint& position);

  bool Stop_ = false;
  bool Searching_ = false;
  bool CloseRequested_ = false;
  bool GoToRequested_ = false;
  bool Propagating_ = false;
  int Count_ = 0;
  TTreeCountThreads CountThreads_;
};

extern TForm14* Form14;
