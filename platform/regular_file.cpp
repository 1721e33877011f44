#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

namespace {

int OpenRegular(const std::string& path, int& error, struct stat& info) {
  error = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::fstat(fd, &info) != 0)
    error = errno;
  else if (S_ISDIR(info.st_mode))
    error = EISDIR;
  else if (!S_ISREG(info.st_mode))
    error = EINVAL;
  if (error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int OpenRegularFile(const std::string& path, int& error, uint64_t* size) {
  struct stat info;
  const int fd = OpenRegular(path, error, info);
  if (fd >= 0 && size) *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

std::FILE* OpenRegularFileStream(const std::string& path, int& error, uint64_t* size) {
  const int fd = OpenRegularFile(path, error, size);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    error = errno;
    ::close(fd);
  }
  return file;
}

bool ReadRegularFile(const std::string& path, std::string& bytes, int& error, struct stat* info) {
  struct stat opened;
  const int fd = OpenRegular(path, error, opened);
  if (fd < 0) return false;
  if (info) *info = opened;
  const auto size = static_cast<uint64_t>(opened.st_size);
  // Room for one byte more than the file had: a read that comes short of
  // filling it, once the whole size is in, is the end of the file, and a
  // small file is read without a second call to find its end.
  constexpr size_t kBlock = 65536;
  bytes.resize(static_cast<size_t>(size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(got + kBlock);  // grew since it was looked at
    const size_t want = bytes.size() - got;
    const ssize_t n = ::read(fd, bytes.data() + got, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      ::close(fd);
      bytes.clear();
      return false;
    }
    got += static_cast<size_t>(n);
    if (n == 0 || (static_cast<size_t>(n) < want && got >= size)) break;
  }
  bytes.resize(got);
  ::close(fd);
  return true;
}

}  // namespace qm
