// The main window's commands that open the Search window.
#include "ui/main_window/main_window.h"
#include "ui/search/search_window.h"

void TForm1::InstallSearchCommands() {
  ToolButton9->setEnabled(true);
  SearchtheResource1->setEnabled(true);
  connect(ToolButton9, &QAction::triggered, this, &TForm1::ToolButton9Click);
  connect(SearchtheResource1, &QAction::triggered, this, &TForm1::SearchtheResource1Click);
}

// Opens the Search window modally only when it exists and is not already showing, so a second
// trigger while it is open does nothing.
void TForm1::ToolButton9Click() {
  if (Form14 && !Form14->isVisible()) Form14->exec();
}

// The menu command goes through the same visibility check.
void TForm1::SearchtheResource1Click() { ToolButton9Click(); }
