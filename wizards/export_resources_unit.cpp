#include "wizards/export_resources_unit.h"

#include <QApplication>
#include <QFileDialog>
#include <QShowEvent>
#include <filesystem>
#include <system_error>

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "store/folders.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/processing/my_splash_form.h"
#include "wizards/resource_export.h"

namespace fs = std::filesystem;

TExportResourcesForm* ExportResourcesForm = nullptr;

std::chrono::milliseconds TExportResourcesForm::LeastWaitTime{1000};

namespace {

constexpr int kTreePage = 0;
constexpr int kBuildPage = 1;
constexpr int kTargetPage = 2;
constexpr int kLastPage = 3;

bool FolderExists(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(fs::symlink_status(folder, ec));
}

}  // namespace

TExportResourcesForm::TExportResourcesForm(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(Button1, &QPushButton::clicked, this, &TExportResourcesForm::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TExportResourcesForm::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TExportResourcesForm::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TExportResourcesForm::Button4Click);
  FormCreate();
  LinkFormToLanguage(this);
}

TExportResourcesForm::~TExportResourcesForm() {
  // Also when the program ends with the window open.
  FormClose();
  if (ExportResourcesForm == this) ExportResourcesForm = nullptr;
}

void TExportResourcesForm::FormCreate() {
  VirtualStringTree1->setColumnWidth(0, 300);
  VirtualStringTree1->setColumnWidth(1, 50);
  VirtualStringTree1->setColumnWidth(2, 60);
}

void TExportResourcesForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TExportResourcesForm::FormShow() {
  // Closing deleted it already, unless the window was only hidden.
  FormClose();
  PageControl1->setCurrentIndex(kTreePage);
  FillResourcesTree(VirtualStringTree1, Form1 ? Form1->ComboBox1->currentIndex() : 0, CountThreads_);
  if (QTreeWidgetItem* root = VirtualStringTree1->topLevelItem(0)) {
    VirtualStringTree1->setCurrentItem(root);
    root->setSelected(true);
  }
  VirtualStringTree1->setFocus();
  PageHistory_.clear();
  Button2->setEnabled(false);
  Button1->setEnabled(true);
}

void TExportResourcesForm::done(int result) {
  if (Building_) return;
  FormClose();
  QDialog::done(result);
}

void TExportResourcesForm::FormClose() {
  if (FolderExists(WorkFolder_)) DeleteDirectoryTree(WorkFolder_);
  WorkFolder_.clear();
}

void TExportResourcesForm::Button1Click() {
  if (Building_) return;
  const int page = PageControl1->currentIndex();
  if (page >= kLastPage) return;
  Button1->setEnabled(true);
  Button2->setEnabled(true);
  PageHistory_.push_back(page);
  if (page == kBuildPage) {
    BuildArchive();
  } else if (page == kTargetPage) {
    DeliverArchive();
    Button1->setEnabled(false);
  }
  PageControl1->setCurrentIndex(page + 1);
}

void TExportResourcesForm::Button2Click() {
  if (Building_) return;
  int page = kTreePage;
  if (!PageHistory_.empty()) {
    page = PageHistory_.back();
    PageHistory_.pop_back();
  }
  PageControl1->setCurrentIndex(page);
  Button1->setEnabled(true);
  Button2->setEnabled(page != kTreePage);
}

void TExportResourcesForm::Button3Click() { close(); }

void TExportResourcesForm::Button4Click() {
  QFileDialog dialog(this);
  dialog.setObjectName("SaveDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("qlm");
  dialog.setNameFilters({"Quillmere Resource Files (*.qlm)", "All Files (*)"});
  dialog.setSizeGripEnabled(true);
  dialog.selectFile(QString::fromStdString(TargetPath()));
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (!files.isEmpty()) Edit1->setText(files.first());
}

void TExportResourcesForm::BuildArchive() {
  struct TBuilding {
    bool& flag;
    explicit TBuilding(bool& f) : flag(f) { flag = true; }
    ~TBuilding() { flag = false; }
  } building(Building_);

  if (FolderExists(WorkFolder_)) DeleteDirectoryTree(WorkFolder_);
  WorkFolder_ = MakeTempSubfolder("QLM");

  // No focused node: the whole tree, as when nothing was chosen.
  std::string chosenID = "ROOT";
  if (const TResourcesTreeNodeData* node = NodeData(VirtualStringTree1->currentItem())) chosenID = node->ID;
  const std::string resources = qm::ResourcesFolderPath();
  const bool treeWritten = !WorkFolder_.empty() && WriteExportTreeFile(WorkFolder_, chosenID, resources);

  const auto started = std::chrono::steady_clock::now();
  {
    const auto waitWindow = ShowWaitWindow(QApplication::windowIcon(), this, LangForm->Edit94->text());
    HoldsLogin_ = false;
    if (treeWritten)
      HoldsLogin_ = PackExportArchive(WorkFolder_, CheckBox1->isChecked(), resources).HoldsLogin;
    qm::WaitServingEvents([] { return false; }, started + LeastWaitTime);
  }

  TargetFolder_ = DefaultExportFolder();
  Edit1->setText(QString::fromStdString(DefaultExportTarget(TargetFolder_)));
}

std::string TExportResourcesForm::TargetPath() const {
  std::string typed = Edit1->text().toStdString();
  if (typed.empty() || typed.front() == '/') return typed;
  return (TargetFolder_.empty() ? DefaultExportFolder() : TargetFolder_) + "/" + typed;
}

void TExportResourcesForm::DeliverArchive() {
  Memo1->clear();
  const std::string target = TargetPath();
  const bool delivered =
      !WorkFolder_.empty() && DeliverExportArchive(WorkFolder_ + "export.qlm", target, HoldsLogin_);
  if (delivered)
    Memo1->setPlainText(LangForm->Edit95->text() + "\n\n" + QString::fromStdString(target));
  else
    Memo1->setPlainText(LangForm->Edit96->text());
}
