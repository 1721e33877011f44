#include "platform/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/system_error_text.h"

namespace qm {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Serialises key creation between threads; link() below settles races with
// other processes.
std::mutex g_keyMutex;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool ReadAll(int fd, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The file must hold exactly the key, nothing more.
  unsigned char extra;
  return ::read(fd, &extra, 1) == 0;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// As the private key of a secure shell: a link, a file of another user or
// one that others may read is not this user's secret, and is refused.
bool LoadKey(const std::string& path, Key& key, std::string* reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *reason = path + ": " + SystemErrorText(errno);
    return false;
  }
  struct stat info;
  const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                  (info.st_mode & 077) == 0 && ReadAll(fd, key.data(), key.size());
  ::close(fd);
  if (!ok) *reason = path + ": not a key file of this user alone";
  return ok;
}

// Writes a fresh key to a private temporary file and links it into place, so
// the key file appears whole or not at all and an existing key is never
// replaced (data protected under it would be lost).
bool CreateKey(const std::string& path, std::string* reason) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());  // mode 0600
  if (fd < 0) {
    *reason = path + ": " + SystemErrorText(errno);
    return false;
  }
  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, fresh.key.data(), fresh.key.size()) &&
            ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  if (!ok) *reason = path + ": " + SystemErrorText(errno);
  ::unlink(tmp.c_str());
  return ok;
}

bool GetKey(bool create, Key& key, std::string* reason) {
  if (sodium_init() < 0) {
    *reason = "libsodium cannot be initialised";
    return false;
  }
  std::string path;
  try {
    path = DataProtectionKeyPath();
  } catch (const std::exception& e) {
    *reason = e.what();
    return false;
  }
  std::lock_guard<std::mutex> lock(g_keyMutex);
  if (LoadKey(path, key, reason)) return true;
  if (!create) return false;
  std::error_code ec;
  // Damaged or refused: never replaced.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  return CreateKey(path, reason) && LoadKey(path, key, reason);
}

}  // namespace

std::string DataProtectionKeyPath() { return ConfigFolderPath() + "data-protection.key"; }

std::optional<std::string> Protect(const std::string& bytes) {
  std::string reason;
  return Protect(bytes, &reason);
}

std::optional<std::string> Protect(const std::string& bytes, std::string* reason) {
  KeyHolder k;
  if (!GetKey(true, k.key, reason)) return std::nullopt;
  std::string blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + bytes.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  if (crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out,
                            k.key.data()) != 0) {
    *reason = "the data could not be encrypted";
    return std::nullopt;
  }
  return blob;
}

std::optional<std::string> Unprotect(const std::string& blob) {
  constexpr size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (blob.size() < kOverhead) return std::nullopt;
  KeyHolder k;
  std::string reason;
  if (!GetKey(false, k.key, &reason)) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  std::string plain(blob.size() - kOverhead, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 in + crypto_secretbox_NONCEBYTES, blob.size() - crypto_secretbox_NONCEBYTES,
                                 in, k.key.data()) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace qm
