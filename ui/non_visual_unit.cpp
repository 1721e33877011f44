#include "ui/non_visual_unit.h"

#include <QApplication>

#include "store/settings.h"
#include "ui/apply_language.h"

TNonVisual* NonVisual = nullptr;

// The pictures live in this static library; register them before first use.
// (Outside any namespace, as the resource's registration function is.)
static QString Pictures() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(non_visual);
    return true;
  }();
  (void)registered;
  return ":/images";
}

TNonVisual::TNonVisual(QObject* parent)
    : QObject(parent), ImageList1(Pictures() + "/list1", 19, 16), ImageList2(Pictures() + "/list2", 6, 25) {
  setObjectName("NonVisual");
  // The program's own picture, the one its idle tray icon shows, serves
  // every window and the wait windows that show the application's icon.
  QApplication::setWindowIcon(ImageList1.Icon(kProgramImage));
  DataModuleCreate();
}

TNonVisual::~TNonVisual() = default;

void TNonVisual::DataModuleCreate() { ApplyLanguage(ReadStringSetting("Language", "English")); }
