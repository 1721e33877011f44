/*
 * Reads and writes a recorded login form in its fixed byte layout, field by field in the same
 * order both ways. Every field goes through an Archive whose transfer moves exactly the asked
 * number of bytes or throws, so a short read or a failed write surfaces as one runtime_error that
 * the two public functions turn into false. The writer stages everything in an atomic file that
 * replaces the target only when Commit runs after the last field; the reader measures the file
 * once at open and checks every length against the bytes still left.
 */
#include "sync/authorization_data.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

using HookAuthorizeInternal::FormSubmitInfo;
using HookAuthorizeInternal::InputInfo;

namespace {

class Archive {
 public:
  virtual ~Archive() = default;
  // Moves exactly `count` bytes or throws.
  virtual void transfer(void* buffer, size_t count) = 0;
};

// Writes into a temporary file that replaces the target only on Commit.
class ArchiveWriter : public Archive {
 public:
  // Mode 0600 gives the owner-only access the header promises; a failed open throws before any
  // field is written.
  explicit ArchiveWriter(const std::string& path) : file_(path, 0600) {
    if (!file_.Open()) throw std::runtime_error("");
  }
  void transfer(void* buffer, size_t count) override {
    if (count == 0) return;
    if (!file_.Write(std::string_view(static_cast<const char*>(buffer), count))) throw std::runtime_error("");
  }
  void Commit() {
    if (!file_.Commit()) throw std::runtime_error("");
  }

 private:
  qm::AtomicFileWriter file_;
};

class ArchiveReader : public Archive {
 public:
  // Only a regular file of bounded size is read: opening a named pipe would
  // wait for a writer for ever.
  explicit ArchiveReader(const std::string& path) {
    int error = 0;
    uint64_t size = 0;
    file_ = qm::OpenRegularFileStream(path, error, &size);
    if (!file_) throw std::runtime_error("");
    if (size > kMaxAuthorizationDataBytes) {
      std::fclose(file_);
      throw std::runtime_error("");
    }
    // left_ is the size measured at open minus the bytes read since, and it bounds every later
    // count.
    left_ = static_cast<size_t>(size);
  }
  ~ArchiveReader() override { std::fclose(file_); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  void transfer(void* buffer, size_t count) override {
    if (count == 0) return;
    // Checking left_ first also refuses bytes the file gained after it was measured.
    if (count > left_ || std::fread(buffer, 1, count, file_) != count) throw std::runtime_error("");
    left_ -= count;
  }
  size_t Left() const { return left_; }

 private:
  std::FILE* file_ = nullptr;
  size_t left_ = 0;
};

void WriteInt32(Archive& out, int32_t value) {
  // Little-endian on any host, through the unsigned value: -1 becomes FF FF FF FF and 258 becomes
  // 02 01 00 00.
  const auto u = static_cast<uint32_t>(value);
  unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                            static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  out.transfer(bytes, 4);
}

int32_t ReadInt32(Archive& in) {
  unsigned char bytes[4];
  in.transfer(bytes, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

void WriteString(Archive& out, const std::string& s) {
  // A longer string has no int32 count, so it throws instead of wrapping to a negative length.
  if (s.size() > INT32_MAX) throw std::runtime_error("");
  WriteInt32(out, static_cast<int32_t>(s.size()));
  out.transfer(const_cast<char*>(s.data()), s.size());
}

// A count beyond the bytes left fails before anything of that size is made.
std::string ReadString(ArchiveReader& in) {
  const int32_t count = ReadInt32(in);
  if (count < 0 || static_cast<size_t>(count) > in.Left()) throw std::runtime_error("");
  std::string s(static_cast<size_t>(count), '\0');
  in.transfer(s.data(), s.size());
  return s;
}

void WriteByte(Archive& out, uint8_t b) { out.transfer(&b, 1); }

uint8_t ReadByte(Archive& in) {
  uint8_t b = 0;
  in.transfer(&b, 1);
  return b;
}

}  // namespace

bool WriteAuthorizationData(const std::string& path, const FormSubmitInfo& info) {
  try {
    ArchiveWriter out(path);
    WriteString(out, info.PageURL);
    WriteString(out, info.Form.FormName);
    // Returning before Commit leaves the target as it was.
    if (info.Form.Inputs.size() > INT32_MAX) return false;
    WriteInt32(out, static_cast<int32_t>(info.Form.Inputs.size()));
    for (const InputInfo& input : info.Form.Inputs) {
      WriteString(out, input.Name);
      WriteString(out, input.Value);
      WriteByte(out, input.ChangedByUser);
    }
    WriteByte(out, info.Form.Flag);
    WriteInt32(out, info.FormIndex);
    // Commit comes after the last field, so a throw anywhere above never replaces the file.
    out.Commit();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool ReadAuthorizationData(const std::string& path, FormSubmitInfo& info) {
  try {
    ArchiveReader in(path);
    info.PageURL = ReadString(in);
    info.Form.FormName = ReadString(in);
    // Cleared first so that entries already in a reused info do not mix with this file's.
    info.Form.Inputs.clear();
    const int32_t count = ReadInt32(in);
    // Each entry takes at least nine bytes, so a count the file cannot hold
    // fails here rather than after a long loop.
    if (count < 0 || static_cast<size_t>(count) > in.Left() / 9) return false;
    // For instance, with 90 bytes left the check above allows at most 10 entries.
    for (int32_t i = 0; i < count; ++i) {
      InputInfo input;
      input.Name = ReadString(in);
      input.Value = ReadString(in);
      input.ChangedByUser = ReadByte(in);
      info.Form.Inputs.push_back(std::move(input));
    }
    info.Form.Flag = ReadByte(in);
    info.FormIndex = ReadInt32(in);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}
