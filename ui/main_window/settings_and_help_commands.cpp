// The main window's commands that open the settings and "About".
#include <QAction>

#include "ui/about/about_window.h"
#include "ui/main_window/main_window.h"
#include "ui/settings/settings_window.h"

// The toolbar button and the menu item both open the settings through one handler, and the update
// check's connections are made here as well.
void TForm1::ConnectSettingsAndHelpCommands() {
  connect(Settings1, &QAction::triggered, this, &TForm1::Settings1Click);
  connect(ToolButton8, &QAction::triggered, this, &TForm1::Settings1Click);
  connect(About1, &QAction::triggered, this, &TForm1::About1Click);
  ConnectUpdateCheck();
}

// Each dialog opens modally only when its form exists.
void TForm1::Settings1Click() {
  if (Form11) Form11->exec();
}

void TForm1::About1Click() {
  if (Form9) Form9->exec();
}
