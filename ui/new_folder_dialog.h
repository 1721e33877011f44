#pragma once
// TForm5, "New Resource Folder": the user picks the root or a folder, and a folder
// named "New Resource Folder" is made there, in "nodes.xml" and in the main
// window's tree, whose editor then takes the new folder's name.
#include <QDialog>

#include "ui/views/resources_tree_views.h"
#include "ui_NewFolderDialog.h"

class TForm5 : public QDialog, public Ui::TForm5 {
  Q_OBJECT

 public:
  explicit TForm5(QWidget* parent = nullptr);
  ~TForm5() override;

  void FormShow();
  void VirtualStringTree1Change(QTreeWidgetItem* node);
  void Button1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TTreeCountThreads CountThreads_;
};

extern TForm5* Form5;
