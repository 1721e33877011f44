/*
 * Plugs the browser download and the login replay into the sync layer's hooks.
 */
#include "browser/browser_layer.h"

#include "browser/document_download.h"
#include "browser/login_replay.h"
#include "sync/alternative_download.h"
#include "sync/login_replay.h"

void InstallBrowserLayer() {
  qm::SetAlternativeDownload(&qm::DownloadThroughBrowser);
  qm::SetLoginReplay(&AuthorizeResourceAndTell);
}
