#pragma once
// Answers a modal window of the program from inside its own event loop, as a
// user would: once the window is the active modal one, the answer runs.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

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

}  // namespace uitest
