/*
 * Tests the start-up layer: exceptions that escape Qt slots, RunProgram building a list of forms
 * and tearing them down, and a restart request that is deferred past the run. MessageBoxAnswerer
 * answers the message boxes and records the count, text and title it saw. Forms are made through
 * Logged, which writes make and destroy entries to a shared log and sets and clears a caller's
 * pointer, so order and cleanup can be checked. Tests that call RunProgram first reset the
 * language state, and they install a program starter to observe restarts.
 */
#include "ui/start_up.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "common/message_box_answer.h"

namespace {

TEST(ExceptionDisplay, AThrowingSlotShowsItsTextAndTheProgramRunsOn) {
  QPushButton throwing("throw");
  QPushButton other("other");
  int thrown = 0;
  int clicked = 0;
  bool throwStd = true;
  QObject::connect(&throwing, &QPushButton::clicked, [&] {
    ++thrown;
    if (throwStd) throw std::runtime_error("Die Datei ist beschädigt.");
    // A thrown int carries no message, so the box must still appear, this time with empty text.
    throw 42;
  });
  QObject::connect(&other, &QPushButton::clicked, [&] { ++clicked; });
  throwing.show();
  other.show();
  {
    qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
    QTest::mouseClick(&throwing, Qt::LeftButton);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text.toStdString(), "Die Datei ist beschädigt.");
    EXPECT_EQ(seen.title.toStdString(), "Quillmere");
  }
  {
    throwStd = false;
    qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
    QTest::mouseClick(&throwing, Qt::LeftButton);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text.toStdString(), "");
  }
  // The other button still responds after two exceptions, which shows that the event loop survived
  // them.
  QTest::mouseClick(&other, Qt::LeftButton);
  EXPECT_EQ(thrown, 2);
  EXPECT_EQ(clicked, 1);
}

// A form of a test table that records when it is made and destroyed.
class LoggingForm : public QWidget {
 public:
  // The log is borrowed and must outlive the form.
  LoggingForm(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {
    log_->push_back("make " + name_);
  }
  ~LoggingForm() override { log_->push_back("destroy " + name_); }

 private:
  // Not owned; it points at the test's vector, which outlives every form.
  std::vector<std::string>* log_;
  std::string name_;
};

// The factory creates a LoggingForm and stores it in *global, and the second callable resets
// *global to null, so a null pointer after RunProgram shows that this callable ran. The [=]
// capture copies log, name and global into the lambdas, so the helper's parameters may go out of
// scope.
StartUpForm Logged(std::vector<std::string>* log, const std::string& name, QWidget** global) {
  return {name, [=]() -> QObject* { return *global = new LoggingForm(log, name); },
          [=] { *global = nullptr; }};
}

TEST(RunProgram, ClosingTheMainFormEndsTheRunWhateverElseIsOpenAndFormsGoLastFirst) {
  qmtest::ResetLanguageState();
  std::vector<std::string> log;
  QWidget* main = nullptr;
  QWidget* tool = nullptr;
  bool restarted = false;
  SetProgramStarter([&] { restarted = true; });
  // Runs once the forms exist: it shows the second form and then closes the main one, so the run
  // must end even while another window is open.
  QTimer::singleShot(0, [&] {
    tool->show();
    main->close();
  });
  EXPECT_EQ(RunProgram({Logged(&log, "main", &main), Logged(&log, "tool", &tool)}), 0);
  // Forms are destroyed in reverse order of making, so tool, made second, goes first.
  EXPECT_EQ(log, (std::vector<std::string>{"make main", "make tool", "destroy tool", "destroy main"}));
  EXPECT_EQ(main, nullptr);
  EXPECT_EQ(tool, nullptr);
  EXPECT_FALSE(restarted);
}

// The run a restart starts would otherwise find the data folder held, or
// the engine's storage open, by the ending one: RunProgram leaves the start
// to the process's end (tests/app/restart_test.cpp runs that order).
TEST(RunProgram, ARestartIsLeftToTheProcesssEnd) {
  qmtest::ResetLanguageState();
  std::vector<std::string> log;
  QWidget* main = nullptr;
  int started = 0;
  SetProgramStarter([&] { ++started; });
  // The restart is requested from inside the run; RunProgram must return without calling the
  // starter.
  QTimer::singleShot(0, [] { RequestRestart(); });
  EXPECT_EQ(RunProgram({Logged(&log, "main", &main)}), 0);
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(RestartRequested());
  // Called twice to show that the request is consumed: the starter runs once and the flag is
  // cleared.
  StartRequestedRestart();
  StartRequestedRestart();
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(RestartRequested());
  // Removes the starter, whose lambda refers to this test's local counter, so that later code
  // cannot call it.
  SetProgramStarter(nullptr);
}

TEST(RunProgram, AnExceptionEscapingStartUpIsShownAndTheMadeFormsAreDestroyed) {
  qmtest::ResetLanguageState();
  std::vector<std::string> log;
  QWidget* first = nullptr;
  // The second factory throws, so RunProgram must show the message, destroy the first form it
  // already made, and still return 0.
  const StartUpForm failing{"failing", []() -> QObject* { throw std::runtime_error("Kein Speicher."); },
                            [] {}};
  qmtest::MessageBoxAnswerer seen(QMessageBox::Ok);
  EXPECT_EQ(RunProgram({Logged(&log, "first", &first), failing}), 0);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.text.toStdString(), "Kein Speicher.");
  EXPECT_EQ(log, (std::vector<std::string>{"make first", "destroy first"}));
  EXPECT_EQ(first, nullptr);
}

}  // namespace
