#include "recognition/structure/old_structure_conversion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "recognition/structure/information_extraction.h"
#include "recognition/structure/resource_structure_file.h"

namespace {

// A topic store's own folder ("LocalTopics3" in a resource's folder): the
// store puts only its index, its topic files and their saves' temporaries
// there, and no resource reads a structure file from it, so the walk never
// lists its many thousand entries.
constexpr const char* kTopicStoreFolderName = "LocalTopics3";

std::atomic<std::size_t> g_listed{0};
std::atomic<std::size_t> g_lookedUp{0};
std::atomic<bool> g_typesUnknown{false};

bool HasOldStructureExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && qm::AsciiEqualI(std::string_view(name).substr(dot), ".cprs");
}

struct TListedEntry {
  std::string Name;
  unsigned char Type;  // d_type: DT_DIR, DT_REG, DT_LNK, ..., DT_UNKNOWN
};

// The folder's entries with the types the listing gives, sorted by name
// bytes, so the result does not depend on the file system's order; an
// unreadable folder gives nothing.
std::vector<TListedEntry> SortedEntries(const std::string& folder) {
  std::vector<TListedEntry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(
        {std::string(name), g_typesUnknown ? static_cast<unsigned char>(DT_UNKNOWN) : entry->d_type});
  }
  ::closedir(dir);
  g_listed += entries.size();
  std::sort(entries.begin(), entries.end(),
            [](const TListedEntry& a, const TListedEntry& b) { return a.Name < b.Name; });
  return entries;
}

// The entry's own type (a link is not followed); only where the listing did
// not give it, as some file systems do not.
unsigned char EntryType(const std::string& path, unsigned char listed) {
  if (listed != DT_UNKNOWN) return listed;
  ++g_lookedUp;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return DT_UNKNOWN;
  if (S_ISDIR(info.st_mode)) return DT_DIR;
  if (S_ISREG(info.st_mode)) return DT_REG;
  return DT_LNK;  // anything else is passed over like a link
}

// Only a target that is certainly absent is written; anything there, a
// dangling link or an unreadable entry included, is left alone.
bool StructureFileMissing(const std::string& folder) {
  struct stat info;
  return ::lstat((folder + "/" + kStructureFileName).c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

bool ConvertOldStructureFile(const std::string& oldPath, const std::string& newPath,
                             const TLoadFailureReporter& report) {
  std::vector<OldStructFormat> oldFields;
  if (!ReadOldStructureFile(oldPath, oldFields, report)) return false;
  TInformationExtraction structure;
  structure.StandardFields.reserve(oldFields.size());
  for (OldStructFormat& oldField : oldFields) {
    TStandardInfoField field;
    field.Name = std::move(oldField.Name);
    field.ExamplePaths = std::move(oldField.ExamplePaths);
    structure.StandardFields.push_back(std::move(field));
  }
  return WriteResourceStructure(newPath, structure);
}

void ConvertOldStructureFiles(const std::string& folder, const TLoadFailureReporter& report) {
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  for (const TListedEntry& entry : SortedEntries(root)) {
    const std::string path = root + "/" + entry.Name;
    const unsigned char type = EntryType(path, entry.Type);
    if (type == DT_DIR) {
      if (entry.Name != kTopicStoreFolderName) ConvertOldStructureFiles(path, report);
    } else if (type == DT_REG && HasOldStructureExtension(entry.Name) && StructureFileMissing(root)) {
      ConvertOldStructureFile(path, root + "/" + kStructureFileName, report);
    }
  }
}

TOldStructureWalkCounts OldStructureWalkCountsForTesting() { return {g_listed, g_lookedUp}; }

void ResetOldStructureWalkCountsForTesting(bool typesUnknown) {
  g_listed = 0;
  g_lookedUp = 0;
  g_typesUnknown = typesUnknown;
}
