#pragma once
// Why a download failed, in the words of the loaded language: what the
// messages that report a failed download add after their own text.
#include <QString>

#include "sync/get_document_from_url.h"

class QLineEdit;

// The program's words for the kind of failure, then the system's or the
// transfer's own (English) words in brackets where there are any.
QString CauseWithDetail(const QLineEdit* kind, const std::string& detail);

// "the server answered with the HTTP status 404 Not Found"; empty where no
// cause is known. Every known cause reads in the loaded language, a cause
// the program has no words of its own for among them ("the download
// failed"); the transfer's own English words follow in brackets.
QString DownloadCauseText(const qm::TDownloadCause& cause);

// Whether the address or the server is to blame (an error status, a page too
// large, an address no download follows, the server's redirects) rather than
// the way to the server (the connection, a firewall, a proxy).
bool CauseLiesWithAddressOrServer(const qm::TDownloadCause& cause);

// The access error's text: the advice that fits the cause, then the cause on
// a line of its own where it is known.
QString ResourceAccessErrorText(const qm::TDownloadCause& cause);

// A wizard page whose page did not come: that it did not, how to go back to
// the address, and why on a line of its own where it is known.
QString PageNotDownloadedText(const qm::TDownloadCause& cause);
