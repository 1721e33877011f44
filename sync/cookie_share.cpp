/*
 * Keeps one libcurl share object, made on first use, that holds the cookies for every easy handle
 * passed to UseSharedCookies. SetSharedCookie and SharedCookieLines reach the jar through a
 * JarHandle, a short-lived easy handle attached to the share and cleaned up at scope end. The lock
 * callbacks serialize access with one mutex per kind of shared data.
 */
#include "sync/cookie_share.h"

#include <mutex>

#include "sync/get_document_from_url.h"

namespace {

std::mutex g_locks[CURL_LOCK_DATA_LAST];

// The access kind is ignored: shared and single access both take the mutex exclusively.
void Lock(CURL*, curl_lock_data data, curl_lock_access, void*) { g_locks[data].lock(); }
void Unlock(CURL*, curl_lock_data data, void*) { g_locks[data].unlock(); }

// Made once and kept for the whole process: handles in other threads may use
// it until the very end.
CURLSH* Share() {
  // The static local is initialized once, even with concurrent callers; a failure is kept as null,
  // so later calls do not retry.
  static CURLSH* const share = [] {
    if (!InitDocumentDownloads()) return static_cast<CURLSH*>(nullptr);
    CURLSH* made = curl_share_init();
    if (!made) return made;
    if (curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &Lock) != CURLSHE_OK ||
        curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &Unlock) != CURLSHE_OK ||
        curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
      curl_share_cleanup(made);
      return static_cast<CURLSH*>(nullptr);
    }
    return made;
  }();
  return share;
}

class JarHandle {
 public:
  JarHandle() : curl_(curl_easy_init()) {
    // A handle that cannot join the share is dropped, so get() returns null and the callers give
    // false or an empty list.
    if (curl_ && !qm::UseSharedCookies(curl_)) {
      curl_easy_cleanup(curl_);
      curl_ = nullptr;
    }
  }
  ~JarHandle() {
    if (curl_) curl_easy_cleanup(curl_);
  }
  JarHandle(const JarHandle&) = delete;
  JarHandle& operator=(const JarHandle&) = delete;
  CURL* get() const { return curl_; }

 private:
  CURL* curl_;
};

}  // namespace

namespace qm {

bool UseSharedCookies(CURL* curl) {
  CURLSH* share = Share();
  return share && curl_easy_setopt(curl, CURLOPT_SHARE, share) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "") == CURLE_OK;
}

bool SetSharedCookie(const std::string& netscapeLine) {
  // A line break would let one cookie smuggle in another.
  if (netscapeLine.find_first_of("\r\n") != std::string::npos) return false;
  JarHandle jar;
  // Through a handle attached to the share, CURLOPT_COOKIELIST changes the shared jar itself.
  return jar.get() && curl_easy_setopt(jar.get(), CURLOPT_COOKIELIST, netscapeLine.c_str()) == CURLE_OK;
}

std::vector<std::string> SharedCookieLines() {
  std::vector<std::string> lines;
  JarHandle jar;
  curl_slist* list = nullptr;
  // On any failure the list stays empty.
  if (!jar.get() || curl_easy_getinfo(jar.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK) return lines;
  for (curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
  // The list belongs to the caller and is freed once its lines are copied.
  curl_slist_free_all(list);
  return lines;
}

}  // namespace qm
