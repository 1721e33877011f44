#include "ui/settings_failure.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/main_thread.h"
#include "ui/download_failure_text.h"
#include "ui/lang_unit.h"
#include "ui/message_dialogs.h"

namespace {

// The failures shown in this run, by their lock or place and cause.
std::vector<qm::SettingsWriteFailure> g_told;

// Notes the failure as shown; false when it was shown before.
bool NoteTold(const qm::SettingsWriteFailure& failure) {
  const bool told = std::any_of(g_told.begin(), g_told.end(), [&failure](const qm::SettingsWriteFailure& f) {
    return f.lock == failure.lock && f.path == failure.path && f.error == failure.error;
  });
  if (!told) g_told.push_back(failure);
  return !told;
}

void ShowOnce(const qm::SettingsWriteFailure& failure, const QString& text) {
  if (!NoteTold(failure) || qm::ProgramEndDecided()) return;
  ShowWarningMessage(text);
}

// The texts' words for the cause, the system's own in brackets.
QString CauseText(const TLangForm& texts, const qm::SettingsWriteFailure& failure) {
  const QLineEdit* kind = texts.Edit200;
  switch (failure.error) {
    case EACCES:
    case EPERM:
      kind = texts.Edit192;
      break;
    case EROFS:
      kind = texts.Edit193;
      break;
    case ENOSPC:
      kind = texts.Edit194;
      break;
    case EDQUOT:
      kind = texts.Edit195;
      break;
    case ENOTDIR:
      kind = texts.Edit196;
      break;
    case ENOENT:
      kind = texts.Edit197;
      break;
    case EISDIR:
      kind = texts.Edit198;
      break;
    case EINVAL:
      kind = texts.Edit199;
      break;
    default:
      break;
  }
  return CauseWithDetail(kind, failure.cause);
}

}  // namespace

QString SettingsWriteFailureText(const TLangForm& texts, const qm::SettingsWriteFailure& failure) {
  const QString path = QString::fromStdString(failure.path);
  // A lock that cannot be taken is told like a file that is no file: the
  // text says what stands there.
  if (failure.lock) return texts.Edit163->text() + "\n\n" + path;
  return texts.Edit164->text() + "\n\n" + path + "\n" + texts.Edit156->text() + CauseText(texts, failure);
}

void ShowSettingsProblems() {
  g_told.clear();
  if (const std::string settingsFile = qm::SettingsFileProblem(); !settingsFile.empty()) {
    // Said once the message texts exist. A write refused for it then says
    // the same again: a folder or something else that stands at its place.
    QMetaObject::invokeMethod(
        qApp,
        [settingsFile] {
          if (!LangForm) return;
          NoteTold({false, settingsFile, {}, EISDIR});
          NoteTold({false, settingsFile, {}, EINVAL});
          if (!qm::ProgramEndDecided())
            ShowWarningMessage(LangForm->Edit153->text() + "\n\n" + QString::fromStdString(settingsFile));
        },
        Qt::QueuedConnection);
  }
  qm::SetSettingsWriteFailureHandler([](const qm::SettingsWriteFailure& failure) {
    QMetaObject::invokeMethod(
        qApp,
        [failure] {
          if (LangForm) ShowOnce(failure, SettingsWriteFailureText(*LangForm, failure));
        },
        Qt::QueuedConnection);
  });
}

void ShowSettingsWriteFailure(const qm::SettingsWriteFailure& failure, QWidget* parent) {
  NoteTold(failure);
  if (LangForm && !qm::ProgramEndDecided())
    ShowWarningMessage(SettingsWriteFailureText(*LangForm, failure), parent);
}

void StopShowingSettingsProblems() { qm::SetSettingsWriteFailureHandler(nullptr); }

void ReportSettingsWriteFailureOnStderr() {
  const std::optional<qm::SettingsWriteFailure> failure = qm::LastSettingsWriteFailure();
  if (!failure) return;
  // The forms are gone; a new one speaks the loaded language all the same.
  const TLangForm texts;
  std::fprintf(stderr, "%s\n", SettingsWriteFailureText(texts, *failure).toLocal8Bit().constData());
  std::fflush(stderr);
}
