/*
 * Builds and lays out the About dialog: the constructor loads the form, its picture and its
 * handlers, and each show the program makes fills in the version and language texts and stacks the
 * separator, the button and the window's height below the link label. Clicking the link asks the
 * main window to open the home page, and the button closes the dialog.
 */
#include "ui/about/about_window.h"

#include <QPixmap>
#include <QShowEvent>

#include "store/folders.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/small_windows.h"

TForm9* Form9 = nullptr;

namespace {

// The separator line lies this far below the link, the button under it.
constexpr int kSeparatorBelowLink = 40;
constexpr int kButtonBelowSeparator = 10;
constexpr int kBottomMargin = 12;

}  // namespace

// The picture lives in this static library (registered outside any
// namespace, as the registration function is).
static void InitAboutResources() { Q_INIT_RESOURCE(about); }

TForm9::TForm9(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  // The resource must be registered before the pixmap below is loaded from its ":/" path.
  InitAboutResources();
  Image1->setPixmap(QPixmap(":/images/about/picture.png"));
  MakeFixedDialog(this);
  OnLabelClick(Label12, [this] { Label12Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, &TForm9::BitBtn1Click);
  LinkFormToLanguage(this);
}

TForm9::~TForm9() = default;

void TForm9::showEvent(QShowEvent* event) {
  // Only shows the program itself makes run the layout; shows the window system reports are
  // skipped.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TForm9::FormShow() {
  Label1->move(Image1->width(), Label1->y());
  const QString version = QString::fromStdString(FileVersionInfoValue("", "ProductVersion"));
  // Without LangForm the title starts with the space.
  setWindowTitle((LangForm ? LangForm->Edit51->text() : QString()) + " " + version + " Veln");
  Label3->setText(version);
  if (LangForm) Label5->setText(LangForm->Edit52->text());
  // Example: a link at y 200 and 16 high puts the separator at 256; a 2-high bevel puts the button
  // at 268; a 30-high button makes the window 310 high.
  const int separator = Label12->y() + Label12->height() + kSeparatorBelowLink;
  Bevel1->move(Bevel1->x(), separator);
  BitBtn1->move(BitBtn1->x(), separator + Bevel1->height() + kButtonBelowSeparator);
  setFixedSize(width(), BitBtn1->y() + BitBtn1->height() + kBottomMargin);
}

void TForm9::Label12Click() {
  if (Form1) Form1->OpenHomePage();
}

void TForm9::BitBtn1Click() { close(); }
