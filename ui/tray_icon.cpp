/*
 * Keeps the program's single tray icon and records what it shows. A real QSystemTrayIcon is
 * created on first use, and only when the desktop has a tray and tests have not fixed the answer.
 * Visibility, image, tip and the last notice are recorded either way, so they can be read back.
 * Left clicks and clicks on a notice are passed on as this object's signals.
 */
#include "ui/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace qm {

namespace {

// When it holds a value, it replaces the desktop's answer in IsAvailable and stops EnsureIcon from
// creating a real icon.
std::optional<bool> AvailableForTests;

constexpr int kTipLength = 127;
constexpr int kTitleLength = 63;
constexpr int kMessageLength = 255;

}  // namespace

// Counts code points, not UTF-16 units: a high surrogate with a unit after it takes two units as
// one character. For "a😀b" and count 2, end goes 1, then 3, giving "a😀". A lone high surrogate at
// the end takes one unit.
QString CutToCharacters(const QString& text, int count) {
  int end = 0;
  for (int taken = 0; end < text.size() && taken < count; ++taken)
    end += text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
  return text.left(end);
}

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent) {}

TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::IsAvailable() {
  if (AvailableForTests) return *AvailableForTests;
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetAvailableForTests(std::optional<bool> available) { AvailableForTests = available; }

void TTrayIcon::EnsureIcon() {
  // Only a real tray gets a real icon; a decided one is only recorded.
  if (Icon_ || AvailableForTests || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  Icon_ = new QSystemTrayIcon(this);
  // A menu set before the icon existed is attached now.
  if (Menu_) Icon_->setContextMenu(Menu_);
  connect(Icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a single-click activation becomes Clicked; double and context clicks are ignored.
    if (reason == QSystemTrayIcon::Trigger) emit Clicked();
  });
  connect(Icon_, &QSystemTrayIcon::messageClicked, this, &TTrayIcon::MessageClicked);
}

void TTrayIcon::SetContextMenu(QMenu* menu) {
  Menu_ = menu;
  if (Icon_) Icon_->setContextMenu(menu);
}

void TTrayIcon::SetIcon(int image, const QIcon& icon, const QString& tip) {
  if (!IsAvailable()) return;
  EnsureIcon();
  Visible_ = true;
  Image_ = image;
  Tip_ = CutToCharacters(tip, kTipLength);
  if (Icon_) {
    Icon_->setIcon(icon);
    Icon_->setToolTip(Tip_);
    Icon_->show();
  }
}

void TTrayIcon::ShowMessage(int image, const QIcon& icon, const QString& title, const QString& text) {
  if (!IsAvailable()) return;
  SetIcon(image, icon, QString());
  MessageImage_ = image;
  MessageTitle_ = CutToCharacters(title, kTitleLength);
  MessageText_ = CutToCharacters(text, kMessageLength);
  ++MessageCount_;
  // With availability fixed by a test, Icon_ stays null, but the notice is still recorded and
  // counted.
  if (Icon_) Icon_->showMessage(MessageTitle_, MessageText_, icon);
}

// Image and tip are kept and the icon object survives, so a later SetIcon shows it again.
void TTrayIcon::Remove() {
  Visible_ = false;
  if (Icon_) Icon_->hide();
}

}  // namespace qm
