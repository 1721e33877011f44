#include "platform/paths.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cerrno>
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

// Whether an account other than this user and root is in the group: named
// among its members, or having it as its own. A group that cannot be looked
// up counts.
bool GroupHoldsAnotherAccount(gid_t gid) {
  const uid_t self = ::getuid();
  const auto another = [self](uid_t uid) { return uid != self && uid != 0; };
  std::vector<char> buffer(16384);
  struct group entry = {};
  struct group* found = nullptr;
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found) return true;
  for (char** member = found->gr_mem; *member; ++member) {
    std::vector<char> memberBuffer(16384);
    struct passwd account = {};
    struct passwd* known = nullptr;
    while (::getpwnam_r(*member, &account, memberBuffer.data(), memberBuffer.size(), &known) == ERANGE)
      memberBuffer.resize(memberBuffer.size() * 2);
    if (!known || another(known->pw_uid)) return true;
  }
  bool held = false;
  ::setpwent();
  while (const struct passwd* account = ::getpwent()) {
    if (account->pw_gid == gid && another(account->pw_uid)) {
      held = true;
      break;
    }
  }
  ::endpwent();
  return held;
}

// Another account could change what the folder holds, or put something
// else at a name in it.
bool OpenToOtherAccounts(const struct stat& st) {
  if (st.st_uid != ::getuid() && st.st_uid != 0) return true;
  if ((st.st_mode & S_ISVTX) != 0) return false;
  return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && GroupHoldsAnotherAccount(st.st_gid));
}

// Puts the names of the path on the stack, its first on top.
void PushNames(const std::string& path, std::vector<std::string>& names) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
    parts.push_back(path.substr(start, slash - start));
  parts.push_back(path.substr(start));
  for (auto part = parts.rbegin(); part != parts.rend(); ++part)
    if (!part->empty() && *part != ".") names.push_back(*part);
}

// The data folder claimed: its path with a trailing "/", its identity, and
// whether it was found elsewhere.
struct TClaimedDataFolder {
  std::mutex Lock;
  std::string Folder;
  int Descriptor = -1;
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Lost = false;
  std::function<void(const std::string&)> LostHandler;
};

TClaimedDataFolder& ClaimedDataFolder() {
  static TClaimedDataFolder claimed;
  return claimed;
}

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

std::string FolderOpenToOtherAccounts(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return {};
  // As the system follows the path: at is a folder reached, links resolved.
  constexpr int kMostLinks = 40;
  std::vector<std::string> names;
  PushNames(folder, names);
  std::string at = "/";
  struct stat st = {};
  if (::lstat("/", &st) == 0 && OpenToOtherAccounts(st)) return at;
  for (int links = 0; !names.empty();) {
    const std::string name = std::move(names.back());
    names.pop_back();
    if (name == "..") {
      at = at.substr(0, std::max<size_t>(at.rfind('/'), 1));
      continue;
    }
    std::string path = at == "/" ? at + name : at + "/" + name;
    // Not there yet (the program makes it), or no way on: the start says why.
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != ::getuid() && st.st_uid != 0) return path;
      std::string target(PATH_MAX, '\0');
      const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
      if (length <= 0 || ++links > kMostLinks) return {};
      target.resize(static_cast<size_t>(length));
      if (target[0] == '/') at = "/";
      PushNames(target, names);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return {};
    if (OpenToOtherAccounts(st)) return path;
    at = std::move(path);
  }
  return {};
}

void KeepClaimedDataFolder(const std::string& folder, int descriptor) {
  ForgetClaimedDataFolder();
  struct stat st = {};
  // An open of its own: the claim's lock on the folder goes with the claim's.
  const int kept = ::openat(descriptor, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (kept < 0 || ::fstat(kept, &st) != 0) {
    if (kept >= 0) ::close(kept);
    return;
  }
  TClaimedDataFolder& claimed = ClaimedDataFolder();
  const std::lock_guard<std::mutex> hold(claimed.Lock);
  claimed.Folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  claimed.Descriptor = kept;
  claimed.Device = st.st_dev;
  claimed.Inode = st.st_ino;
  claimed.Lost = false;
}

void ForgetClaimedDataFolder() {
  TClaimedDataFolder& claimed = ClaimedDataFolder();
  const std::lock_guard<std::mutex> hold(claimed.Lock);
  if (claimed.Descriptor >= 0) ::close(claimed.Descriptor);
  claimed.Descriptor = -1;
  claimed.Folder.clear();
  claimed.Lost = false;
}

std::string PinnedDataFolderPath() {
  std::string pinned;
  {
    TClaimedDataFolder& claimed = ClaimedDataFolder();
    const std::lock_guard<std::mutex> hold(claimed.Lock);
    if (claimed.Descriptor < 0) return DataFolderPath();
    pinned = "/proc/self/fd/" + std::to_string(claimed.Descriptor) + "/";
    struct stat st = {};
    if (::stat(pinned.c_str(), &st) == 0 && st.st_dev == claimed.Device && st.st_ino == claimed.Inode)
      return pinned;
  }
  return DataFolderPath();
}

bool ClaimedDataFolderHolds(const std::string& path) {
  TClaimedDataFolder& claimed = ClaimedDataFolder();
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  {
    const std::lock_guard<std::mutex> hold(claimed.Lock);
    const std::string& f = claimed.Folder;
    if (f.empty() || path.compare(0, f.size() - 1, f, 0, f.size() - 1) != 0 ||
        (path.size() >= f.size() && path[f.size() - 1] != '/'))
      return true;
    if (claimed.Lost) return false;
    folder = f;
    device = claimed.Device;
    inode = claimed.Inode;
  }
  struct stat st = {};
  if (::stat(folder.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) return true;
  std::function<void(const std::string&)> handler;
  {
    const std::lock_guard<std::mutex> hold(claimed.Lock);
    // Forgotten or claimed anew meanwhile: this finding is of another claim.
    if (claimed.Folder != folder) return true;
    if (!std::exchange(claimed.Lost, true)) handler = claimed.LostHandler;
  }
  if (handler) handler(folder);
  return false;
}

bool ClaimedDataFolderLost() {
  TClaimedDataFolder& claimed = ClaimedDataFolder();
  const std::lock_guard<std::mutex> hold(claimed.Lock);
  return claimed.Lost;
}

void SetDataFolderLostHandler(std::function<void(const std::string& folder)> handler) {
  TClaimedDataFolder& claimed = ClaimedDataFolder();
  const std::lock_guard<std::mutex> hold(claimed.Lock);
  claimed.LostHandler = std::move(handler);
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
