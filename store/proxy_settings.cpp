/*
 * Fills the proxy settings from stored values, each defaulting to empty or false; only the
 * password goes through the protected reader.
 */
#include "store/proxy_settings.h"

#include "store/settings.h"

TProxyServerInfo ReadProxySettings() {
  TProxyServerInfo info;
  info.UseProxy = ReadBoolSetting("UseProxy", false);
  info.ProxyAddress = ReadStringSetting("ProxyAddress", "");
  info.ProxyPort = ReadStringSetting("ProxyPort", "");
  info.ProxyAuthRequired = ReadBoolSetting("ProxyAuthRequired", false);
  info.ProxyUsername = ReadStringSetting("ProxyUsername", "");
  info.ProxyPasswrd = ReadProtectedStringSetting("ProxyPasswrd", "");
  return info;
}
