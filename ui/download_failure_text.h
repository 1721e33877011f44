#pragma once
// Why a download failed, in the words of the loaded language: what the
// messages that report a failed download add after their own text.
#include <QString>

#include "sync/get_document_from_url.h"

// "the server answered with the HTTP status 404 Not Found"; empty where no
// cause is known.
QString DownloadCauseText(const qm::TDownloadCause& cause);
