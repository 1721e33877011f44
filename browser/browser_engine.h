#pragma once
// The engine's environment: its one profile, the bridge that hands its
// cookies to the downloads, its proxy and the time limits of its waits.
// Main thread only unless said otherwise.
#include <QNetworkCookie>
#include <chrono>
#include <string>

#include "store/proxy_settings.h"

class QWebEngineProfile;
class QWidget;

namespace qm {

// True when browser objects can be made: a QApplication exists and the
// engine was not switched off. Any thread.
bool BrowserEngineAvailable();
void SetBrowserEngineDisabledForTesting(bool disabled);

// The profile every browser of the program uses, made on first use with its
// storage in "<data>/Brindlecot Software/Quillmere/Browser/" (0700); null
// without an engine. It goes after the last page, at the application's end.
QWebEngineProfile* BrowserProfile();

// Readies a window for the browsers it makes later, before it is first shown:
// a browser draws through the graphics card, and its first one inside a
// shown window would have the window's native window made anew (which a
// window manager places again, moving the window). Starts no engine.
void PrepareWindowForBrowsers(QWidget* window);

// Ends every job, then the pages, then the profile; the program calls it
// before the QApplication goes. No browser object can be made after it.
void CloseBrowserEngine();

// After CloseBrowserEngine: serves the engine's events until it has closed
// every file of its storage (its cookie database last commits then), at most
// `limit`. A process that exits without the engine's own shutdown calls it
// first, or the engine's latest cookies are lost.
void AwaitBrowserStorageClosed(std::chrono::milliseconds limit);

// Pages on the profile count themselves, so that it outlives them.
void BrowserPageMade();
void BrowserPageGone();
// How many pages live now.
int BrowserPageCount();

// Puts the engine behind the user's proxy, or back on its own settings when
// the proxy is off; called before every job.
void ApplyEngineProxy(const TProxyServerInfo& proxy);
// The proxy settings last applied (for the proxy's login).
TProxyServerInfo EngineProxy();

// The cookie as a line of a Netscape cookie file; a removal is the same line
// expired. "" for a cookie such a line cannot carry.
std::string CookieToNetscapeLine(const QNetworkCookie& cookie, bool removal);

// When the engine last reported a cookie added (the epoch before any).
std::chrono::steady_clock::time_point LastEngineCookieChange();

// Whether the cookies of a page that came at completedAt have settled: none
// came for the quiet time, or the settle time has passed (limits below).
bool EngineCookiesSettled(std::chrono::steady_clock::time_point completedAt);

// Bounds of the engine's waits; a wait that runs out is a failure.
struct TBrowserLimits {
  std::chrono::milliseconds Load{60000};
  std::chrono::milliseconds Script{10000};
  // A page that reports nothing at all this long after its load began is
  // taken as stuck and the load is begun again on a fresh page.
  std::chrono::milliseconds Stall{4000};
  // A login's cookies have settled this long after the last new one...
  std::chrono::milliseconds CookieQuiet{200};
  // ...or this long after the page came.
  std::chrono::milliseconds CookieSettle{3000};
};
const TBrowserLimits& BrowserLimits();
void SetBrowserLimitsForTesting(const TBrowserLimits& limits);

}  // namespace qm
