/*
 * Lets the user pick the interface language. Each show the program makes lists English plus every
 * .sib file in the languages folder and selects the stored setting. OK applies the choice at once,
 * stores it and may ask for a restart.
 */
#include "ui/language_selection.h"

#include <QDir>
#include <QShowEvent>

#include "platform/language.h"
#include "store/settings.h"
#include "ui/apply_language.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/small_windows.h"
#include "ui/start_up.h"

TForm10* Form10 = nullptr;

TForm10::TForm10(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm10::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm10::BitBtn2Click);
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TForm10::ListBox1DblClick);
  OnLabelClick(Label3, [this] { Label3Click(); });
  LinkFormToLanguage(this);
}

TForm10::~TForm10() = default;

void TForm10::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs after the base show, and only for shows the program makes.
  if (!event->spontaneous()) FormShow();
}

void TForm10::FormShow() {
  ListBox1->clear();
  ListBox1->addItem("English");
  const QDir folder(QString::fromStdString(qm::LanguagesFolderPath()));
  const QFileInfoList entries = folder.entryInfoList(
      {"*.sib"}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) continue;
    QString name = entry.fileName();
    // Example: "GERMAN.sib" becomes "German"; a bare ".sib" leaves an empty name, which is
    // skipped.
    name.replace(".sib", "");
    if (name.isEmpty()) continue;
    ListBox1->addItem(name.left(1).toUpper() + name.mid(1).toLower());
  }
  const QString stored = QString::fromStdString(ReadStringSetting("Language", "English"));
  for (int i = 0; i < ListBox1->count(); ++i) {
    // Matching ignores case, so a stored "german" selects "German"; no match leaves no row
    // current.
    if (ListBox1->item(i)->text().compare(stored, Qt::CaseInsensitive) == 0) {
      ListBox1->setCurrentRow(i);
      break;
    }
  }
  ListBox1->setFocus();
}

void TForm10::BitBtn1Click() {
  const QListWidgetItem* item = ListBox1->currentItem();
  // Without a selected item, OK does nothing.
  if (!item || !item->isSelected()) return;
  const std::string name = item->text().toStdString();
  ApplyLanguage(name);
  // The main window updates its own texts for the new language.
  if (Form1) Form1->ShowTextsOfLanguage();
  const bool restart = AskYesNo(LangForm ? LangForm->Edit53->text() : QString(), this);
  // The choice is stored whatever the answer to the restart question.
  WriteStringSetting("Language", name);
  // The new process starts only after every window has saved its data.
  if (restart) RequestRestart();
  close();
}

void TForm10::ListBox1DblClick() { BitBtn1Click(); }

void TForm10::BitBtn2Click() { close(); }

void TForm10::Label3Click() { OpenWebAddress(Label3->text()); }
