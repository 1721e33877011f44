#include "recognition/structure/old_structure_file.h"

#include "platform/regular_file.h"
#include "platform/system_error_text.h"
#include "store/text_codecs.h"

namespace {

// Fewest bytes one element can take in the file; a count is refused when
// even that many elements could not fit in what is left.
constexpr uint64_t kMinStringBytes = 4 + 2;                   // count and zero unit
constexpr uint64_t kMinFieldBytes = kMinStringBytes + 4;      // name, path count
constexpr uint64_t kMinPathBytes = 4;                         // tag count
constexpr uint64_t kMinTagBytes = kMinStringBytes + 4 + 4;    // name, position, attribute count
constexpr uint64_t kMinAttributeBytes = kMinStringBytes * 2;  // name, value

bool ReadCount(TOldStructureFile& file, uint64_t minBytesEach, uint32_t& count) {
  return file.ReadU32(count) && count * minBytesEach <= file.Remaining() && file.Budget().TakeElements(count);
}

bool ReadEncoded(TOldStructureFile& file, const qm::TSingleByteEncoder& encoder, std::string& text) {
  std::u16string units;
  if (!ReadOldStructureString(file, units)) return false;
  text = encoder.Encode(units);
  return true;
}

bool ReadTag(TOldStructureFile& file, const qm::TSingleByteEncoder& encoder, TTagProperties& tag) {
  uint32_t position = 0, attributes = 0;
  if (!ReadEncoded(file, encoder, tag.TagName) || !file.ReadU32(position) ||
      !ReadCount(file, kMinAttributeBytes, attributes))
    return false;
  tag.Position = static_cast<int32_t>(position);
  tag.Attributes.resize(attributes);
  for (TTagAttribute& attribute : tag.Attributes)
    if (!ReadEncoded(file, encoder, attribute.Name) || !ReadEncoded(file, encoder, attribute.Value))
      return false;
  return true;
}

bool ReadField(TOldStructureFile& file, const qm::TSingleByteEncoder& encoder, OldStructFormat& field) {
  std::u16string name;
  uint32_t paths = 0;
  if (!ReadOldStructureString(file, name) || !ReadCount(file, kMinPathBytes, paths)) return false;
  field.Name = qm::Utf16ToUtf8(name);
  field.ExamplePaths.resize(paths);
  for (TTagsCollection& path : field.ExamplePaths) {
    uint32_t tags = 0;
    if (!ReadCount(file, kMinTagBytes, tags)) return false;
    path.resize(tags);
    for (TTagProperties& tag : path)
      if (!ReadTag(file, encoder, tag)) return false;
  }
  return true;
}

}  // namespace

TOldStructureFile::TOldStructureFile(const std::string& path) {
  // A named pipe put in place of the file cannot hang the walk.
  file_ = qm::OpenRegularFileStream(path, openError_, &remaining_);
}

TOldStructureFile::~TOldStructureFile() {
  if (file_) std::fclose(file_);
}

bool TOldStructureFile::Read(void* bytes, std::size_t count) {
  if (!file_ || count > remaining_) return false;
  if (count == 0) return true;
  if (std::fread(bytes, 1, count, file_) != count) {
    remaining_ = 0;  // shrunk under us or unreadable: nothing more is trusted
    return false;
  }
  remaining_ -= count;
  return true;
}

bool TOldStructureFile::ReadU32(uint32_t& value) {
  unsigned char b[4];
  if (!Read(b, sizeof b)) return false;
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool ReadOldStructureString(TOldStructureFile& file, std::u16string& text) {
  uint32_t length = 0;
  if (!file.ReadU32(length)) return false;
  const uint64_t bytes = (static_cast<uint64_t>(length) + 1) * 2;  // the zero unit included
  if (bytes > file.Remaining() || !file.Budget().TakeText(bytes)) return false;
  std::string raw(static_cast<std::size_t>(bytes), '\0');
  if (!file.Read(raw.data(), raw.size())) return false;
  text.clear();
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                                static_cast<unsigned char>(raw[i + 1]) << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return true;
}

bool ReadOldStructureFile(const std::string& path, std::vector<OldStructFormat>& fields,
                          const TLoadFailureReporter& report) {
  TOldStructureFile file(path);
  if (!file.IsOpen()) {
    if (report) report("Fail to load data - " + SystemErrorText(file.OpenError()));
    return false;
  }
  fields.clear();
  const qm::TSingleByteEncoder& encoder = qm::TSingleByteEncoder::ForCodePage(qm::LegacyCodePage());
  // A damaged file is told to the user too: otherwise the resource would
  // silently stay without its structure, start after start.
  const auto damaged = [&report]() {
    if (report) report("Fail to load data - Reached the end of the file.");
    return false;
  };
  uint32_t count = 0;
  if (!ReadCount(file, kMinFieldBytes, count)) return damaged();
  fields.resize(count);
  for (OldStructFormat& field : fields)
    if (!ReadField(file, encoder, field)) return damaged();
  return true;
}
