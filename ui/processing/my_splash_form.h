#pragma once
// The wait window: an icon and one line of text, sized to the text, made anew
// for each use and deleted by its user when the operation ends.
#include <QDialog>
#include <QRect>
#include <memory>

#include "ui_MySplashForm.h"

class TMySplashWnd : public QDialog, public Ui::TMySplashWnd {
  Q_OBJECT

 public:
  explicit TMySplashWnd(QWidget* parent = nullptr);
  ~TMySplashWnd() override;

  // Shows the text and sizes label, panel and window to it.
  void SetText(const QString& text);
  // Centres the window on the reference rectangle, or on the owner's bounds
  // (the screen without an owner).
  void CenterOn(const QRect& reference);
  void CenterOn(const QWidget* owner);

 public slots:
  // Escape and the close button: the work it waits for is its owner's to end.
  void reject() override;
};

// The instance made at start-up; ShowWaitWindow makes its own.
extern TMySplashWnd* MySplashWnd;

// The rectangle a wait window centres on: the owner's bounds, or the screen
// the program shows on when there is no owner.
QRect WaitWindowReference(const QWidget* owner);

// Sets the text, cut to ever fewer leading characters followed by "..." while
// the window centred on the reference does not lie between the screen's left
// and right edges; "..." alone at the least. True when it fits.
bool FitWaitWindow(TMySplashWnd* window, const QString& text, const QRect& reference, const QRect& screen);

// Makes, places and shows a wait window over the owner, and paints it.
std::unique_ptr<TMySplashWnd> ShowWaitWindow(const QIcon& icon, QWidget* owner, const QString& text);
