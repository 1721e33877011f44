#pragma once
// Answers the message boxes that appear while it lives, from inside their own
// event loops as a user would, and keeps what the last one said.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace qmtest {

class MessageBoxAnswerer {
 public:
  // Presses the answer's button, or closes a box that has no such button.
  explicit MessageBoxAnswerer(QMessageBox::StandardButton answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      ++count;
      title = box->windowTitle();
      text = box->text();
      buttons.clear();
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      if (QAbstractButton* b = box->button(answer))
        b->click();
      else
        box->reject();
    });
    timer_.start(5);
  }
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  int count = 0;
  QString title;
  QString text;
  QStringList buttons;  // captions in the box's order

 private:
  QTimer timer_;
};

}  // namespace qmtest
