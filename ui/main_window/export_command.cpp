// The main window's command that shows the Export Resources wizard.
#include <QApplication>
#include <QDialog>

#include "ui/main_window/main_window.h"

void TForm1::ExporttheResourcestoaFile1Click() {
  // The wizard belongs to a layer built on this one: the start-up table makes
  // it, and the main window finds it by its name.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* wizard = qobject_cast<QDialog*>(window);
    if (wizard && wizard->objectName() == "ExportResourcesForm") {
      wizard->exec();
      return;
    }
  }
}
