#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace qm {

namespace {
std::mutex g_tempMutex;
std::string g_tempFolder;  // with trailing "/"
bool g_cleanupRegistered = false;

void CleanupAtExit() { RemovePrivateTempFolder(); }
}  // namespace

std::string UserDataLocation() {
  const QString loc = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (loc.isEmpty() || !QDir::isAbsolutePath(loc))
    throw std::runtime_error("The per-user data folder cannot be determined.");
  std::string s = loc.toStdString();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string DataFolderPath() { return UserDataLocation() + "/Brindlecot Software/Quillmere/"; }

std::string ResourcesFolderPath() { return DataFolderPath() + "Resources/"; }

std::string DesktopLocation() {
  std::string s = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string ConfigFolderPath() {
  std::string s = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
  if (s.empty()) throw std::runtime_error("The per-user configuration folder cannot be determined.");
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s + "/Brindlecot Software/";
}

std::string PrivateTempFolderPath() {
  std::lock_guard<std::mutex> lock(g_tempMutex);
  if (!g_tempFolder.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(g_tempFolder, ec)) return g_tempFolder;
    g_tempFolder.clear();
  }
  std::string tmpl = QDir::tempPath().toStdString();
  while (tmpl.size() > 1 && tmpl.back() == '/') tmpl.pop_back();
  tmpl += "/quillmere.XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};  // mkdtemp makes the folder 0700
  g_tempFolder = tmpl + "/";
  if (!g_cleanupRegistered) {
    g_cleanupRegistered = true;
    std::atexit(CleanupAtExit);
  }
  return g_tempFolder;
}

void RemovePrivateTempFolder() {
  std::lock_guard<std::mutex> lock(g_tempMutex);
  if (g_tempFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_tempFolder, ec);
  g_tempFolder.clear();
}

}  // namespace qm
