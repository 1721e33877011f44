#pragma once
// "Resource.sstr2": a resource's learned structure as little-endian records
// (counts as 32-bit numbers, texts as a 32-bit byte count and the bytes).
// Stored structures of every existing resource use this layout: keep it byte
// for byte.
#include <string>

#include "recognition/structure/information_extraction.h"

// Its name in a resource's folder.
constexpr const char* kStructureFileName = "Resource.sstr2";

// True when the whole structure was written and has replaced the file; on
// false the file is as it was.
bool WriteResourceStructure(const std::string& path, const TInformationExtraction& structure);

// True when both parts were read. On a file that ends early the structure
// keeps the fields completed so far (the field being read is dropped); a
// list is emptied only once its count has been read.
bool ReadResourceStructure(const std::string& path, TInformationExtraction& structure);
