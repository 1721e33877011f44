#pragma once
// Runs an action once a dialog runs its modal loop and no step of its own is
// under way; fails the test and closes the dialog when that never comes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

namespace qmtest {

// Form: a QDialog with Busy(), as the wizards have.
template <class Form>
void WhenModal(Form* form, const std::function<void()>& action) {
  auto* poll = new QTimer();
  auto polls = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [form, poll, polls, action] {
    const bool modal = QApplication::activeModalWidget() == form && !form->Busy();
    if (!modal && ++*polls < 1000) return;
    poll->stop();
    poll->deleteLater();
    if (modal) {
      action();
    } else {
      ADD_FAILURE() << "the dialog was not shown modally";
      form->done(QDialog::Rejected);
    }
  });
  poll->start(5);
}

}  // namespace qmtest
