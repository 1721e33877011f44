#pragma once
// One text string of a page with the path of tags around it, and the two
// comparisons the recognition makes on them.
#include <cstdint>
#include <string>

#include "store/tag_path.h"

struct TTextStringFromDocument {
  std::string Text;         // the run with white space normalised; never empty
  int32_t Start = 0;        // offset of the raw run's first byte in the page text
  int32_t End = 0;          // offset of the raw run's last byte (inclusive)
  TTagsCollection TagPath;  // innermost tag first
};

// Duplicates are told apart by text and place only; the paths are not compared.
inline bool operator==(const TTextStringFromDocument& a, const TTextStringFromDocument& b) {
  return a.Start == b.Start && a.End == b.End && a.Text == b.Text;
}
inline bool operator!=(const TTextStringFromDocument& a, const TTextStringFromDocument& b) {
  return !(a == b);
}

// Whether two tags of two paths are the same tag of the page: names equal
// ignoring ASCII case, equal positions, and the attributes both have (the
// first n, n the shorter count) equal pairwise, names ignoring case and values
// byte for byte.
bool SameTagProperties(const TTagProperties& a, const TTagProperties& b);
