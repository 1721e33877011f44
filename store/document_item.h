#pragma once
// One topic as recognised on a page: the link of its title and its
// information-field strings, kept as the page's own bytes.
#include <string>
#include <vector>

struct TDocumentItem {
  struct TInfoFieldString {
    std::string Text;  // the field's text, white space normalised, not converted
    std::string ID;    // the field ID of the information field it belongs to

    bool operator==(const TInfoFieldString& o) const { return Text == o.Text && ID == o.ID; }
    bool operator!=(const TInfoFieldString& o) const { return !(*this == o); }
  };

  // The title's link as the page gives it ("&amp;" already made "&"); may be
  // relative, empty when the title has no link.
  std::string URL;
  // Entry 0 is the title; then the other standard fields in the structure's
  // order (always present, possibly empty); then the tabled fields.
  std::vector<TInfoFieldString> InfoFieldStrings;

  bool operator==(const TDocumentItem& o) const {
    return URL == o.URL && InfoFieldStrings == o.InfoFieldStrings;
  }
  bool operator!=(const TDocumentItem& o) const { return !(*this == o); }
};
