#pragma once
// Small learned structures for the tests of lists that show fields.
#include <string>

#include "recognition/structure/information_extraction.h"

namespace uitest {

// A standard field named so, found under one tag.
inline TStandardInfoField Standard(const std::string& name, const std::string& tag) {
  TStandardInfoField field;
  field.Name = name;
  field.ExamplePaths = {{TTagProperties{tag, 0, {}}}};
  return field;
}

// Two standard fields, the title first, and one tabled field.
inline TInformationExtraction ThreeFields() {
  TInformationExtraction structure;
  structure.StandardFields = {Standard("Title", "a"), Standard("Author", "span")};
  TTabledInfoField replies;
  replies.Name = "Replies";
  replies.Coefficient = {2, 3};
  structure.TabledFields = {replies};
  return structure;
}

}  // namespace uitest
