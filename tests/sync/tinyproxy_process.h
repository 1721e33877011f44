#pragma once
// A real tinyproxy on 127.0.0.1 at a free port, asking for basic proxy login,
// stopped when the object goes.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qmtest {

class TinyproxyProcess {
 public:
  static constexpr const char* kProgram = "/usr/bin/tinyproxy";
  static bool Available();

  TinyproxyProcess() = default;
  ~TinyproxyProcess();
  TinyproxyProcess(const TinyproxyProcess&) = delete;
  TinyproxyProcess& operator=(const TinyproxyProcess&) = delete;

  // Each pair is one accepted user name and password. With an upstream
  // port, every request goes on to the proxy at 127.0.0.1 there. On
  // failure `why` says what went wrong.
  bool Start(const std::vector<std::pair<std::string, std::string>>& logins, std::string* why,
             int upstreamPort = -1);
  // The same on the given port, once: false when it cannot listen there.
  bool StartAt(int port, const std::vector<std::pair<std::string, std::string>>& logins, std::string* why,
               int upstreamPort = -1);
  int port() const { return port_; }
  // What tinyproxy logged so far.
  std::string Log() const;

 private:
  bool StartOnce(int port, const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& logins, std::string* why,
                 int upstreamPort);
  void Stop();

  std::string log_;
  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace qmtest
