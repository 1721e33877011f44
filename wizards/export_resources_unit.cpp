/*
 * Runs the export wizard across four pages: the resource tree, building, the target and the last
 * page. Next on the build page packs the chosen branch into an archive in a fresh temporary work
 * folder. On the target page it copies that archive to the path the edit names. Back returns along
 * PageHistory_. Both heavy steps run in a worker while events are served, and Building_ makes
 * Next, Back, browsing and closing do nothing meanwhile. The work folder is deleted on show, close
 * and destruction, and when the program's end cuts a build.
 */
#include "wizards/export_resources_unit.h"

#include <QApplication>
#include <QFileDialog>
#include <QShowEvent>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "store/folders.h"
#include "ui/file_dialog_folder.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/processing/my_splash_form.h"
#include "wizards/resource_export.h"
#include "wizards/wizard_job.h"

namespace fs = std::filesystem;

TExportResourcesForm* ExportResourcesForm = nullptr;

// The wait window stays up at least this long, even when packing ends sooner.
std::chrono::milliseconds TExportResourcesForm::LeastWaitTime{1000};

namespace {

// Indexes of PageControl1's pages; Next does nothing on kLastPage.
constexpr int kTreePage = 0;
constexpr int kBuildPage = 1;
constexpr int kTargetPage = 2;
constexpr int kLastPage = 3;

bool FolderExists(const std::string& folder) {
  std::error_code ec;
  // A link to a folder does not count, so the tree is deleted only when it is a real folder; an
  // error gives false.
  return !folder.empty() && fs::is_directory(fs::symlink_status(folder, ec));
}

// Sets the flag for as long as it lives, on every way out.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

// Runs a step that reads and writes many files in a worker, the window
// serving events meanwhile. Once the program's end is decided the worker is
// told to stop, which its step looks at between entries, and is waited for
// (serving events) so nothing of it writes on. False when the step may have
// been cut.
bool RunOffMainThread(const std::function<void()>& step) {
  TWizardJob worker(step);
  worker.Resume();
  // A worker still suspended after Resume never ran its step.
  if (worker.Suspended()) return false;
  qm::WaitServingEvents([&] { return worker.Finished() || qm::ProgramEndDecided(); });
  // Terminate asks the step to stop at its next check; WaitFor then waits, so the locals the step
  // captured by reference outlive it.
  if (!worker.Finished()) worker.Terminate();
  worker.WaitFor();
  return !worker.Terminated();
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
  // Only a show the program asks for resets the wizard, not one the window system sends, such as a
  // restore.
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
  // While a step runs, closing is refused, since FormClose would delete the folder the worker
  // writes into.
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
  // The page left is pushed so that Back returns to it.
  if (page >= kLastPage) return;
  Button1->setEnabled(true);
  Button2->setEnabled(true);
  PageHistory_.push_back(page);
  if (page == kBuildPage) {
    BuildArchive();
  } else if (page == kTargetPage) {
    DeliverArchive();
    // After delivery only Back and Close stay usable on the last page.
    Button1->setEnabled(false);
  }
  // The program ends: the step was cut and the window goes as it is.
  if (qm::ProgramEndDecided()) return;
  PageControl1->setCurrentIndex(page + 1);
}

void TExportResourcesForm::Button2Click() {
  if (Building_) return;
  int page = kTreePage;
  if (!PageHistory_.empty()) {
    // Back goes to the page last left, or to the tree page when the history is empty.
    page = PageHistory_.back();
    PageHistory_.pop_back();
  }
  PageControl1->setCurrentIndex(page);
  Button1->setEnabled(true);
  Button2->setEnabled(page != kTreePage);
}

void TExportResourcesForm::Button3Click() { close(); }

void TExportResourcesForm::Button4Click() {
  if (Building_) return;
  QFileDialog dialog(this);
  dialog.setObjectName("SaveDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("qlm");
  dialog.setNameFilters({LangForm->Edit185->text(), LangForm->Edit187->text()});
  dialog.setSizeGripEnabled(true);
  // A target the edit names opens in its own folder.
  dialog.setDirectory(FileDialogFolder());
  // The proposed name is the resolved target, so a relative name shows with its folder.
  dialog.selectFile(QString::fromStdString(TargetPath()));
  const int answer = dialog.exec();
  // The folder is kept even when the dialog is cancelled.
  KeepFileDialogFolder(dialog);
  if (answer != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (!files.isEmpty()) Edit1->setText(files.first());
}

void TExportResourcesForm::BuildArchive() {
  // Building_ stays set until the method returns, the early return on the program's end included.
  const TFlagScope building(Building_);

  // Each build starts in a new folder; an earlier archive is dropped.
  if (FolderExists(WorkFolder_)) DeleteDirectoryTree(WorkFolder_);
  WorkFolder_ = MakeTempSubfolder("QLM");

  // No focused node: the whole tree, as when nothing was chosen.
  std::string chosenID = "ROOT";
  if (const TResourcesTreeNodeData* node = NodeData(VirtualStringTree1->currentItem())) chosenID = node->ID;
  const std::string resources = qm::ResourcesFolderPath();
  // Without a work folder or tree file nothing is packed, HoldsLogin_ stays false, and with no
  // folder DeliverArchive does nothing.
  const bool treeWritten = !WorkFolder_.empty() && WriteExportTreeFile(WorkFolder_, chosenID, resources);

  const auto started = std::chrono::steady_clock::now();
  {
    const auto waitWindow = ShowWaitWindow(QApplication::windowIcon(), this, LangForm->Edit94->text());
    // Reset first, so a failed or cut pack leaves it false.
    HoldsLogin_ = false;
    if (treeWritten) {
      // Copies, so the worker reads nothing of the window while it runs.
      const std::string workFolder = WorkFolder_;
      const bool includeTopics = CheckBox1->isChecked();
      TExportPackResult packed;
      if (RunOffMainThread([&] {
            packed = PackExportArchive(workFolder, includeTopics, resources, qm::CurrentThreadTerminated);
          }))
        HoldsLogin_ = packed.HoldsLogin;
    }
    // If packing took 300 ms, the wait window stays about 700 ms more, unless the program's end is
    // decided.
    qm::WaitServingEvents(qm::ProgramEndDecided, started + LeastWaitTime);
  }
  if (qm::ProgramEndDecided()) {
    // Cut: no half archive or work folder outlasts the program.
    FormClose();
    return;
  }

  // The target page opens with the default folder and a default name in it.
  TargetFolder_ = DefaultExportFolder();
  Edit1->setText(QString::fromStdString(DefaultExportTarget(TargetFolder_)));
}

std::string TExportResourcesForm::TargetPath() const {
  std::string typed = Edit1->text().toStdString();
  // An empty or absolute path is used as typed; a relative name such as a.qlm is joined to the
  // target folder, or to the default folder when none is set.
  if (typed.empty() || typed.front() == '/') return typed;
  return (TargetFolder_.empty() ? DefaultExportFolder() : TargetFolder_) + "/" + typed;
}

void TExportResourcesForm::DeliverArchive() {
  Memo1->clear();
  const std::string target = TargetPath();
  const std::string archive = WorkFolder_ + "export.qlm";
  // An archive that holds login data is delivered with userOnly set.
  const bool userOnly = HoldsLogin_;
  bool delivered = false;
  if (!WorkFolder_.empty()) {
    // Delivery also sets Building_, so Back, Next and closing wait for it.
    const TFlagScope delivering(Building_);
    RunOffMainThread(
        [&] { delivered = DeliverExportArchive(archive, target, userOnly, qm::CurrentThreadTerminated); });
  }
  // When the program ends, the memo is left as it is.
  if (qm::ProgramEndDecided()) return;
  if (delivered)
    Memo1->setPlainText(LangForm->Edit95->text() + "\n\n" + QString::fromStdString(target));
  else
    Memo1->setPlainText(LangForm->Edit96->text());
}
