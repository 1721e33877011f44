#pragma once
// A resource's "Properties.xml": its name, charset, addresses, login flag,
// download method and changeable information fields. One object serves one
// operation; reading never writes, and every change rewrites the file at once.
#include <string>
#include <string_view>
#include <vector>

#include "store/xml_document.h"

namespace qm {

class TResourceProperties {
 public:
  // Loads the file when it exists; otherwise starts a new document in memory
  // and writes nothing until a value is set. "General" and its "ResourceURLs"
  // are added in memory when missing.
  explicit TResourceProperties(std::string fileName);
  TResourceProperties(const TResourceProperties&) = delete;
  TResourceProperties& operator=(const TResourceProperties&) = delete;

  // False when the file exists but cannot be read as XML. Such an object
  // reads every value as its default and refuses to save, so the damaged
  // file is never replaced by an empty one.
  bool IsValid() const { return valid_; }
  // Why loading or the last save failed.
  const std::string& ErrorText() const { return error_; }
  const std::string& FileName() const { return fileName_; }

  // Writes the whole document to the file name (atomically).
  bool Save();

  XmlElement Root() const { return root_; }
  XmlElement General() const { return general_; }
  XmlElement ResourceURLs() const { return resourceURLs_; }

 private:
  std::string fileName_;
  XmlDocument document_;
  XmlElement root_;
  XmlElement general_;
  XmlElement resourceURLs_;
  bool valid_ = true;
  std::string error_;
};

// The text of the section's child element of that name, or the default.
std::string GetResourcePropertyValue(const TResourceProperties& properties, const XmlElement& section,
                                     std::string_view valueName, std::string_view defaultValue);
// Sets the text of the section's child of that name (appended when missing)
// and saves. False when the save failed or the object is not valid (its
// sections are then null).
bool SetResourcePropertyValue(TResourceProperties& properties, XmlElement section, std::string_view valueName,
                              std::string_view text);

// Values of "General": "DisplayName", "Charset", "IsAuthorizationRequired",
// "AlternativeHTMLGettingMethod".
std::string GetGeneralValue(const TResourceProperties& properties, std::string_view valueName,
                            std::string_view defaultValue);
bool SetGeneralValue(TResourceProperties& properties, std::string_view valueName, std::string_view text);
// Values of "ResourceURLs": "BaseURL", "Page2URL", "Page3URL".
std::string GetResourceURLsValue(const TResourceProperties& properties, std::string_view valueName,
                                 std::string_view defaultValue);
bool SetResourceURLsValue(TResourceProperties& properties, std::string_view valueName, std::string_view text);

// The field IDs under "ChangeableInfoFields", in order; empty when missing.
std::vector<std::string> ReadChangeableInfoFields(const TResourceProperties& properties);
// Replaces the whole list (an empty list leaves an empty element) and saves.
bool WriteChangeableInfoFields(TResourceProperties& properties, const std::vector<std::string>& fieldIDs);

}  // namespace qm
