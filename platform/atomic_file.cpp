#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qm {

namespace {
std::atomic<bool> g_failRename{false};

// Read once, before any thread runs: umask() is read only by setting it, and
// a moment of umask 0 would let another thread's new files and folders open
// to everybody.
const mode_t g_umask = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

}  // namespace

void SetAtomicRenameFailureForTesting(bool fail) { g_failRename = fail; }

AtomicFileWriter::AtomicFileWriter(std::string targetPath, mode_t mode)
    : target_(std::move(targetPath)), mode_(mode) {}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open() {
  Discard();
  failed_ = false;
  std::string tmpl = target_ + ".tmp.XXXXXX";
  fd_ = mkstemp(tmpl.data());
  if (fd_ < 0) {
    failed_ = true;
    error_ = std::strerror(errno);
    return false;
  }
  tmp_ = tmpl;
  // mkstemp makes 0600; keep the permissions a plain file creation would get.
  fchmod(fd_, mode_ & ~g_umask);
  return true;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      error_ = std::strerror(errno);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0 || failed_) {
    Discard();
    return false;
  }
  bool ok = ::fsync(fd_) == 0;
  if (!ok) error_ = std::strerror(errno);
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error_ = std::strerror(errno);
  }
  fd_ = -1;
  if (ok && g_failRename) {
    ok = false;
    error_ = "rename refused";
  }
  if (ok && std::rename(tmp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    error_ = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
    return false;
  }
  tmp_.clear();
  return true;
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tmp_.empty()) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* errorText,
                         mode_t mode) {
  AtomicFileWriter w(path, mode);
  const bool ok = w.Open() && w.Write(bytes) && w.Commit();
  if (!ok && errorText) *errorText = w.ErrorText();
  return ok;
}

}  // namespace qm
