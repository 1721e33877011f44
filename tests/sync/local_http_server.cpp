#include "local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qmtest {

LocalHttpServer::~LocalHttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

bool LocalHttpServer::Start() {
  // A port of zero or less means binding failed; the thread is then never started, so the
  // destructor has nothing to join.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() before the loop runs would be lost and the loop never end.
  for (int i = 0; i < 5000 && !server_.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // False when the loop has not started within about five seconds.
  return server_.is_running();
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

namespace {

// Binds `fd` to 127.0.0.1 at a port the system picks; the port, or -1.
int BindToFreePort(int fd) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname reads the chosen port back into `addr`.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return -1;
  return ntohs(addr.sin_port);
}

}  // namespace

int FreeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int port = BindToFreePort(fd);
  ::close(fd);
  return port;
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Bound but never listening, so connections to it are refused.
  if (fd_ >= 0) port_ = BindToFreePort(fd_);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

MuteServer::MuteServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd_ >= 0) port_ = BindToFreePort(fd_);
  if (port_ <= 0 || ::listen(fd_, 8) != 0) {
    port_ = -1;
    return;
  }
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      // The 10 ms timeout makes the loop see `stop_` within about 10 ms; with the nonblocking
      // socket, a failed accept returns instead of blocking.
      if (::poll(&ready, 1, 10) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      // Never read or written; every held client is closed only when the loop ends.
      held_.push_back(client);
      ++connections_;
    }
    for (const int client : held_) ::close(client);
  });
}

MuteServer::~MuteServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string MuteServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd_ >= 0) port_ = BindToFreePort(fd_);
  if (port_ > 0 && ::listen(fd_, 8) != 0) port_ = -1;
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

bool SilentListener::AnyoneConnected() {
  // The socket is nonblocking, so accept returns -1 at once when no client is waiting; each call
  // takes at most one connection.
  const int client = ::accept(fd_, nullptr, nullptr);
  if (client < 0) return false;
  ::close(client);
  return true;
}

}  // namespace qmtest
