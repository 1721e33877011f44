/*
 * The dialog shows the resource folders tree for the user to pick a target. Each non-spontaneous
 * showing clears the confirmation and refills the tree for Form1's current combo index. Only OK
 * sets the confirmation before closing.
 */
#include "ui/move_item_dialog.h"

#include <QShowEvent>

#include "ui/form_language.h"
#include "ui/main_window/main_window.h"

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm6::Button2Click);
  StretchResourcesTreeNames(VirtualStringTree1);
  LinkFormToLanguage(this);
}

// Stops the count threads that the tree fill started.
TForm6::~TForm6() { CountThreads_.StopAll(); }

void TForm6::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows, which come from the window system, keep the filled tree and the current
  // choice.
  if (!event->spontaneous()) FormShow();
}

void TForm6::FormShow() {
  Confirmed_ = false;
  FillResourceFoldersTree(VirtualStringTree1, Form1 ? Form1->ComboBox1->currentIndex() : 0, CountThreads_);
}

void TForm6::Button1Click() {
  Confirmed_ = true;
  close();
}

void TForm6::Button2Click() { close(); }
