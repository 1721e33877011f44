#include "ui/settings_failure.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/main_thread.h"
#include "ui/download_failure_text.h"
#include "ui/lang_unit.h"
#include "ui/message_dialogs.h"

namespace {

bool g_told = false;

void ShowOnce(const QString& text) {
  if (std::exchange(g_told, true) || qm::ProgramEndDecided()) return;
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
  g_told = false;
  if (const std::string settingsFile = qm::SettingsFileProblem(); !settingsFile.empty()) {
    // Said once the message texts exist.
    QMetaObject::invokeMethod(
        qApp,
        [settingsFile] {
          if (LangForm) ShowOnce(LangForm->Edit153->text() + "\n\n" + QString::fromStdString(settingsFile));
        },
        Qt::QueuedConnection);
  }
  qm::SetSettingsWriteFailureHandler([](const qm::SettingsWriteFailure& failure) {
    QMetaObject::invokeMethod(
        qApp,
        [failure] {
          if (LangForm) ShowOnce(SettingsWriteFailureText(*LangForm, failure));
        },
        Qt::QueuedConnection);
  });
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
