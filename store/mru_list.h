#pragma once
// Most-recently-used lists of texts, kept under the subkey "Lists" as the
// values "<list>_0" (most recent) to "<list>_14".
#include <string>
#include <vector>

// Most entries a list keeps.
constexpr int kMruListCapacity = 15;

// Puts the text in front unless it is empty or the list holds it already
// (letter case ignored), then drops entries from the end beyond the capacity.
// An entry already there keeps its place. True when the text was inserted.
bool InsertIntoMruList(std::vector<std::string>& items, const std::string& text);

// Writes each entry as the list's value of its index; values beyond the
// list's length are left as they are.
void WriteMruList(const std::vector<std::string>& items, const std::string& listName);

// The list's non-empty stored entries in index order; a missing or empty
// value is skipped without leaving a gap.
std::vector<std::string> LoadMruList(const std::string& listName);
