#pragma once
// The program run as main runs it, in a child process of the same test
// binary: the parent hands its configuration and data folders, and the
// case's own lines, down through one environment variable.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qmtest {

// In the parent: starts the test `test` of this binary as the child; a
// detached one outlives the parent, as a program started anew does.
inline void StartProgramChild(QProcess& child, const char* variable, const std::string& test,
                              const std::vector<std::string>& lines, bool detached = false) {
  std::string setting = std::string(std::getenv("XDG_CONFIG_HOME")) + "\n" + std::getenv("XDG_DATA_HOME");
  for (const std::string& line : lines) setting += "\n" + line;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(variable, QString::fromStdString(setting));
  child.setProcessEnvironment(environment);
  child.setProgram(QCoreApplication::applicationFilePath());
  child.setArguments({QString::fromStdString("--gtest_filter=" + test)});
  if (detached)
    child.startDetached();
  else
    child.start();
}

// In the parent: waits for the started child's end, generously for a loaded
// machine (the program that never ends is the fault); a child still running
// then is killed. True when it ended by itself.
inline bool AwaitProgramChildEnd(QProcess& child) {
  if (child.waitForFinished(180000)) return true;
  child.kill();
  child.waitForFinished();
  return false;
}

// In the child: takes the parent's folders and gives the case's lines;
// nothing when this process is no such child.
inline std::optional<QStringList> ProgramChildLines(const char* variable) {
  const char* setting = std::getenv(variable);
  if (!setting) return std::nullopt;
  QStringList lines = QString::fromLocal8Bit(setting).split('\n');
  if (lines.size() < 2) return QStringList();
  setenv("XDG_CONFIG_HOME", lines[0].toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", lines[1].toLocal8Bit().constData(), 1);
  lines.erase(lines.begin(), lines.begin() + 2);
  return lines;
}

}  // namespace qmtest
