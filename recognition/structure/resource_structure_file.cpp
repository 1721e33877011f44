#include "recognition/structure/resource_structure_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "recognition/structure/structure_limits.h"

namespace {

// Moves one block of bytes in or out; a block that cannot be moved whole
// throws std::runtime_error, which the two operations turn into false.
class Archive {
 public:
  virtual ~Archive() = default;
  virtual void Transfer(void* bytes, size_t count) = 0;
};

// Collects the bytes and puts them in place only on a checked Close, so a
// failed write never damages the file already there.
class ArchiveWriter : public Archive {
 public:
  explicit ArchiveWriter(const std::string& path) : file_(path) {
    if (!file_.Open()) throw std::runtime_error("");
  }
  void Transfer(void* bytes, size_t count) override {
    if (count == 0) return;
    buffer_.append(static_cast<const char*>(bytes), count);
  }
  void Close() {
    if (!file_.Write(buffer_) || !file_.Commit()) throw std::runtime_error("");
  }

 private:
  qm::AtomicFileWriter file_;  // discards its temporary file unless committed
  std::string buffer_;
};

class ArchiveReader : public Archive {
 public:
  explicit ArchiveReader(const std::string& path) {
    int error = 0;
    file_ = qm::OpenRegularFileStream(path, error, &remaining_);
    if (!file_) throw std::runtime_error("");
  }
  ~ArchiveReader() override { std::fclose(file_); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  void Transfer(void* bytes, size_t count) override {
    if (count == 0) return;
    if (count > remaining_) throw std::runtime_error("");
    if (std::fread(bytes, 1, count, file_) != count) throw std::runtime_error("");
    remaining_ -= count;
  }
  // Lengths read from the file are checked against this before they size a
  // buffer, so a damaged length fails as a short read instead of allocating.
  uint64_t Remaining() const { return remaining_; }

  TStructureBudget Budget;

 private:
  std::FILE* file_ = nullptr;
  uint64_t remaining_ = 0;
};

// Integers are little-endian whatever the host.
void WriteU32(Archive& ar, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  ar.Transfer(b, sizeof b);
}
void WriteI32(Archive& ar, int32_t v) { WriteU32(ar, static_cast<uint32_t>(v)); }
void WriteU8(Archive& ar, uint8_t v) { ar.Transfer(&v, 1); }
void WriteCount(Archive& ar, size_t n) {
  if (n > UINT32_MAX) throw std::runtime_error("");
  WriteU32(ar, static_cast<uint32_t>(n));
}
// What a reader would refuse is not written.
void WriteString(Archive& ar, const std::string& s) {
  if (s.size() > TStructureBudget::kMaxOneTextBytes) throw std::runtime_error("");
  WriteCount(ar, s.size());
  ar.Transfer(const_cast<char*>(s.data()), s.size());
}

uint32_t ReadU32(Archive& ar) {
  unsigned char b[4];
  ar.Transfer(b, sizeof b);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
int32_t ReadI32(Archive& ar) { return static_cast<int32_t>(ReadU32(ar)); }
uint8_t ReadU8(Archive& ar) {
  uint8_t v;
  ar.Transfer(&v, 1);
  return v;
}
// The number of elements of a list, refused when the structure would then
// hold more than a real one.
uint32_t ReadCount(ArchiveReader& ar) {
  const uint32_t n = ReadU32(ar);
  if (!ar.Budget.TakeElements(n)) throw std::runtime_error("");
  return n;
}
std::string ReadString(ArchiveReader& ar) {
  const uint32_t n = ReadU32(ar);
  if (n > ar.Remaining() || !ar.Budget.TakeText(n)) throw std::runtime_error("");
  std::string s(n, '\0');
  ar.Transfer(s.data(), n);
  return s;
}

void WriteTagPath(Archive& ar, const TTagsCollection& path) {
  WriteCount(ar, path.size());
  for (const TTagProperties& tag : path) {
    WriteString(ar, tag.TagName);
    WriteI32(ar, tag.Position);
    WriteCount(ar, tag.Attributes.size());
    for (const TTagAttribute& a : tag.Attributes) {
      WriteString(ar, a.Name);
      WriteString(ar, a.Value);
    }
  }
}

// Counts are not used to reserve: every element read consumes bytes, so a
// huge count ends at the end of the file without allocating for it.
TTagsCollection ReadTagPath(ArchiveReader& ar) {
  TTagsCollection path;
  const uint32_t tags = ReadCount(ar);
  for (uint32_t t = 0; t < tags; ++t) {
    TTagProperties tag;
    tag.TagName = ReadString(ar);
    tag.Position = ReadI32(ar);
    const uint32_t attributes = ReadCount(ar);
    for (uint32_t a = 0; a < attributes; ++a) {
      TTagAttribute attribute;
      attribute.Name = ReadString(ar);
      attribute.Value = ReadString(ar);
      tag.Attributes.push_back(std::move(attribute));
    }
    path.push_back(std::move(tag));
  }
  return path;
}

}  // namespace

bool WriteResourceStructure(const std::string& path, const TInformationExtraction& structure) {
  try {
    ArchiveWriter ar(path);
    WriteCount(ar, structure.StandardFields.size());
    for (const TStandardInfoField& field : structure.StandardFields) {
      WriteCount(ar, field.ExamplePaths.size());
      for (const TTagsCollection& example : field.ExamplePaths) WriteTagPath(ar, example);
      WriteString(ar, field.Name);
      WriteU8(ar, field.Flag);
    }
    WriteCount(ar, structure.TabledFields.size());
    for (const TTabledInfoField& field : structure.TabledFields) {
      WriteI32(ar, field.Coefficient.first);
      WriteI32(ar, field.Coefficient.second);
      WriteString(ar, field.Name);
      WriteU8(ar, field.Flag);
    }
    ar.Close();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool ReadResourceStructure(const std::string& path, TInformationExtraction& structure) {
  try {
    ArchiveReader ar(path);
    const uint32_t standardCount = ReadCount(ar);
    structure.StandardFields.clear();
    for (uint32_t i = 0; i < standardCount; ++i) {
      TStandardInfoField field;
      const uint32_t paths = ReadCount(ar);
      for (uint32_t p = 0; p < paths; ++p) field.ExamplePaths.push_back(ReadTagPath(ar));
      field.Name = ReadString(ar);
      field.Flag = ReadU8(ar);
      structure.StandardFields.push_back(std::move(field));
    }
    const uint32_t tabledCount = ReadCount(ar);
    structure.TabledFields.clear();
    for (uint32_t i = 0; i < tabledCount; ++i) {
      TTabledInfoField field;
      field.Coefficient.first = ReadI32(ar);
      field.Coefficient.second = ReadI32(ar);
      field.Name = ReadString(ar);
      field.Flag = ReadU8(ar);
      structure.TabledFields.push_back(std::move(field));
    }
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}
