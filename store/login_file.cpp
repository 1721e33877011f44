/*
 * Narrows the modes of a resource's login file and of its folder to the owner. lstat checks that
 * each is a real file or folder before any chmod.
 */
#include "store/login_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qm {

namespace {

// Only what lstat calls a real folder or file is changed: chmod would follow a link.
bool Narrow(const std::string& path, bool folder, mode_t mode) {
  struct stat st = {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  // When the group and others already have no access, nothing is changed and the check passes.
  if ((st.st_mode & 077) == 0) return true;
  return ::chmod(path.c_str(), mode) == 0;
}

}  // namespace

bool KeepLoginPrivate(const std::string& resourceFolder) {
  std::string folder = resourceFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st = {};
  // A folder without a regular login file needs nothing and counts as success.
  if (::lstat((folder + "/" + kLoginFileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  // The file is narrowed first, and the folder is always tried as well, whichever result the file
  // gives.
  const bool file = Narrow(folder + "/" + kLoginFileName, false, 0600);
  return Narrow(folder, true, 0700) && file;
}

void KeepLoginsPrivate(const std::string& folder) {
  std::error_code ec;
  // An error ends the walk silently, links to folders are skipped, and the result of each folder
  // is dropped.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == fs::file_type::directory) KeepLoginPrivate(it->path().string());
}

}  // namespace qm
