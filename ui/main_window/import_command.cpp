// The import's window side: the open dialog, the wait window, the new nodes
// of the "My Resources" tree with their counts, and the report.
#include <QApplication>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <chrono>

#include "import/resource_import.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "ui/app_hint_unit.h"
#include "ui/file_dialog_folder.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/processing/my_splash_form.h"

namespace {

// The wait window stays up at least this long, so that it can be read.
constexpr std::chrono::milliseconds kLeastWaitWindowTime(1000);

void ShowImportReport(const std::vector<std::string>& names) {
  QStringList lines{LangForm->Edit99->text(), QString()};
  for (const std::string& name : names) lines << QString::fromStdString(name);
  ShowAppHint(lines.join('\n'), false);
}

// Why an archive did not unpack, in the user's language.
QString UnpackFaultText(TUnpackFault fault) {
  switch (fault) {
    case TUnpackFault::NotAnArchive:
      return LangForm->Edit147->text();
    case TUnpackFault::Damaged:
      return LangForm->Edit148->text();
    case TUnpackFault::WriteFailed:
      return LangForm->Edit149->text();
    case TUnpackFault::Unreadable:
    case TUnpackFault::None:
      break;
  }
  return LangForm->Edit146->text();
}

}  // namespace

QFileDialog* TForm1::OpenDialog() {
  // Qt's own dialog, the same on every desktop. A new one for each choice,
  // in the folder of the last: a dialog kept from the last choice answers
  // with the file still selected in its list over a path typed meanwhile.
  delete OpenDialog1;
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
  OpenDialog1->setOption(QFileDialog::ReadOnly, true);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setSizeGripEnabled(true);
  OpenDialog1->setNameFilters(
      {LangForm->Edit185->text(), LangForm->Edit186->text(), LangForm->Edit187->text()});
  OpenDialog1->setDirectory(FileDialogFolder());
  return OpenDialog1;
}

void TForm1::ImporttheResourcesfromaFile1Click() {
  // Asked again while the dialog is open (from the tray): that one answers.
  if (OpenDialog1 && OpenDialog1->isVisible()) {
    OpenDialog1->raise();
    OpenDialog1->activateWindow();
    return;
  }
  QFileDialog* dialog = OpenDialog();
  dialog->selectNameFilter(dialog->nameFilters().value(0));
  const int answer = dialog->exec();
  KeepFileDialogFolder(*dialog);
  if (answer != QDialog::Accepted) return;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return;
  ImportResourcesFromFile(files.first().toStdString());
}

void TForm1::ImportResourcesFromFile(const std::string& archivePath) {
  const auto started = std::chrono::steady_clock::now();
  auto waitWindow = ShowWaitWindow(QApplication::windowIcon(), this, LangForm->Edit97->text());

  std::vector<std::string> idsInUse;
  for (QTreeWidgetItem* node : TreeNodesInOrder(VirtualStringTree1))
    if (const TResourcesTreeNodeData* nodeData = NodeData(node)) idsInUse.push_back(nodeData->ID);
  TImportOptions options;
  options.ImportedFolderName = LangForm->Edit98->text().toStdString();
  options.ReportLoadFailure = ShowLoadFailure;
  const TImportResult result = ::ImportResourcesFromFile(archivePath, idsInUse, options);
  if (!result.Ok()) {
    waitWindow.reset();
    QString text = LangForm->Edit96->text();
    // The user learns what failed: the file, its unpacking or its content.
    if (result.Error == TImportError::UnpackFailed)
      text += "\n" + UnpackFaultText(result.UnpackFault);
    else if (!result.ErrorText.empty())
      text += "\n" + QString::fromStdString(result.ErrorText);
    ShowErrorMessage(text, this);
    return;
  }

  QTreeWidgetItem* root = FindTreeNodeByResourceID(VirtualStringTree1, "ROOT");
  TResourcesTreeItem* node = AddResourcesTreeNode(VirtualStringTree1, root, result.NodeID,
                                                  static_cast<uint8_t>(result.NodeKind), result.NodeName);
  VirtualStringTree1->scrollToItem(node, QAbstractItemView::PositionAtCenter);
  VirtualStringTree1->setCurrentItem(node);
  {
    const qm::TResourcesTree model(qm::ResourcesFolderPath());
    if (const qm::XmlElement element = model.GetNodeByID(result.NodeID))
      AddTreeNodes(VirtualStringTree1, node, model, element);
  }
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (QTreeWidgetItem* below : SubtreeInOrder(node)) {
    below->setExpanded(true);
    const TResourcesTreeNodeData* nodeData = NodeData(below);
    if (!nodeData || nodeData->Kind != kResourceNode) continue;
    const std::string name = GetResourceDisplayName(nodeData->ID);
    static_cast<TResourcesTreeItem*>(below)->SetName(name);
    ids.push_back(nodeData->ID);
    names.push_back(name);
  }
  CountThreads_.Start(VirtualStringTree1, ComboBox1->currentIndex(), ids);

  qm::WaitServingEvents([] { return false; }, started + kLeastWaitWindowTime);
  waitWindow.reset();
  if (!names.empty()) ShowImportReport(names);
}
