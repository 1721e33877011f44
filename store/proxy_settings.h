#pragma once
// The proxy settings handed to every download.
#include <string>

struct TProxyServerInfo {
  bool UseProxy = false;
  std::string ProxyAddress;
  std::string ProxyPort;  // as the user typed it
  bool ProxyAuthRequired = false;
  std::string ProxyUsername;
  std::string ProxyPasswrd;  // in clear, held in memory only
};

// Reads the six proxy values of "Settings"; the password through the
// protected-setting reader.
TProxyServerInfo ReadProxySettings();
