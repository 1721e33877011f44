/*
 * Builds and places the wait window. SetText sizes the label, panel and window to the text's pixel
 * width, and CenterOn moves the window to the middle of a reference rectangle. FitWaitWindow
 * repeats these two with ever shorter text until the window's left and right edges lie on the
 * screen. ShowWaitWindow makes a fresh window, stands it over the owner, fits it, shows it and
 * serves pending events so that it paints at once.
 */
#include "ui/processing/my_splash_form.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include "platform/main_thread.h"
#include "ui/form_language.h"
#include "ui/processing/window_placement.h"

TMySplashWnd* MySplashWnd = nullptr;

TMySplashWnd::TMySplashWnd(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setupUi(this);
  QFont font = Label1->font();
  font.setPixelSize(15);
  Label1->setFont(font);
  LinkFormToLanguage(this);
}

TMySplashWnd::~TMySplashWnd() {
  // The global is cleared only when it points here, so deleting a window that ShowWaitWindow made
  // leaves the start-up instance in place.
  if (MySplashWnd == this) MySplashWnd = nullptr;
}

void TMySplashWnd::reject() { qm::CloseOwnerInstead(this); }

void TMySplashWnd::SetText(const QString& text) {
  Label1->setText(text);
  const int textWidth = QFontMetrics(Label1->font()).horizontalAdvance(text);
  Label1->resize(textWidth, Label1->height());
  // Example: a 32-pixel image and 200 pixels of text make a panel 32 + 200 + 28 = 260 wide.
  Panel1->resize(Image1->width() + textWidth + 28, Panel1->height());
  // The panel's offset becomes an equal margin on both sides; a panel at (8, 8), 260 by 40, gives
  // a window 276 by 61.
  setFixedSize(2 * Panel1->x() + Panel1->width(), 2 * Panel1->y() + Panel1->height() + 5);
}

void TMySplashWnd::CenterOn(const QRect& reference) {
  move(reference.x() + reference.width() / 2 - width() / 2,
       reference.y() + reference.height() / 2 - height() / 2);
}

void TMySplashWnd::CenterOn(const QWidget* owner) { CenterOn(WaitWindowReference(owner)); }

QRect WaitWindowReference(const QWidget* owner) {
  if (owner) return owner->frameGeometry();
  return qm::ScreenOf(nullptr);
}

namespace {

// Only the horizontal fit is tested; the vertical position is not checked.
bool FitsBetween(const QWidget* window, const QRect& screen) {
  return window->x() >= screen.x() && window->x() + window->width() <= screen.x() + screen.width();
}

}  // namespace

bool FitWaitWindow(TMySplashWnd* window, const QString& text, const QRect& reference, const QRect& screen) {
  window->SetText(text);
  window->CenterOn(reference);
  if (FitsBetween(window, screen)) return true;
  // Cut by whole characters, never inside a surrogate pair.
  const QList<uint> characters = text.toUcs4();
  // n runs from one less than the character count down to 0, so "abcd" tries "abc...", "ab...",
  // "a..." and finally "...".
  for (qsizetype n = characters.size(); n-- > 0;) {
    // QList<uint> holds 32-bit code points, which are read here as UTF-32.
    window->SetText(QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), n) + "...");
    window->CenterOn(reference);
    if (FitsBetween(window, screen)) return true;
  }
  // When even "..." does not fit, it is left set and the result is false.
  return false;
}

std::unique_ptr<TMySplashWnd> ShowWaitWindow(const QIcon& icon, QWidget* owner, const QString& text) {
  auto window = std::make_unique<TMySplashWnd>();
  window->Image1->setPixmap(icon.pixmap(32, 32));
  // The owner gets no ownership of the window, which the returned pointer alone owns.
  qm::SetPopupParent(window.get(), owner);
  FitWaitWindow(window.get(), text, WaitWindowReference(owner), qm::ScreenOf(owner));
  window->show();
  qm::ServeMainThreadEvents();
  return window;
}
