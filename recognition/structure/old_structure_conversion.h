#pragma once
// Turns the ".cprs" structure files of earlier versions into "Resource.sstr2"
// in place, leaving the old files as they are.
#include <string>

#include "recognition/structure/old_structure_file.h"

// Converts the folder and every folder below it (symbolic links are not
// followed; entries are visited in byte order of their names). In a folder
// without "Resource.sstr2" the first ".cprs" (any letter case) that reads
// completely becomes its "Resource.sstr2"; a folder that has one is left alone.
void ConvertOldStructureFiles(const std::string& folder, const TLoadFailureReporter& report);

// Writes newPath from the old file: one standard field per old field, in file
// order, flag 0, no tabled fields. True when written; an old file that does
// not read completely writes nothing, so a later walk tries it again.
bool ConvertOldStructureFile(const std::string& oldPath, const std::string& newPath,
                             const TLoadFailureReporter& report);
