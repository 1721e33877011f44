#pragma once
// Why a download failed, in the words of the loaded language: what the
// messages that report a failed download add after their own text.
#include <QString>

#include "sync/get_document_from_url.h"

// "the server answered with the HTTP status 404 Not Found"; empty where no
// cause is known. Every known cause reads in the loaded language, a cause
// the program has no words of its own for among them ("the download
// failed"); the transfer's own English words follow in brackets.
QString DownloadCauseText(const qm::TDownloadCause& cause);
