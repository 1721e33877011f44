#pragma once
// The program's start-up and shutdown: the application object, the forms made
// from one table in creation order, the event loop, the display of escaping
// exceptions, and the restart that a language change asks for.
#include <QApplication>
#include <functional>
#include <string>
#include <vector>

// Named and titled "Quillmere". An exception that escapes an event handler is
// shown (its text for a std::exception, an empty text otherwise) and the
// program goes on.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The application's error box with the text and one OK button.
void ShowApplicationException(const QString& text);

// One form of the start-up table: create makes the single instance and sets
// its global variable (set when the constructor has returned, so code inside
// the constructor uses this); clear resets the variable once the form is gone.
struct StartUpForm {
  std::string name;
  std::function<QObject*()> create;
  std::function<void()> clear;
};

template <class Form>
StartUpForm MakeStartUpForm(const std::string& name, Form*& global) {
  return {name, [&global]() -> QObject* { return global = new Form(); }, [&global] { global = nullptr; }};
}

// Makes the forms in table order, shows the first window made (the main
// form) and serves events until it closes; then destroys the forms, last made
// first, so each saves what it keeps (a failed write of what they keep is
// reported on stderr). An exception escaping any step is shown. Returns 0.
// A restart asked for is left to EndProcess.
int RunProgram(const std::vector<StartUpForm>& forms);

// The process's end once RunProgram has returned, with everything the
// program keeps saved: the browser engine is closed (its profile let go, so
// its storage is written), the data folder's claim and the private temporary
// folder are given up, the program is started anew when a restart was asked
// for, and the process exits at once. The engine's own
// shutdown of its threads is not waited for: it takes seconds on a loaded
// machine, and Qt 6.8's engine now and then crashes in it.
[[noreturn]] void EndProcess(int rc);

// Ends the event loop through the normal shutdown; the program starts anew
// at the process's end.
void RequestRestart();
bool RestartRequested();

// Starts the program anew when a restart was asked for, and forgets the
// request; EndProcess does, once this run has let go of the data folder.
void StartRequestedRestart();

// What starts the program anew (by default its own file, detached); tests put
// their own here. Setting it also forgets an earlier restart request.
void SetProgramStarter(const std::function<void()>& starter);
