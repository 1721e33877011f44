#pragma once
// Reader of ".cprs", the learned-structure file of earlier versions: standard
// fields only, as little-endian records whose texts are UTF-16 (a unit count,
// the units, then one zero unit).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "recognition/structure/structure_limits.h"
#include "store/tag_path.h"

// One field of an old file. Tag names and attribute texts are in the legacy
// code page, as page bytes of that time were; the name is UTF-8, as every
// column caption is now.
struct OldStructFormat {
  std::vector<TTagsCollection> ExamplePaths;
  std::string Name;
};

// Shows a failure to the user; the caller decides how (recognition shows nothing).
using TLoadFailureReporter = std::function<void(const std::string& message)>;

// An old file open for reading, which never reads past what the file holds.
class TOldStructureFile {
 public:
  explicit TOldStructureFile(const std::string& path);
  ~TOldStructureFile();
  TOldStructureFile(const TOldStructureFile&) = delete;
  TOldStructureFile& operator=(const TOldStructureFile&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  int OpenError() const { return openError_; }  // errno of a failed open

  // False, reading nothing, when fewer than count bytes are left.
  bool Read(void* bytes, std::size_t count);
  bool ReadU32(uint32_t& value);
  uint64_t Remaining() const { return remaining_; }
  // What the fields read so far take of what a structure can hold.
  TStructureBudget& Budget() { return budget_; }

 private:
  TStructureBudget budget_;
  std::FILE* file_ = nullptr;
  uint64_t remaining_ = 0;
  int openError_ = 0;
};

// One text: the units up to the first zero unit. False when the file ends
// first or the count asks for more than is left.
bool ReadOldStructureString(TOldStructureFile& file, std::u16string& text);

// True when the whole file was read into fields. A file that cannot be
// opened is reported as "Fail to load data - " and the system's text of the
// error; a damaged or short one is not reported.
bool ReadOldStructureFile(const std::string& path, std::vector<OldStructFormat>& fields,
                          const TLoadFailureReporter& report);
