#pragma once
// The one short number in a forum's address that tells it from the other
// forums of its site (such as f=12), if there is exactly one.
#include <string_view>

// The index of the URL part (as SplitURLIntoParts makes them) whose value is
// all digits and shorter than 6 characters, when exactly one part is so; -1
// when none or several are. Longer numbers are neither chosen nor counted.
int FindNumericURLPartIndex(std::string_view url);
