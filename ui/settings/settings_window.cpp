/*
 * Runs the Settings dialog. The constructor builds a navigation tree with one node per page and
 * connects the controls. Each show the program asks for selects a page and reloads the stored
 * values into the controls. OK checks the input, writes every value in one settings batch and
 * updates the main window's mark timer. Defaults only refills the controls, so nothing is stored
 * until OK.
 */
#include "ui/settings/settings_window.h"

#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <optional>

#include "platform/settings_store.h"
#include "store/settings.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/settings_failure.h"

TForm11* Form11 = nullptr;

namespace {

// Under this prefix nothing is stored: loading with it gives the defaults.
const char kDefaultsPrefix[] = "_@@$$_";

}  // namespace

TForm11::TForm11(QWidget* parent) : QDialog(parent) {
  // The widgets exist only after setupUi, so every connect below must follow it.
  setupUi(this);
  // The number is changed by its arrows only.
  if (QLineEdit* edit = UpDown1->findChild<QLineEdit*>()) edit->setReadOnly(true);
  connect(TreeView1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { TreeView1Change(node); });
  connect(CheckBox1, &QCheckBox::clicked, this, &TForm11::CheckBox1Click);
  connect(CheckBox4, &QCheckBox::clicked, this, &TForm11::CheckBox4Click);
  connect(Button3, &QPushButton::clicked, this, &TForm11::Button3Click);
  connect(Button1, &QPushButton::clicked, this, &TForm11::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm11::Button2Click);
  FormCreate();
  LinkFormToLanguage(this);
}

TForm11::~TForm11() = default;

void TForm11::FormCreate() {
  TreeView1->clear();
  // Nodes are added in page order, so a node's top-level index equals its page's index, which
  // TreeView1Change relies on.
  for (int i = 0; i < PageControl1->count(); ++i)
    TreeView1->addTopLevelItem(new QTreeWidgetItem({PageControl1->widget(i)->windowTitle()}));
  TreeView1->expandAll();
}

void TForm11::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example restoring the window. Skipping it
  // keeps unsaved edits, while a show the program asks for reloads from the store.
  if (!event->spontaneous()) FormShow();
}

void TForm11::FormShow() {
  // setCurrentItem emits currentItemChanged, which reaches TreeView1Change. When a node is already
  // current, no signal fires, so the call is made directly to refresh Panel1.
  if (!TreeView1->currentItem() && TreeView1->topLevelItemCount() > 0)
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
  else
    TreeView1Change(TreeView1->currentItem());  // the strip in the current language
  TreeView1->setFocus();
  // The empty prefix reads the real names, which drops edits left from an earlier showing that was
  // cancelled.
  LoadSettings("");
}

void TForm11::TreeView1Change(QTreeWidgetItem* node) {
  if (!node) return;
  Panel1->setText(" " + node->text(0));
  // By position: the node's text follows the language, the page does not.
  const int index = TreeView1->indexOfTopLevelItem(node);
  if (index >= 0 && index < PageControl1->count()) PageControl1->setCurrentIndex(index);
}

void TForm11::LoadSettings(const std::string& prefix) {
  CheckBox1->setChecked(ReadBoolSetting(prefix + "UseProxy", false));
  Edit1->setText(QString::fromStdString(ReadStringSetting(prefix + "ProxyAddress", "")));
  Edit2->setText(QString::fromStdString(ReadStringSetting(prefix + "ProxyPort", "")));
  CheckBox4->setChecked(ReadBoolSetting(prefix + "ProxyAuthRequired", false));
  // This runs after both checkboxes are set, because it reads both of them.
  UpdateProxyControls();
  Edit3->setText(QString::fromStdString(ReadStringSetting(prefix + "ProxyUsername", "")));
  Edit4->setText(QString::fromStdString(ReadProtectedStringSetting(prefix + "ProxyPasswrd", "")));
  CheckBox2->setChecked(ReadBoolSetting(prefix + "CheckForUpdates", true));
  UpDown1->setValue(ReadIntSetting(prefix + "MarkRedAfter", 2));
}

void TForm11::UpdateProxyControls() {
  const bool proxy = CheckBox1->isChecked();
  for (QWidget* w :
       {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Label2),
        static_cast<QWidget*>(Edit2), static_cast<QWidget*>(CheckBox4)})
    w->setEnabled(proxy);
  // The login fields need both boxes checked. With the proxy off and authentication checked, they
  // stay disabled.
  const bool login = proxy && CheckBox4->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit3),
                     static_cast<QWidget*>(Label4), static_cast<QWidget*>(Edit4)})
    w->setEnabled(login);
}

void TForm11::CheckBox1Click() { UpdateProxyControls(); }

void TForm11::CheckBox4Click() { UpdateProxyControls(); }

void TForm11::Button3Click() {
  if (CheckBox1->isChecked() && Edit1->text().isEmpty()) {
    ShowErrorMessage(LangForm ? LangForm->Edit63->text() : QString(), this);
    return;
  }
  // A password that cannot be protected is not stored at all, and nothing
  // else is either: the user sees why and the window stays open.
  const std::string password = Edit4->text().toStdString();
  std::string reason;
  // The check comes before the batch opens, so a refused password leaves the store untouched.
  if (!CanProtectStringSetting(password, &reason)) {
    ShowErrorMessage(
        (LangForm ? LangForm->Edit96->text() : QString()) + "\n" + QString::fromStdString(reason), this);
    return;
  }
  // One write for all; it ends before a message, whose loop would hold it.
  qm::TSettingsBatch saving;
  WriteBoolSetting("UseProxy", CheckBox1->isChecked());
  WriteStringSetting("ProxyAddress", Edit1->text().toStdString());
  WriteStringSetting("ProxyPort", Edit2->text().toStdString());
  WriteBoolSetting("ProxyAuthRequired", CheckBox4->isChecked());
  WriteStringSetting("ProxyUsername", Edit3->text().toStdString());
  // If storing the password fails, the update check and the mark delay are not written either.
  bool saved = WriteProtectedStringSetting("ProxyPasswrd", password);
  if (saved) {
    WriteBoolSetting("CheckForUpdates", CheckBox2->isChecked());
    WriteIntSetting("MarkRedAfter", UpDown1->value());
  }
  // End() is evaluated first, so the batch is always ended, even when saved is already false.
  saved = saving.End() && saved;
  // The window stays open; its one message says why the settings were not
  // saved: the store's failure where it refused them.
  if (const std::optional<qm::SettingsWriteFailure>& failure = saving.Failure()) {
    ShowSettingsWriteFailure(*failure, this);
    return;
  }
  if (!saved) {
    ShowErrorMessage(LangForm ? LangForm->Edit96->text() : QString(), this);
    return;
  }
  // The mark delay is converted from seconds to milliseconds, for example 3 becomes 3000. A value
  // of 0 becomes a 1 ms interval.
  if (Form1) Form1->MarkAsRedTimer->setInterval(UpDown1->value() == 0 ? 1 : UpDown1->value() * 1000);
  accept();
}

void TForm11::Button1Click() { reject(); }

void TForm11::Button2Click() {
  // This runs only after the user confirms. It fills the controls with defaults, which are written
  // only if OK is pressed.
  if (AskYesNo(LangForm ? LangForm->Edit60->text() : QString(), this)) LoadSettings(kDefaultsPrefix);
}
