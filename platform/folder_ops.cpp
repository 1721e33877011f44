/*
 * Moves, copies and deletes paths with std::filesystem, limited to the program's own folders.
 * Moving, copying and deleting each first turn the given string into an absolute normalised path,
 * resolve its parent through weakly_canonical while keeping the last component, and check it
 * against ClaimedDataFolderHolds and the folder roots from paths.h before changing anything. A
 * move tries a rename first; on a cross-device error, real or forced by the test flag, it copies
 * the tree and then removes the source. Several failures are recorded with their error code
 * through NoteWriteErrorOnThisThread.
 */
#include "platform/folder_ops.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace qm {

namespace {

// Read by every MovePath; atomic so a test may set it while other threads move.
std::atomic<bool> g_crossDeviceRename{false};

// Absolute, normalised, without a trailing separator; empty when unusable.
fs::path Normalised(const std::string& path) {
  if (path.empty()) return {};
  fs::path p = fs::path(path).lexically_normal();
  if (!p.is_absolute()) return {};
  // A trailing separator leaves an empty filename: "/a/b/../c/" normalises to "/a/c/", and
  // parent_path gives "/a/c"; "/" alone has no relative path and stays "/".
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// The last component is kept as it is, so a link is handled as the link.
fs::path Resolved(const fs::path& p) {
  std::error_code ec;
  // Only the parent is canonicalised, so a link as the last component stays the link, and renaming
  // or deleting acts on the link rather than on what it points to.
  const fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return {};
  return parent / p.filename();
}

// Compares component by component: with root "/data", "/data/x" is inside, while "/data", "/data/"
// (only an empty trailing component) and "/database" are not.
bool IsStrictlyInside(const fs::path& p, const fs::path& root) {
  auto it = p.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++it)
    if (it == p.end() || *it != *r) return false;
  for (; it != p.end(); ++it)
    if (!it->empty()) return true;
  return false;
}

// An empty string from the getter, an exception or a canonicalisation error all give an empty
// path, which callers read as no root.
fs::path RootPath(std::string (*folder)()) {
  try {
    const std::string f = folder();
    if (f.empty()) return {};
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::path(f), ec);
    if (ec) return {};
    if (!r.has_filename() && r.has_relative_path()) r = r.parent_path();
    return r;
  } catch (const std::exception&) {
    return {};
  }
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status, so a dangling link still counts as existing; an error counts as absent.
  return fs::exists(fs::symlink_status(p, ec));
}

bool TargetUsable(const fs::path& src, const fs::path& dst) {
  if (src.empty() || dst.empty()) return false;
  if (!ClaimedDataFolderHolds(src.string()) || !ClaimedDataFolderHolds(dst.string())) {
    NoteWriteErrorOnThisThread(ESTALE);
    return false;
  }
  if (!Exists(src) || Exists(dst)) return false;
  const fs::path rs = Resolved(src), rd = Resolved(dst);
  // A target equal to the source or inside it is refused, since copying a folder into itself would
  // never end.
  if (rs.empty() || rd.empty() || rs == rd || IsStrictlyInside(rd, rs)) return false;
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  if (ec) NoteWriteErrorOnThisThread(ec.value());
  return !ec;
}

bool CopyTree(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  // Links are copied as links, not as their targets; on any error the partial target is removed so
  // no half copy stays.
  fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    NoteWriteErrorOnThisThread(ec.value());
    std::error_code ignored;
    fs::remove_all(dst, ignored);
    return false;
  }
  return true;
}

}  // namespace

void SetCrossDeviceRenameForTesting(bool on) { g_crossDeviceRename = on; }

bool MovePath(const std::string& source, const std::string& target) {
  const fs::path src = Normalised(source), dst = Normalised(target);
  if (!TargetUsable(src, dst)) return false;
  std::error_code ec;
  if (g_crossDeviceRename)
    ec = std::make_error_code(std::errc::cross_device_link);
  else
    fs::rename(src, dst, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) {
    NoteWriteErrorOnThisThread(ec.value());
    return false;
  }
  if (!CopyTree(src, dst)) return false;
  // The copy is complete; a source that cannot be removed is reported, but
  // the target stays, as it may be the only whole copy now.
  fs::remove_all(src, ec);
  return !ec;
}

bool CopyPath(const std::string& source, const std::string& target) {
  const fs::path src = Normalised(source), dst = Normalised(target);
  if (!TargetUsable(src, dst)) return false;
  return CopyTree(src, dst);
}

bool IsDeletablePath(const std::string& path) {
  const fs::path p = Normalised(path);
  if (p.empty() || !p.has_filename() || p.filename() == "." || p.filename() == "..") return false;
  if (!ClaimedDataFolderHolds(p.string())) return false;
  const fs::path full = Resolved(p);
  if (full.empty()) return false;
  // The resources folder lies inside the data folder but is never deleted
  // as a whole (an empty resource ID would name it).
  if (full == RootPath(&ResourcesFolderPath)) return false;
  // Only these two roots allow deletion; the resources folder lies inside the data folder, so its
  // contents pass here while the folder itself was refused above.
  for (const fs::path& root : {RootPath(&DataFolderPath), RootPath(&PrivateTempFolderPath)})
    if (!root.empty() && IsStrictlyInside(full, root)) return true;
  return false;
}

bool DeletePath(const std::string& path) {
  if (!IsDeletablePath(path)) return false;
  // Recomputes the same resolved path that IsDeletablePath checked.
  const fs::path full = Resolved(Normalised(path));
  if (!Exists(full)) return false;
  std::error_code ec;
  fs::remove_all(full, ec);
  return !ec;
}

}  // namespace qm
