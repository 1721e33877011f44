#include "ui/start_up.h"

#include <unistd.h>

#include <QPointer>
#include <QProcess>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "browser/browser_engine.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"
#include "ui/screen_fit.h"
#include "ui/settings_failure.h"
#include "ui/single_instance.h"

namespace {

bool g_restartRequested = false;

void StartOwnProgram() { QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList()); }

std::function<void()>& ProgramStarter() {
  static std::function<void()> starter = StartOwnProgram;
  return starter;
}

// Runs the step; an exception escaping it is shown.
template <class Step>
void Guarded(Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    ShowApplicationException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowApplicationException(QString());
  }
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Quillmere");
  setApplicationDisplayName("Quillmere");
  qm::FitWindowsIntoScreen();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  Guarded([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

void ShowApplicationException(const QString& text) { ShowExceptionMessage(text); }

int RunProgram(const std::vector<StartUpForm>& forms) {
  // Guarded pointers: a form may go before its turn (a test's own close).
  std::vector<QPointer<QObject>> made;
  Guarded([&] {
    QWidget* mainForm = nullptr;
    for (const StartUpForm& form : forms) {
      made.emplace_back(form.create());
      auto* window = qobject_cast<QWidget*>(made.back().data());
      if (!window || !window->isWindow()) continue;
      // Only closing the main form ends the program, whatever else is open.
      if (mainForm) window->setAttribute(Qt::WA_QuitOnClose, false);
      if (!mainForm) mainForm = window;
    }
    if (!mainForm) return;
    mainForm->show();
    ProgramWindowShown();
    qm::SetApplicationLoopRunning(true);
    QApplication::exec();
  });
  qm::SetApplicationLoopRunning(false);
  // However the loop was left, this run brings no window forward any more.
  StopAnsweringLaterStarts();
  // The end's saving and its wait for the workers run here, below every
  // frame that asked for the end (a worker may wait on one of them), and
  // not at the application's signal, which newer Qt sends inside exit().
  if (qm::ProgramEndDecided()) {
    // No window opened while the program saves may hold its end: every
    // event loop started from now on returns at once.
    qm::ExitEventLoops();
  }
  bool saved = true;
  {
    // What the forms keep reaches the settings file in one write, not one
    // flush per value while the windows are gone already.
    qm::TSettingsBatch saving;
    Guarded([] {
      if (Form1) Form1->CloseProgram();
    });
    // Each form has one owner here: a window that another one took as its
    // child (a view shown over a wizard) would otherwise go twice.
    for (const QPointer<QObject>& form : made) {
      if (!form || !form->parent()) continue;
      if (auto* widget = qobject_cast<QWidget*>(form.data()))
        widget->setParent(nullptr, widget->windowFlags());
      else
        form->setParent(nullptr);
    }
    for (size_t i = made.size(); i-- > 0;) {
      Guarded([&] { delete made[i].data(); });
      forms[i].clear();
    }
    saved = saving.End();
  }
  // No window is left to say it in.
  if (!saved) ReportSettingsWriteFailureOnStderr();
  return 0;
}

void StartRequestedRestart() {
  if (std::exchange(g_restartRequested, false)) Guarded([] { ProgramStarter()(); });
}

void EndProcess(int rc) {
  qm::CloseBrowserEngine();
  qm::AwaitBrowserStorageClosed(std::chrono::seconds(3));
  ReleaseDataFolder();
  qm::RemovePrivateTempFolder();
  // The new run finds the data folder free and the engine's files closed:
  // it claims the one and opens the other at once.
  StartRequestedRestart();
  std::fflush(nullptr);
  ::_exit(rc);
}

void RequestRestart() {
  g_restartRequested = true;
  if (Form1)
    Form1->EndProgram();
  else
    qm::ExitEventLoops();
}

bool RestartRequested() { return g_restartRequested; }

void SetProgramStarter(const std::function<void()>& starter) {
  ProgramStarter() = starter ? starter : std::function<void()>(StartOwnProgram);
  g_restartRequested = false;
}
