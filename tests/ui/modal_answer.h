#pragma once
// Answers a modal window of the program from inside its own event loop, as a
// user would: once the window is the active modal one, the answer runs.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/app_hint_unit.h"

namespace uitest {

class ModalAnswer {
 public:
  ModalAnswer(QWidget* window, std::function<void()> answer) {
    QObject::connect(&timer_, &QTimer::timeout, [this, window, answer] {
      if (!window || QApplication::activeModalWidget() != window || !window->isVisible()) return;
      ++count;
      answer();
    });
    timer_.start(5);
  }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

  int count = 0;

 private:
  QTimer timer_;
};

// Closes the hint window each time it shows; the text it showed lands in `shown`.
inline std::unique_ptr<ModalAnswer> AnswerHint(QString* shown) {
  return std::make_unique<ModalAnswer>(AppHintForm1, [shown] {
    *shown = AppHintForm1->Memo1->toPlainText();
    AppHintForm1->close();
  });
}

}  // namespace uitest
