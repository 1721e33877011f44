/*
 * Turns a download failure into text from LangForm's line edits. Each kind of failure has a fixed
 * text, followed by the status number and reason phrase, by the size limit in megabytes, or by the
 * transfer's detail in brackets. CauseLiesWithAddressOrServer chooses which advice leads the
 * access error, and WithCause joins a message, a cause label and the cause on a second line. Each
 * text function returns an empty string while LangForm is null.
 */
#include "ui/download_failure_text.h"

#include "ui/lang_unit.h"

QString CauseWithDetail(const QLineEdit* kind, const std::string& detail) {
  QString text = kind->text();
  // Example: a kind text "X" with detail "reset" gives "X (reset)"; an empty detail adds no
  // brackets.
  if (!detail.empty()) text += QStringLiteral(" (") + QString::fromStdString(detail) + ')';
  return text;
}

QString DownloadCauseText(const qm::TDownloadCause& cause) {
  if (!LangForm) return QString();
  using qm::TDownloadFailure;
  switch (cause.Failure) {
    case TDownloadFailure::ErrorStatus: {
      // The number follows Edit157's text directly. With status 404 and a reason phrase "Not
      // Found", the text ends in "404 Not Found"; an empty phrase leaves the number alone.
      QString text = LangForm->Edit157->text() + QString::number(cause.Status);
      const std::string reason = qm::HttpReasonPhrase(cause.Status);
      if (!reason.empty()) text += ' ' + QString::fromStdString(reason);
      return text;
    }
    case TDownloadFailure::Refused:
      return LangForm->Edit158->text();
    case TDownloadFailure::HostNotFound:
      return LangForm->Edit159->text();
    case TDownloadFailure::TimedOut:
      return LangForm->Edit160->text();
    case TDownloadFailure::Secure:
      return LangForm->Edit161->text();
    case TDownloadFailure::TooLarge:
      // Shifting by 20 divides the byte limit by 1,048,576, dropping any remainder, so the limit
      // reads in whole megabytes.
      return LangForm->Edit162->text() + QString::number(qm::kMaxDownloadBytes >> 20) + QStringLiteral(" MB");
    case TDownloadFailure::NoConnection:
      return CauseWithDetail(LangForm->Edit180, cause.Detail);
    case TDownloadFailure::BrokenAnswer:
      return CauseWithDetail(LangForm->Edit181, cause.Detail);
    case TDownloadFailure::Proxy:
      return CauseWithDetail(LangForm->Edit182, cause.Detail);
    case TDownloadFailure::BadAddress:
      return CauseWithDetail(LangForm->Edit183, cause.Detail);
    case TDownloadFailure::Redirects:
      return CauseWithDetail(LangForm->Edit201, cause.Detail);
    case TDownloadFailure::BadRedirect:
      return CauseWithDetail(LangForm->Edit222, cause.Detail);
    case TDownloadFailure::Other:
      return CauseWithDetail(LangForm->Edit184, cause.Detail);
    case TDownloadFailure::None:
      break;
  }
  // None, and any value outside the cases, gives an empty string, which WithCause takes as no
  // known cause.
  return QString();
}

bool CauseLiesWithAddressOrServer(const qm::TDownloadCause& cause) {
  using qm::TDownloadFailure;
  switch (cause.Failure) {
    case TDownloadFailure::ErrorStatus:
    case TDownloadFailure::TooLarge:
    case TDownloadFailure::BadAddress:
    case TDownloadFailure::Redirects:
    case TDownloadFailure::BadRedirect:
      return true;
    default:
      return false;
  }
}

namespace {

// The message's own text, then "Cause: " and the cause on a line of its own.
QString WithCause(const QLineEdit* message, const qm::TDownloadCause& cause) {
  QString text = message->text();
  const QString why = DownloadCauseText(cause);
  // A non-empty cause can only come from a non-null LangForm, so dereferencing it here holds.
  if (!why.isEmpty()) text += '\n' + LangForm->Edit156->text() + why;
  return text;
}

}  // namespace

QString ResourceAccessErrorText(const qm::TDownloadCause& cause) {
  if (!LangForm) return QString();
  // Address or server causes get Edit221's advice; connection-side causes get Edit56's.
  return WithCause(CauseLiesWithAddressOrServer(cause) ? LangForm->Edit221 : LangForm->Edit56, cause);
}

QString PageNotDownloadedText(const qm::TDownloadCause& cause) {
  return LangForm ? WithCause(LangForm->Edit188, cause) : QString();
}
