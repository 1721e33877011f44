#pragma once
// Turns the ".cprs" structure files of earlier versions into "Resource.sstr2"
// in place, leaving the old files as they are.
#include <cstddef>
#include <string>

#include "recognition/structure/old_structure_file.h"

// Converts the folder and every folder below it (symbolic links are not
// followed; entries are visited in byte order of their names). In a folder
// without "Resource.sstr2" the first ".cprs" (any letter case) that reads
// completely becomes its "Resource.sstr2"; a folder that has one is left alone.
// A topic store's folder ("LocalTopics3") is not entered: it holds topic
// files only, and a resource's store may hold a hundred thousand. An entry's
// type comes from the listing; only a file system that does not give it
// costs a look-up of the entry.
void ConvertOldStructureFiles(const std::string& folder, const TLoadFailureReporter& report);

// Test seam: the entries the walks listed and those whose type needed a
// look-up of their own, since the last reset; the reset can also make every
// listed type unknown, as some file systems list them.
struct TOldStructureWalkCounts {
  std::size_t Listed = 0;
  std::size_t LookedUp = 0;
};
TOldStructureWalkCounts OldStructureWalkCountsForTesting();
void ResetOldStructureWalkCountsForTesting(bool typesUnknown = false);

// Writes newPath from the old file: one standard field per old field, in file
// order, flag 0, no tabled fields. True when written; an old file that does
// not read completely writes nothing, so a later walk tries it again.
bool ConvertOldStructureFile(const std::string& oldPath, const std::string& newPath,
                             const TLoadFailureReporter& report);
