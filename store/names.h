#pragma once
// Names of resources and folders, from whatever source (the tree file, a
// resource's properties, an archive, the user's rename): one limit for all
// where a name is read and shown, so that a damaged or hostile file cannot
// make every view that shows a name carry megabytes. A resource's name is
// stored in its "Properties.xml" as the user typed it, up to the bound of a
// structure text; the tree and every view cut it to kNameCapacity.
#include <string>
#include <string_view>

namespace qm {

constexpr int kNameCapacity = 255;
// The most bytes of a name stored in a resource's properties.
constexpr size_t kStoredNameBytes = 64 * 1024;

// The first `count` characters of a UTF-8 text, never splitting one; a byte
// that starts no valid sequence counts as one character.
std::string CutToCharacters(std::string_view text, int count);

// The name cut to kNameCapacity characters.
inline std::string BoundedName(std::string_view name) { return CutToCharacters(name, kNameCapacity); }

// The name as it is stored: whole characters, at most kStoredNameBytes bytes.
std::string StoredName(std::string_view name);

}  // namespace qm
