#include "ui/download_failure_text.h"

#include "ui/lang_unit.h"

QString DownloadCauseText(const qm::TDownloadCause& cause) {
  if (!LangForm) return QString();
  using qm::TDownloadFailure;
  switch (cause.Failure) {
    case TDownloadFailure::ErrorStatus: {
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
      return LangForm->Edit162->text() + QString::number(qm::kMaxDownloadBytes >> 20) + QStringLiteral(" MB");
    case TDownloadFailure::Other:
      return QString::fromStdString(cause.Detail);
    case TDownloadFailure::None:
      break;
  }
  return QString();
}
