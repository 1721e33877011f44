#pragma once
// The web server the download tests fetch from, on 127.0.0.1:
//   /page          the sample page          /empty       200 with no body
//   /missing       404 with a body          /broken      500 with a body
//   /cut           a body cut off after 10 of its 1000 announced bytes
//   /hop1, /hop2   redirects ending at /page (relative, then absolute)
//   /loop          a redirect to itself
//   /redirect?to=U a redirect to U
//   /stall-head    no answer at all         /stall-body  1 byte, then silence
//   /bytes?n=N     N bytes in chunks, length not announced
//   /sized?n=N     N bytes, length announced
//   /trickle       one byte every 100 ms for 10 s
//   /echo-target   the request target as the server received it
//   /agent         the request's User-Agent header
// The stalled answers hold until the server goes.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "local_http_server.h"

namespace qmtest {

// Every byte value, NULs and both kinds of line end: what must arrive unchanged.
const std::string& SamplePage();

class OriginServer {
 public:
  OriginServer();
  ~OriginServer();
  bool Start() { return http_.Start(); }
  std::string Url(const std::string& path) const { return http_.Url(path); }
  // How many requests the stalled answers hold now.
  int StallsHeld();

 private:
  void WaitForRelease();
  // Waits that long, or less when the server goes; true when it goes.
  bool ReleasedWithin(std::chrono::milliseconds wait);

  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  int held_ = 0;
  LocalHttpServer http_;  // last: it stops before the state its handlers use goes
};

// Plain downloads follow the environment's proxy variables; the tests must
// reach nothing but 127.0.0.1 whatever the machine's environment says.
void KeepPlainDownloadsLocal();

}  // namespace qmtest
