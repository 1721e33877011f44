#pragma once
// TForm11, "Settings": the proxy for every download, the automatic update check and
// the delay before a shown topic is marked read. Loads the stored values at
// every showing and stores them only on "OK".
#include <QDialog>
#include <string>

#include "ui_SettingsWindow.h"

class TForm11 : public QDialog, public Ui::TForm11 {
  Q_OBJECT

 public:
  explicit TForm11(QWidget* parent = nullptr);
  ~TForm11() override;

  void FormCreate();
  void FormShow();
  void TreeView1Change(QTreeWidgetItem* node);
  void CheckBox1Click();
  void CheckBox4Click();
  void Button3Click();
  void Button1Click();
  void Button2Click();

  // Puts the values stored under prefix + each name into the controls; a
  // prefix under which nothing is stored puts in every default.
  void LoadSettings(const std::string& prefix);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateProxyControls();
};

extern TForm11* Form11;
