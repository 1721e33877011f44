#include "recognition/structure/old_structure_conversion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/ascii.h"
#include "recognition/structure/information_extraction.h"
#include "recognition/structure/resource_structure_file.h"

namespace fs = std::filesystem;

namespace {

bool HasOldStructureExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && qm::AsciiEqualI(std::string_view(name).substr(dot), ".cprs");
}

// Lists the folder's entries sorted by name, so the result does not depend on
// the file system's order; an unreadable folder gives nothing.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  return entries;
}

// Only a target that is certainly absent is written; anything there, a
// dangling link or an unreadable entry included, is left alone.
bool StructureFileMissing(const fs::path& folder) {
  std::error_code ec;
  return fs::symlink_status(folder / kStructureFileName, ec).type() == fs::file_type::not_found;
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
  const fs::path root(folder);
  for (const fs::directory_entry& entry : SortedEntries(root)) {
    std::error_code ec;
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      ConvertOldStructureFiles(entry.path().string(), report);
    } else if (fs::is_regular_file(status) && HasOldStructureExtension(entry.path().filename().string()) &&
               StructureFileMissing(root)) {
      ConvertOldStructureFile(entry.path().string(), (root / kStructureFileName).string(), report);
    }
  }
}
