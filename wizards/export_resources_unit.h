#pragma once
// "Export Resources Wizard": the user picks the root, a folder or a resource
// of the tree, whether the downloaded topics go along, and the file; the
// wizard builds the archive in a work folder of the private temporary folder
// and copies it there. Closing the window in any way deletes the work folder.
#include <QDialog>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/views/resources_tree_views.h"
#include "ui_ExportResourcesUnit.h"

class TExportResourcesForm : public QDialog, public Ui::TExportResourcesForm {
  Q_OBJECT

 public:
  explicit TExportResourcesForm(QWidget* parent = nullptr);
  ~TExportResourcesForm() override;

  void FormCreate();
  void FormShow();
  void FormClose();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();

  // Every way of closing (Close, Escape, the title bar) ends here.
  void done(int result) override;

  // The work folder with a trailing "/", "" while there is none.
  const std::string& WorkFolder() const { return WorkFolder_; }
  const std::vector<int32_t>& PageHistory() const { return PageHistory_; }
  TTreeCountThreads& CountThreads() { return CountThreads_; }

  // The least time the wait window stays up, so that it can be read; tests
  // shorten it.
  static std::chrono::milliseconds LeastWaitTime;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildArchive();
  void DeliverArchive();
  std::string TargetPath() const;

  std::string WorkFolder_;
  std::vector<int32_t> PageHistory_;
  // Where the proposed target lies; a name typed without a folder goes there.
  std::string TargetFolder_;
  bool HoldsLogin_ = false;
  // While the archive is built or handed over (in a worker) the window
  // serves events but takes no command.
  bool Building_ = false;
  TTreeCountThreads CountThreads_;
};

extern TExportResourcesForm* ExportResourcesForm;
