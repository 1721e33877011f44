#include "browser/browser_layer.h"

#include "browser/document_download.h"
#include "sync/alternative_download.h"

void InstallBrowserLayer() { qm::SetAlternativeDownload(&GetDocumentThroughBrowser); }
