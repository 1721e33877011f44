#pragma once
// The export archive "ArchPack" (*.qlm): a flat, uncompressed list of entries
// (relative name, flags, CRC-32, bytes) with absolute 32-bit offsets.
//
//   0   "ArchPack", then a 32-bit 0
//   12  entries: record {name offset, data offset, next offset, CRC, flags},
//       the name's bytes, the data's bytes; then 20 zero bytes
//
// Entry names keep "\" between their components inside the file, whatever
// the platform; "/" stands for it on disk.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TArchivePack {
 public:
  // A shared handle to one entry's content; copies share the bytes.
  class TDataHolder {
   public:
    TDataHolder();
    TDataHolder(const void* bytes, uint32_t size, uint32_t crc, uint32_t folderFlag);

    const unsigned char* Data() const;
    uint32_t Size() const { return block_->size; }
    uint32_t CRC() const { return block_->crc; }
    uint32_t FolderFlag() const { return block_->folderFlag; }
    long UseCount() const { return block_.use_count(); }

   private:
    struct Block {
      std::vector<unsigned char> data;
      uint32_t size = 0;
      uint32_t crc = 0;
      uint32_t folderFlag = 0;
    };
    std::shared_ptr<const Block> block_;
  };

  // Owns one open C stream and closes it on every way out.
  class TFileHolder {
   public:
    TFileHolder(const std::string& path, const char* mode);
    ~TFileHolder();
    TFileHolder(const TFileHolder&) = delete;
    TFileHolder& operator=(const TFileHolder&) = delete;

    FILE* Get() const { return file_; }
    bool IsOpen() const { return file_ != nullptr; }
    // Flushes and closes; false when either failed (a written file is then
    // not known to be complete).
    bool Close();

   private:
    FILE* file_ = nullptr;
  };

  // Names equal but for ASCII letter case are one name, and a name sorts
  // before every name it begins, so a folder precedes its content.
  struct CompareAnsiStringIC {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  using EntryMap = std::map<std::string, TDataHolder, CompareAnsiStringIC>;

  TArchivePack();
  virtual ~TArchivePack();

  // Adds the file under its bare file name.
  bool AddFile(const std::string& path);
  // Adds the folder's whole content under the folder's own name.
  bool AddFolder(const std::string& folder);
  // Adds the folder itself as the entry `entryName` (components joined by
  // "\"), with its whole content below it; an empty folder gives that entry
  // alone.
  bool AddFolderAs(const std::string& folder, const std::string& entryName);
  // All or nothing: on false the archive is unchanged.
  bool Add(const std::string& folder, const std::string& mask, bool recursive);
  // True only when the whole archive is on disk; the target is replaced
  // atomically, so a failed save leaves no partial archive behind.
  bool SaveToFile(const std::string& path) const;

  // Looked at before each file an add reads and each entry a save writes:
  // once it holds, the call fails there, an add changing nothing and a save
  // leaving no file (an old one at the path stays as it was).
  void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

  const EntryMap& Entries() const { return entries_; }

  // The next offset of an entry whose record starts at recordOffset, or
  // nullopt when it would not fit the format's 32-bit offsets.
  static std::optional<uint32_t> NextRecordOffset(uint64_t recordOffset, uint64_t nameLength,
                                                  uint64_t dataSize);

 private:
  bool AddEntries(const std::string& folder, const std::string& mask, bool recursive,
                  const std::string& prefix, bool withFolderEntry);
  bool StopBefore(bool writing, size_t done) const;

  EntryMap entries_;
  std::function<bool()> stop_;
};

// Test seam: runs before each file an archive reads (writing false) and each
// entry it writes (writing true), in the thread doing it, with how many that
// call has read or written so far; null for none.
void SetArchiveEntryHookForTesting(std::function<void(bool writing, size_t done)> hook);

// Lists the folder's entries matching the mask ("*" and "?" wildcards) into
// names, joined to the prefix with "\"; when recursive, a sub-folder's content
// comes before the sub-folder itself. True when names grew. Only regular files
// and real folders are listed: links and special files are never followed.
bool CollectFileNames(const std::string& folder, const std::string& mask, const std::string& prefix,
                      std::vector<std::string>& names, bool recursive);

// Reads the whole file into the holder with its CRC-32; false when it cannot
// be read or is too large for the format.
bool ReadFileIntoHolder(const std::string& path, TArchivePack::TDataHolder& holder);

// What made an unpacking fail.
enum class TUnpackFault {
  None,
  Unreadable,    // the file cannot be opened or read, or is no regular file
  NotAnArchive,  // it does not begin as an archive of this format
  Damaged,       // cut, an offset or name out of place, a wrong CRC
  WriteFailed,   // a file or folder of the target could not be written
};

// Unpacks every entry up to the end record into target; an archive that ends
// before its end record was cut and is damaged. An archive comes from
// outside: every offset is checked against the file before it is used, and a
// name that is empty, absolute, holds ":", a NUL or a "."/".." component
// refuses the archive before anything is written for that entry. Entries
// unpacked before a failure stay in target. On false, `fault` (when given)
// tells why.
bool UnpackArchive(const std::string& archive, const std::string& target, TUnpackFault* fault = nullptr);
