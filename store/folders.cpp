/*
 * Maps the program's folder requests onto std::filesystem, POSIX calls and the qm platform
 * helpers. Existence checks never follow links. Temporary names are either reserved atomically by
 * mkdir or only computed. Folder moves, copies and deletes all pass through RunShellFileOperation,
 * which applies one platform operation per source path and ignores the flags.
 */
#include "store/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/ascii.h"
#include "platform/folder_ops.h"
#include "platform/paths.h"
#include "platform/product_version.h"

namespace fs = std::filesystem;

namespace {

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool EntryExists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link still counts; on an error the status
  // is "not found" and the result is false.
  return fs::exists(fs::symlink_status(path, ec));
}

bool IsFolderEntry(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Any folder number other than the two known ones gives "".
std::string SpecialFolderPath(const void* /*owner*/, int folder) {
  switch (folder) {
    case kSpecialFolderAppData:
      return qm::UserDataLocation();
    case kSpecialFolderDesktop:
      return qm::DesktopLocation();
    default:
      return {};
  }
}

std::string TempDirectoryPath() { return qm::PrivateTempFolderPath(); }

std::string MakeTempSubfolder(const std::string& prefix) {
  const std::string temp = TempDirectoryPath();
  if (temp.empty()) return {};
  // Up to 999999 names are tried, from prefix1 upward.
  for (int n = 1; n < 1000000; ++n) {
    const std::string folder = temp + prefix + std::to_string(n);
    // Made and checked for existence in one step, so no name is taken twice.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder + "/";
    // Any failure other than the name being taken ends the search with "".
    if (errno != EEXIST) return {};
  }
  return {};
}

std::string MakeUniqueFileName(const std::string& folder, const std::string& base,
                               const std::string& extension) {
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  const std::string ext = extension.empty() ? ".tmp" : extension;
  std::string candidate = dir + base + ext;
  // With base "x" and extension "" the names tried are x.tmp, then x2.tmp, x3.tmp and so on.
  for (unsigned long n = 2; EntryExists(candidate); ++n) candidate = dir + base + std::to_string(n) + ext;
  return candidate;
}

std::string FileVersionInfoValue(const std::string& fileName, const std::string& key) {
  // The key is matched ignoring ASCII letter case.
  if (!qm::AsciiEqualI(key, "ProductVersion")) return {};
  // An empty file name means the program's own file.
  if (!fileName.empty() && !qm::IsOwnExecutable(fileName)) return {};
  return qm::ProductVersion();
}

bool RunShellFileOperation(const std::vector<std::string>& sources, const std::vector<std::string>& targets,
                           int operation, int /*flags*/) {
  if (sources.empty()) return false;
  if (operation == kFileOperationDelete) {
    bool ok = true;
    // The call comes before "&& ok", so every source is still tried after a failure.
    for (const std::string& s : sources) ok = qm::DeletePath(s) && ok;
    return ok;
  }
  if (operation != kFileOperationMove && operation != kFileOperationCopy) return false;
  // Each source needs exactly one target.
  if (targets.size() != sources.size()) return false;
  bool ok = true;
  for (size_t i = 0; i < sources.size(); ++i) {
    ok = (operation == kFileOperationMove ? qm::MovePath(sources[i], targets[i])
                                          : qm::CopyPath(sources[i], targets[i])) &&
         ok;
  }
  return ok;
}

bool SilentShellFileOperation(const std::string& source, const std::string& target, int operation) {
  std::vector<std::string> targets;
  // A delete takes no target, which keeps the target list empty.
  if (operation != kFileOperationDelete) targets.push_back(target);
  return RunShellFileOperation({source}, targets, operation,
                               kFileOperationSilent | kFileOperationNoConfirmation);
}

bool DeleteDirectoryTree(const std::string& folder) {
  // Trailing slashes are stripped first, so "/a/b/" is checked and deleted as "/a/b".
  const std::string path = WithoutTrailingSlash(folder);
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return false;
  return RunShellFileOperation({path}, {}, kFileOperationDelete, kFileOperationNoConfirmation);
}

bool MoveOrCopyDirectory(const std::string& source, const std::string& target, int operation) {
  if (operation != kFileOperationMove && operation != kFileOperationCopy) return false;
  const std::string src = WithoutTrailingSlash(source);
  const std::string dst = WithoutTrailingSlash(target);
  // A dangling link at the target also counts as existing, and nothing is moved or copied then.
  if (EntryExists(dst)) return false;
  return SilentShellFileOperation(src, dst, operation);
}

bool MoveDirectory(const std::string& source, const std::string& target) {
  return MoveOrCopyDirectory(source, target, kFileOperationMove);
}

bool CopyDirectory(const std::string& source, const std::string& target) {
  return MoveOrCopyDirectory(source, target, kFileOperationCopy);
}
