#pragma once
// Names of resources and folders, from whatever source (the tree file, a
// resource's properties, an archive, the user's rename): one limit for all,
// so that a damaged or hostile file cannot make every view that shows a name
// carry megabytes.
#include <string>
#include <string_view>

namespace qm {

constexpr int kNameCapacity = 255;

// The first `count` characters of a UTF-8 text, never splitting one; a byte
// that starts no valid sequence counts as one character.
std::string CutToCharacters(std::string_view text, int count);

// The name cut to kNameCapacity characters.
inline std::string BoundedName(std::string_view name) { return CutToCharacters(name, kNameCapacity); }

}  // namespace qm
