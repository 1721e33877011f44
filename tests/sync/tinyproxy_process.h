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

  // Each pair is one accepted user name and password. On failure `why` says
  // what went wrong.
  bool Start(const std::vector<std::pair<std::string, std::string>>& logins, std::string* why);
  int port() const { return port_; }

 private:
  bool StartOnce(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& logins,
                 std::string* why);
  void Stop();

  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace qmtest
