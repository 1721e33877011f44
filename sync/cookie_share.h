#pragma once
// One cookie jar for every download of the process, shared with the browser
// engine: a login the engine made holds for the downloads that follow, and a
// cookie a server sets on a redirect goes with the redirected request.
#include <curl/curl.h>

#include <string>
#include <vector>

namespace qm {

// Puts the shared jar on a download handle, cookie engine on, no cookie file.
bool UseSharedCookies(CURL* curl);

// Adds or replaces one cookie given as a line of a Netscape cookie file; a
// line whose expiry lies in the past removes the cookie.
bool SetSharedCookie(const std::string& netscapeLine);

// The jar's cookies as Netscape lines.
std::vector<std::string> SharedCookieLines();

}  // namespace qm
