/*
 * Starts a real tinyproxy child on a loopback port from a config file written into a temporary
 * folder, and stops it again. Start tries up to five free ports in one folder, while StartAt tries
 * one given port; both go through StartOnce, which sets port_, log_ and pid_. A start counts as
 * done only when this proxy's own log says it accepts connections and the port answers a connect.
 * Stop sends TERM, then KILL after a grace period; the destructor calls it, and pid_ of -1 marks
 * that no child runs.
 */
#include "tinyproxy_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/test_support.h"
#include "local_http_server.h"

extern char** environ;

namespace qmtest {

namespace {

bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool TinyproxyProcess::Available() { return ::access(kProgram, X_OK) == 0; }

TinyproxyProcess::~TinyproxyProcess() { Stop(); }

// Empty when no start has set a log path yet, or when reading the file throws, for instance before
// tinyproxy has created it.
std::string TinyproxyProcess::Log() const {
  try {
    return log_.empty() ? std::string() : ReadFileBytes(log_);
  } catch (const std::exception&) {
    return {};
  }
}

void TinyproxyProcess::Stop() {
  // With no child running, a second Stop, or the destructor after a failed start, does nothing.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // tinyproxy can miss a TERM that comes just before it blocks in its main
  // loop and then runs on: it is killed once it has had its time to end.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // WNOHANG returns 0 while the child still runs, so this polls every 10 ms for up to 5 s; the
  // blocking wait after KILL reaps the child.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

bool TinyproxyProcess::Start(const std::vector<std::pair<std::string, std::string>>& logins, std::string* why,
                             int upstreamPort) {
  // All attempts share this folder, so each one rewrites the config and the log path.
  const std::string folder = MakeTempDir("tinyproxy");
  // The free port may be taken between the look and tinyproxy's bind.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (StartOnce(FreeLocalPort(), folder, logins, why, upstreamPort)) return true;
  return false;
}

bool TinyproxyProcess::StartAt(int port, const std::vector<std::pair<std::string, std::string>>& logins,
                               std::string* why, int upstreamPort) {
  return StartOnce(port, MakeTempDir("tinyproxy"), logins, why, upstreamPort);
}

bool TinyproxyProcess::StartOnce(int port, const std::string& folder,
                                 const std::vector<std::pair<std::string, std::string>>& logins,
                                 std::string* why, int upstreamPort) {
  port_ = port;
  const std::string log = folder + "/tinyproxy.log";
  log_ = log;
  std::error_code ec;
  // Without this, the "Accepting connections" check could read a line a failed attempt left
  // behind.
  std::filesystem::remove(log, ec);  // an earlier attempt's
  std::string config = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\n"
                       "LogFile \"" +
                       log + "\"\n";
  // Each pair becomes one BasicAuth line; with an empty list, no such line is written.
  for (const auto& [user, password] : logins) config += "BasicAuth " + user + " " + password + "\n";
  if (upstreamPort > 0) config += "Upstream http 127.0.0.1:" + std::to_string(upstreamPort) + "\n";
  const std::string configPath = folder + "/tinyproxy.conf";
  WriteFileBytes(configPath, config);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = folder + "/output.txt";
  // Standard error is duplicated from this appended file, so both outputs reach the text quoted
  // when tinyproxy exits.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // -d keeps tinyproxy in the foreground, so pid_ is the proxy itself and waitpid sees its exit.
  const char* argv[] = {kProgram, "-d", "-c", configPath.c_str(), nullptr};
  const int rc = posix_spawn(&pid_, kProgram, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    *why = "cannot start " + std::string(kProgram);
    return false;
  }
  // Up to 100 checks 50 ms apart, about five seconds in all.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *why = "tinyproxy exited: " + ReadFileBytes(output);
      return false;
    }
    // A proxy of a test beside may hold the port that this one failed to
    // bind: only this one's own log says that it listens.
    if (Log().find("Accepting connections") != std::string::npos && Listening(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The child that never listened is ended here, so the next attempt of Start begins with no proxy
  // running.
  Stop();
  *why = "tinyproxy did not listen on port " + std::to_string(port_);
  return false;
}

}  // namespace qmtest
