/*
 * Packs files and folders into one archive file and unpacks such a file into a folder. Adding
 * collects names on disk, reads each file into a TDataHolder with its CRC, and merges the staged
 * entries into entries_ only when every one succeeded. SaveToFile writes a 12-byte header, then
 * for each entry a 20-byte record followed by its name and its data, and closes with an all-zero
 * record. UnpackArchive walks those records forward from the header, checking each record's
 * offsets, name and CRC before it writes that entry under the target. A stop callback and a test
 * hook are consulted before each file is read or each entry is written.
 */
#include "store/archive_pack.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "store/crc32.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSignature[8] = {'A', 'r', 'c', 'h', 'P', 'a', 'c', 'k'};
// Header: the eight signature bytes, then a 32-bit field written as zero, of which UnpackArchive
// checks only the first byte.
constexpr size_t kHeaderSize = 12;
// A record is five little-endian 32-bit fields: name offset, data offset (where the name ends),
// next record offset (where the data ends), CRC, flags.
constexpr size_t kRecordSize = 20;
// Set in a record's flags for a folder entry, which is written with no data.
constexpr uint32_t kFolderFlag = 1;
// ReadFileIntoHolder reads in blocks of this size into a vector first reserved at kInitialReserve
// bytes.
constexpr size_t kReadBlock = 1024;
constexpr size_t kInitialReserve = 32768;

// When set, StopBefore calls it before every entry; only SetArchiveEntryHookForTesting sets it.
std::function<void(bool, size_t)> g_entryHook;

// Least significant byte first: 0x01020304 appends the bytes 04, 03, 02, 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The file search's wildcards: "*" any run of characters, "?" one character.
bool MatchesMask(std::string_view mask, std::string_view name) {
  // starM and starN remember the last '*' and the name position it began at; on a mismatch the
  // star takes one more character and matching resumes after it. Matching is case-sensitive.
  // Example: "a*c" on "abc": 'a' matches, '*' is noted at name position 1, 'b' fails against 'c',
  // so the star swallows 'b' and 'c' then matches.
  size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::string JoinEntryName(const std::string& prefix, const std::string& name) {
  // Entry names join their components with "\" on every platform; an empty prefix means the top
  // level.
  return prefix.empty() ? name : prefix + "\\" + name;
}

// An entry name as a path on disk; the archive's "\" is a separator here.
std::string EntryNameToPath(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// The text after the last separator, once one trailing separator is dropped.
std::string LastPathComponent(std::string folder) {
  // Examples: "/data/pics/" gives "pics", "pics" gives itself, "" gives "".
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const size_t cut = folder.find_last_of("/\\");
  return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

// The components of an archive entry name, split on "\" and "/", or nothing
// when the name could reach outside the folder it is unpacked into.
std::optional<std::vector<std::string>> SafeNameComponents(std::string_view name) {
  // An absolute name, any ':' and any NUL byte are refused before splitting.
  if (name.empty() || name.front() == '\\' || name.front() == '/') return std::nullopt;
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  // Running until start passes the size lets a trailing separator yield an empty last part, which
  // is refused like "a\\\\b", "." and "..".
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Creates base/parts[0]/... as real folders; an existing link or file in the
// way refuses (the archive names one entry twice), so nothing is ever
// written through a link.
TUnpackFault MakeFolders(const fs::path& base, const std::vector<std::string>& parts, size_t count) {
  std::error_code ec;
  // Its error is ignored on purpose: the is_directory check that follows decides.
  fs::create_directories(base, ec);
  if (!fs::is_directory(base, ec)) return TUnpackFault::WriteFailed;
  fs::path p = base;
  for (size_t i = 0; i < count; ++i) {
    p /= parts[i];
    // symlink_status does not follow links, so a link, even one to a folder, counts as something
    // in the way.
    const fs::file_status st = fs::symlink_status(p, ec);
    if (st.type() == fs::file_type::directory) continue;
    if (st.type() != fs::file_type::not_found) return TUnpackFault::Damaged;
    if (!fs::create_directory(p, ec) || ec) return TUnpackFault::WriteFailed;
  }
  return TUnpackFault::None;
}

bool ReadExactly(FILE* f, void* buffer, size_t count) {
  // A zero count succeeds without reading; a short read fails.
  return count == 0 || std::fread(buffer, 1, count, f) == count;
}

bool SeekTo(FILE* f, uint64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

std::optional<uint64_t> OpenFileSize(FILE* f) {
  struct stat st;
  // A pipe or device has no regular size and makes the caller refuse the archive.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// false only on an error (an unreadable folder, a name the archive cannot
// keep); finding nothing is not an error here.
bool CollectInto(const std::string& folder, const std::string& mask, const std::string& prefix,
                 std::vector<std::string>& names, bool recursive) {
  std::error_code ec;
  // The error_code overloads report failures through ec instead of throwing.
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The mask is applied to folder names too, so a recursive walk descends only into folders
    // whose names match it.
    if (!MatchesMask(mask, name) && name != mask) continue;
    // A "\" in a Linux file name would come back as a folder boundary.
    if (name.find('\\') != std::string::npos) return false;
    // Links and special files are neither regular nor folders and are skipped; a status error also
    // skips the item.
    const fs::file_type type = it->symlink_status(ec).type();
    if (type == fs::file_type::regular) {
      names.push_back(JoinEntryName(prefix, name));
    } else if (type == fs::file_type::directory && recursive) {
      const std::string inner = JoinEntryName(prefix, name);
      // A folder's entry is appended after all of its contents.
      if (!CollectInto((fs::path(folder) / name).string(), mask, inner, names, true)) return false;
      names.push_back(inner);
    }
  }
  // A failing increment ends the loop with ec set, which turns into false.
  return !ec;
}

}  // namespace

// ---------------------------------------------------------------- holders

TArchivePack::TDataHolder::TDataHolder() : block_(std::make_shared<Block>()) {}

TArchivePack::TDataHolder::TDataHolder(const void* bytes, uint32_t size, uint32_t crc, uint32_t folderFlag) {
  auto block = std::make_shared<Block>();
  // A zero size leaves data empty, so Data() returns null for it.
  if (size != 0) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    block->data.assign(b, b + size);
  }
  block->size = size;
  block->crc = crc;
  block->folderFlag = folderFlag;
  block_ = std::move(block);
}

const unsigned char* TArchivePack::TDataHolder::Data() const {
  return block_->data.empty() ? nullptr : block_->data.data();
}

TArchivePack::TFileHolder::TFileHolder(const std::string& path, const char* mode)
    : file_(std::fopen(path.c_str(), mode)) {}

TArchivePack::TFileHolder::~TFileHolder() { Close(); }

// Both flush and close are attempted even when the first fails; clearing file_ stops the
// destructor from closing it again.
bool TArchivePack::TFileHolder::Close() {
  if (!file_) return false;
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed;
}

bool TArchivePack::CompareAnsiStringIC::operator()(const std::string& a, const std::string& b) const {
  // Names that differ only in ASCII case compare equivalent, so an ordering built on this treats
  // them as one key.
  return qm::AsciiCompareI(a, b) < 0;
}

// ---------------------------------------------------------------- building

TArchivePack::TArchivePack() = default;
TArchivePack::~TArchivePack() = default;

bool TArchivePack::AddFile(const std::string& path) {
  // "dir/x.txt" adds from "dir" with mask "x.txt", "/x" from "/", and a bare "x" from "."; the
  // entry name is the file name alone.
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return Add(".", path, false);
  return Add(cut == 0 ? "/" : path.substr(0, cut), path.substr(cut + 1), false);
}

// The prefix becomes the folder's last component, so "/data/pics" gives entries like
// "pics\\a.png".
bool TArchivePack::AddFolder(const std::string& folder) { return Add(folder, "*", true); }

bool TArchivePack::Add(const std::string& folder, const std::string& mask, bool recursive) {
  std::string prefix;
  if (recursive) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    prefix = LastPathComponent(folder);
  }
  return AddEntries(folder, mask, recursive, prefix, false);
}

// Unlike AddFolder, the prefix is given by the caller and gets its own folder entry, so an empty
// folder can still be added.
bool TArchivePack::AddFolderAs(const std::string& folder, const std::string& entryName) {
  std::error_code ec;
  if (entryName.empty() || !fs::is_directory(folder, ec)) return false;
  return AddEntries(folder, "*", true, entryName, true);
}

bool TArchivePack::AddEntries(const std::string& folder, const std::string& mask, bool recursive,
                              const std::string& prefix, bool withFolderEntry) {
  std::vector<std::string> names;
  if (!CollectInto(folder, mask, "", names, recursive)) return false;
  // Nothing found fails unless a folder entry is going to be added.
  if (names.empty() && !withFolderEntry) return false;

  // Every name is checked and every file read before the map changes, so a
  // failed add leaves the archive as it was.
  EntryMap staged;
  if (withFolderEntry) {
    // A folder entry already present refuses the whole add.
    if (entries_.count(prefix) != 0) return false;
    staged.emplace(prefix, TDataHolder(nullptr, 0, 0, kFolderFlag));
  }
  size_t read = 0;
  for (const std::string& name : names) {
    const std::string entry = JoinEntryName(prefix, name);
    // A name already in the archive or staged twice refuses the whole add.
    if (entries_.count(entry) != 0 || staged.count(entry) != 0) return false;

    std::error_code ec;
    const fs::path full = fs::absolute(fs::path(folder) / EntryNameToPath(name), ec);
    if (ec) return false;
    TDataHolder holder;
    // Links are not followed here either.
    if (fs::is_directory(fs::symlink_status(full, ec))) {
      holder = TDataHolder(nullptr, 0, 0, kFolderFlag);
    } else if (StopBefore(false, read++) || !ReadFileIntoHolder(full.string(), holder)) {
      return false;
    }
    staged.emplace(entry, holder);
  }
  // No staged key exists in entries_ after the checks above, so every staged entry goes in.
  entries_.insert(staged.begin(), staged.end());
  return true;
}

bool TArchivePack::StopBefore(bool writing, size_t done) const {
  // The hook runs on every call, whether or not a stop callback is set.
  if (g_entryHook) g_entryHook(writing, done);
  return stop_ && stop_();
}

void SetArchiveEntryHookForTesting(std::function<void(bool writing, size_t done)> hook) {
  g_entryHook = std::move(hook);
}

bool CollectFileNames(const std::string& folder, const std::string& mask, const std::string& prefix,
                      std::vector<std::string>& names, bool recursive) {
  // Names appended before a failure stay in the vector.
  const size_t before = names.size();
  return CollectInto(folder, mask, prefix, names, recursive) && names.size() > before;
}

bool ReadFileIntoHolder(const std::string& path, TArchivePack::TDataHolder& holder) {
  TArchivePack::TFileHolder file(path, "rb");
  if (!file.IsOpen()) return false;
  std::vector<unsigned char> bytes;
  bytes.reserve(kInitialReserve);
  unsigned char block[kReadBlock];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, file.Get());
    // The size field is 32 bits, so a file over 4294967295 bytes is refused before it is appended.
    if (bytes.size() + got > std::numeric_limits<uint32_t>::max()) return false;
    bytes.insert(bytes.end(), block, block + got);
    // A short read ends the loop, at end of file or on an error; ferror tells them apart.
    if (got < sizeof block) break;
  }
  if (std::ferror(file.Get())) return false;
  const uint32_t crc = CalculateCRC32().BufferCRC(bytes.data(), bytes.size());
  holder = TArchivePack::TDataHolder(bytes.data(), static_cast<uint32_t>(bytes.size()), crc, 0);
  return true;
}

// ---------------------------------------------------------------- saving

std::optional<uint32_t> TArchivePack::NextRecordOffset(uint64_t recordOffset, uint64_t nameLength,
                                                       uint64_t dataSize) {
  // Example: record 12, name length 5, data 100 gives 12 + 20 + 5 + 100 = 137; the sum is taken in
  // 64 bits so an overflow is caught, not wrapped.
  const uint64_t limit = std::numeric_limits<uint32_t>::max();
  if (recordOffset > limit || nameLength > limit || dataSize > limit) return std::nullopt;
  const uint64_t next = recordOffset + kRecordSize + nameLength + dataSize;
  if (next > limit) return std::nullopt;
  return static_cast<uint32_t>(next);
}

bool TArchivePack::SaveToFile(const std::string& path) const {
  qm::AtomicFileWriter out(path);
  if (!out.Open()) return false;

  // chunk gathers the header, records and names until a data block forces a write.
  std::string chunk(kSignature, sizeof kSignature);
  PutU32(chunk, 0);
  uint32_t record = kHeaderSize;
  size_t written = 0;
  // Records are laid out in the map's iteration order, each after the one before, so offsets only
  // grow, as the reader requires.
  for (const auto& [name, holder] : entries_) {
    // The writer's destructor takes the half-written file away.
    if (StopBefore(true, written++)) return false;
    const std::optional<uint32_t> next = NextRecordOffset(record, name.size(), holder.Size());
    if (!next) return false;
    const uint32_t nameOffset = record + kRecordSize;
    PutU32(chunk, nameOffset);
    // The data starts where the name ends, and the next record where the data ends.
    PutU32(chunk, nameOffset + static_cast<uint32_t>(name.size()));
    PutU32(chunk, *next);
    PutU32(chunk, holder.CRC());
    PutU32(chunk, holder.FolderFlag() ? kFolderFlag : 0);
    chunk += name;
    // A folder or an empty file leaves its record and name in chunk to go out with the next write.
    if (holder.Size() != 0) {
      if (!out.Write(chunk)) return false;
      chunk.clear();
      if (!out.Write(std::string_view(reinterpret_cast<const char*>(holder.Data()), holder.Size())))
        return false;
    }
    record = *next;
  }
  // The end record must fit too: a reader could not find it otherwise.
  if (!NextRecordOffset(record, 0, 0)) return false;
  // The reader ends at a record whose name, data and next offsets are all zero.
  chunk.append(kRecordSize, '\0');
  // Commit only after every write succeeded; an earlier return leaves the target path untouched
  // per the writer's destructor comment.
  return out.Write(chunk) && out.Commit();
}

// ---------------------------------------------------------------- unpacking

bool UnpackArchive(const std::string& archive, const std::string& target, TUnpackFault* fault) {
  // fault is optional; a null pointer only loses the reason.
  const auto fail = [fault](TUnpackFault why) {
    if (fault) *fault = why;
    return false;
  };
  std::error_code ec;
  const fs::path base = fs::absolute(target, ec);
  if (ec) return fail(TUnpackFault::WriteFailed);

  // Opening a named pipe would wait for a writer for ever.
  if (!fs::is_regular_file(archive, ec)) return fail(TUnpackFault::Unreadable);
  TArchivePack::TFileHolder in(archive, "rb");
  if (!in.IsOpen()) return fail(TUnpackFault::Unreadable);
  FILE* f = in.Get();
  const std::optional<uint64_t> fileSize = OpenFileSize(f);
  if (!fileSize) return fail(TUnpackFault::Unreadable);

  unsigned char header[kHeaderSize];
  // Too short to hold a header counts as not an archive rather than unreadable.
  if (*fileSize < kHeaderSize) return fail(TUnpackFault::NotAnArchive);
  if (!ReadExactly(f, header, sizeof header)) return fail(TUnpackFault::Unreadable);
  if (std::memcmp(header, kSignature, sizeof kSignature) != 0 || header[8] != 0)
    return fail(TUnpackFault::NotAnArchive);

  const CalculateCRC32 crc32;
  uint64_t record = kHeaderSize;
  for (;;) {
    // Only the end record ends an archive: a file that stops before it was cut.
    if (*fileSize - record < kRecordSize) return fail(TUnpackFault::Damaged);
    unsigned char raw[kRecordSize];
    if (!SeekTo(f, record) || !ReadExactly(f, raw, sizeof raw)) return fail(TUnpackFault::Unreadable);
    // Widened to 64 bits so the sums with kRecordSize below cannot wrap.
    const uint64_t nameOffset = GetU32(raw);
    const uint64_t dataOffset = GetU32(raw + 4);
    const uint64_t nextOffset = GetU32(raw + 8);
    const uint32_t crc = GetU32(raw + 12);
    const uint32_t flags = GetU32(raw + 16);
    // The CRC and flags of the end record are not looked at.
    if (nameOffset == 0 && dataOffset == 0 && nextOffset == 0) return true;

    // Each part must lie after the record and inside the file, so every
    // entry moves forward and nothing is allocated beyond the file's size.
    if (nameOffset < record + kRecordSize || dataOffset <= nameOffset || nextOffset < dataOffset ||
        nextOffset > *fileSize)
      return fail(TUnpackFault::Damaged);

    // At least one byte long, since dataOffset must exceed nameOffset.
    std::string name(dataOffset - nameOffset, '\0');
    if (!SeekTo(f, nameOffset) || !ReadExactly(f, name.data(), name.size()))
      return fail(TUnpackFault::Unreadable);
    const std::optional<std::vector<std::string>> parts = SafeNameComponents(name);
    if (!parts) return fail(TUnpackFault::Damaged);
    fs::path path = base;
    for (const std::string& part : *parts) path /= part;

    if (flags & kFolderFlag) {
      if (const TUnpackFault made = MakeFolders(base, *parts, parts->size()); made != TUnpackFault::None)
        return fail(made);
    } else {
      std::string data(nextOffset - dataOffset, '\0');
      if (!SeekTo(f, dataOffset) || !ReadExactly(f, data.data(), data.size()))
        return fail(TUnpackFault::Unreadable);
      // The CRC is checked before any folder is made or file written for this entry.
      if (crc32.BufferCRC(data.data(), data.size()) != crc) return fail(TUnpackFault::Damaged);
      // Only the parent folders; the last component is the file itself.
      if (const TUnpackFault made = MakeFolders(base, *parts, parts->size() - 1); made != TUnpackFault::None)
        return fail(made);
      // An existing regular file is overwritten; a folder or link in its place refuses the
      // archive.
      const fs::file_type existing = fs::symlink_status(path, ec).type();
      if (existing != fs::file_type::not_found && existing != fs::file_type::regular)
        return fail(TUnpackFault::Damaged);
      TArchivePack::TFileHolder out(path.string(), "wb");
      if (!out.IsOpen()) {
        // A file that cannot be created fails only when it has data; an empty entry is then passed
        // over.
        if (!data.empty()) return fail(TUnpackFault::WriteFailed);
      } else {
        const bool written =
            data.empty() || std::fwrite(data.data(), 1, data.size(), out.Get()) == data.size();
        // Close reports flush and close failures, so an error that surfaces only on flushing still
        // fails the unpack.
        if (!out.Close() || !written) return fail(TUnpackFault::WriteFailed);
      }
    }
    // Records are followed in the order their offsets chain them, always forward.
    record = nextOffset;
  }
}
