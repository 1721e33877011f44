#pragma once
// The link pattern that two taught links share: path words kept where both
// links agree and "##VAR##" where they differ, and parameters marked "EQUAL"
// (same name and value in both) or "VAR".
#include <string>
#include <string_view>

// a and b are href values exactly as the page writes them. Entries marked
// "VAR" (or empty, when b's value is empty) come before those marked "EQUAL";
// a parameter only the first link has is left out.
std::string MakeURLPattern(std::string_view a, std::string_view b);
