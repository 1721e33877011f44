#include "platform/paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/folder_removal.h"
#include "platform/main_thread.h"
#include "platform/thread.h"

namespace qm {

namespace {
std::mutex g_tempMutex;
std::string g_tempFolder;  // with trailing "/"
bool g_cleanupRegistered = false;
int g_tempLock = -1;  // held while this run owns its temporary folder

constexpr const char* kTempPrefix = "quillmere.";
// Held by the run that owns the folder; a folder whose lock anyone can take
// belongs to a run that ended without removing it.
constexpr const char* kTempLockFile = ".owner-lock";
// A stale folder renamed aside: being removed, or left so by a run that
// ended meanwhile; any run's sweep removes it.
constexpr const char* kStalePrefix = "quillmere-stale.";

std::function<void(const std::string&)> g_lockHook;
std::function<void(const std::string&)> g_staleRemovalHook;

void CleanupAtExit() { RemovePrivateTempFolder(); }

// A descriptor of the folder's lock file, locked, or -1 when the lock is
// held or the file cannot be opened.
int TakeFolderLock(const std::string& folder, bool create) {
  const std::string path = folder + "/" + kTempLockFile;
  // A new lock file is locked under another name and only then given its
  // own: a sweep that sees it finds it held, never a moment free.
  const std::string opened = create ? path + ".new" : path;
  const int fd =
      ::open(opened.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0), 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (create && ::rename(opened.c_str(), path.c_str()) != 0)) {
    if (create) ::unlink(opened.c_str());
    ::close(fd);
    return -1;
  }
  if (create && g_lockHook) g_lockHook(folder);
  return fd;
}

std::string TempRoot() {
  std::string root = QDir::tempPath().toStdString();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// prefix followed by the six letters and digits mkdtemp gives.
bool IsMadeName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool IsTempFolderName(const std::string& name) { return IsMadeName(name, kTempPrefix); }

// Deletes stale folders already renamed aside. The program's end stops it
// between entries; the next start's sweep removes the rest.
class TStaleFolderRemover : public TThread {
 public:
  explicit TStaleFolderRemover(std::vector<std::string> folders) : Folders_(std::move(folders)) {}

  void RemoveAll() {
    for (const std::string& folder : Folders_) {
      if (g_staleRemovalHook) g_staleRemovalHook(folder);
      if (!RemoveTreeUnlessStopped(folder, [this] { return Terminated(); })) return;
    }
  }

 protected:
  void Execute() override { RemoveAll(); }

 private:
  std::vector<std::string> Folders_;
};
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
  if (g_tempLock >= 0) ::close(g_tempLock);
  g_tempLock = -1;
  std::string tmpl = TempRoot() + "/" + kTempPrefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};  // mkdtemp makes the folder 0700
  g_tempLock = TakeFolderLock(tmpl, true);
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
  if (g_tempLock >= 0) ::close(g_tempLock);
  g_tempLock = -1;
}

void SetTempFolderLockHookForTesting(std::function<void(const std::string&)> hook) {
  g_lockHook = std::move(hook);
}

void SetStaleFolderRemovalHookForTesting(std::function<void(const std::string&)> hook) {
  g_staleRemovalHook = std::move(hook);
}

int RemoveStalePrivateTempFolders() {
  const std::string root = TempRoot();
  int removed = 0;
  std::vector<std::string> aside;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string folder = root + "/" + name;
    struct stat st;
    const bool stale = IsMadeName(name, kStalePrefix);
    if ((!stale && !IsTempFolderName(name)) || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid())
      continue;
    if (stale) {
      aside.push_back(folder);
      continue;
    }
    // A folder without the lock file is left: an older version's, or one
    // whose run is just making it.
    const int fd = TakeFolderLock(folder, false);
    if (fd < 0) continue;
    // Renamed aside at once, held meanwhile: a killed export's work folder
    // of many thousands of files must not hold the start while it is
    // deleted. The rename replaces the empty folder made for the name.
    std::string target = root + "/" + kStalePrefix + "XXXXXX";
    if (::mkdtemp(target.data()) && ::rename(folder.c_str(), target.c_str()) == 0) {
      aside.push_back(target);
      ++removed;
    } else {
      ::rmdir(target.c_str());
    }
    ::close(fd);
  }
  if (aside.empty()) return removed;
  if (ShutdownBegun()) {
    // The program closes its threads already: nobody waits for a window.
    TStaleFolderRemover(std::move(aside)).RemoveAll();
    return removed;
  }
  auto* remover = new TStaleFolderRemover(std::move(aside));
  remover->SetFreeOnTerminate(true);
  remover->Resume();
  return removed;
}

}  // namespace qm
