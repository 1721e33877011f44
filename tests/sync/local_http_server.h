#pragma once
// An HTTP server for tests on 127.0.0.1 at a free port, serving while the
// object lives. Routes are added to server() before Start().
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {

class LocalHttpServer {
 public:
  LocalHttpServer() = default;
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& server() { return server_; }
  bool Start();
  int port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listened on a moment ago.
int FreeLocalPort();

// A socket listening on 127.0.0.1 that never answers: it only tells whether
// any client connected to it.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  bool AnyoneConnected();

 private:
  int fd_ = -1;
  int port_ = -1;
};

// A server on 127.0.0.1 that accepts every connection and holds it open
// without a word until it goes: a request to it waits for an answer that
// never comes. It counts the connections it took.
class MuteServer {
 public:
  MuteServer();
  ~MuteServer();
  MuteServer(const MuteServer&) = delete;
  MuteServer& operator=(const MuteServer&) = delete;
  int port() const { return port_; }
  std::string Url(const std::string& path) const;
  int Connections() const { return connections_; }

 private:
  int fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> held_;  // the accepting thread's own
  std::thread thread_;
};

// A port on 127.0.0.1 held by a socket that never listens: every connection
// to it is refused while the object lives, and no other server can take it.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

}  // namespace qmtest
