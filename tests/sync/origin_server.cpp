/*
 * Builds the local web server the download tests fetch from, registering one handler per path on
 * the wrapped httplib server. Stalling handlers block on released_cv_ under mutex_. The destructor
 * sets released_ and wakes them all, so held requests end before http_, destroyed first as the
 * last member, stops the server. StallsHeld reads how many requests are blocked at that moment.
 * KeepPlainDownloadsLocal clears the proxy variables from the process environment.
 */
#include "origin_server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace qmtest {

// Built once, on first use: a line with each kind of line end, every byte value from 0 to 255
// once, and 5000 filler bytes. Any altered or missing byte therefore shows.
const std::string& SamplePage() {
  static const std::string page = [] {
    std::string p = "<html><body>\r\n<a href=\"t?1\">One</a>\n";
    for (int i = 0; i < 256; ++i) p += static_cast<char>(i);
    p += std::string(5000, 'x') + "\r\n</body></html>";
    return p;
  }();
  return page;
}

namespace {

// One 64 KiB buffer that the size-driven handlers write from, at most a block per call.
const std::string& Block() {
  static const std::string block(64 * 1024, 'b');
  return block;
}

}  // namespace

OriginServer::OriginServer() {
  httplib::Server& s = http_.server();
  // A client on a loaded machine may read nothing for seconds; its server
  // must not cut the body it is sending.
  s.set_write_timeout(60, 0);
  s.Get("/page",
        [](const httplib::Request&, httplib::Response& res) { res.set_content(SamplePage(), "text/html"); });
  s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html>Not Found</html>", "text/html");
  });
  s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html>Internal Server Error</html>", "text/html");
  });
  s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      return false;  // drops the connection
    });
  });
  s.Get("/hop1", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop2", 301); });
  s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  // Captures this to build an absolute address for the second hop.
  s.Get("/hop2",
        [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(Url("/page"), 302); });
  s.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"));
  });
  s.Get("/stall-head", [this](const httplib::Request&, httplib::Response& res) {
    // Blocks before any header is written, until release or 60 seconds.
    WaitForRelease();
    res.set_content("late", "text/html");
  });
  s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
    const size_t total = std::stoull(req.get_param_value("n"));
    res.set_chunked_content_provider(
        "application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
          if (offset >= total) {
            sink.done();
            return true;
          }
          // Each call writes at most one block, and offset grows by what was written. For n=100000
          // that is 65536 bytes, then 34464, then done.
          return sink.write(Block().data(), std::min(Block().size(), total - offset));
        });
  });
  s.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content_provider(std::stoull(req.get_param_value("n")), "application/octet-stream",
                             [](size_t, size_t length, httplib::DataSink& sink) {
                               // length is what remains of the announced size, capped at one
                               // block.
                               return sink.write(Block().data(), std::min(Block().size(), length));
                             });
  });
  s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/html", [this](size_t offset, httplib::DataSink& sink) {
      if (offset >= 100) {
        sink.done();
        return true;
      }
      // One byte per call, then up to 100 ms of waiting, so 100 bytes take about 10 seconds.
      // Release ends the body early because the provider then returns false.
      return sink.write("x", 1) && !ReleasedWithin(std::chrono::milliseconds(100));
    });
  });
  s.Get("/echo-target", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.target, "text/plain");
  });
  s.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("User-Agent"), "text/plain");
  });
  s.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/html", [this](size_t offset, httplib::DataSink& sink) {
      // The first call sends one byte; the next blocks until release and then drops the
      // connection.
      if (offset == 0) return sink.write("p", 1);
      WaitForRelease();
      return false;
    });
  });
}

OriginServer::~OriginServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so a waiter cannot miss it between checking the flag and starting to
    // wait.
    released_ = true;
  }
  released_cv_.notify_all();
}

bool OriginServer::ReleasedWithin(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for with a predicate returns the predicate's value: true means released, false means the
  // time ran out.
  return released_cv_.wait_for(lock, wait, [this] { return released_; });
}

void OriginServer::WaitForRelease() {
  std::unique_lock<std::mutex> lock(mutex_);
  // held_ counts the requests inside the wait, for StallsHeld.
  ++held_;
  released_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
  --held_;
}

int OriginServer::StallsHeld() {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

void KeepPlainDownloadsLocal() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  // A no_proxy of * tells clients that honour it to skip any proxy for every host.
  setenv("no_proxy", "*", 1);
}

}  // namespace qmtest
