/*
 * Wraps a resource's properties XML file. The constructor loads the file or starts an empty
 * document, then finds or adds the "General" and "ResourceURLs" elements and keeps them as
 * handles. The free functions read or set child texts of such a section, and every set saves the
 * whole document. A load failure leaves the object marked invalid with null sections, so later
 * sets and Save return false without touching the file.
 */
#include "store/resource_properties.h"

#include <filesystem>
#include <system_error>

namespace qm {

namespace {

// Used for sections and values alike, so setting a value a second time rewrites its element
// instead of appending another.
XmlElement ChildOrAppend(XmlElement parent, std::string_view name) {
  XmlElement e = parent.Child(name);
  return e ? e : parent.AppendChild(name);
}

}  // namespace

TResourceProperties::TResourceProperties(std::string fileName) : fileName_(std::move(fileName)) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(fileName_, ec);
  // An error while checking is not taken as a missing file; otherwise a fresh document could later
  // overwrite a file that does exist.
  if (ec) {
    valid_ = false;
    error_ = fileName_ + ": " + ec.message();
    return;
  }
  if (!exists) {
    // The new document lives only in memory; the file first appears on a successful Save.
    document_.Create("ResourceProperties");
  } else if (!document_.LoadFile(fileName_)) {
    valid_ = false;
    error_ = document_.ErrorText();
    return;
  }
  // The root's own name is not examined: "General" is wherever the root is.
  root_ = document_.DocumentElement();
  // Added only in memory, so an object that only reads never changes the file.
  general_ = ChildOrAppend(root_, "General");
  resourceURLs_ = ChildOrAppend(general_, "ResourceURLs");
}

bool TResourceProperties::Save() {
  if (!valid_) return false;  // ErrorText still tells why it could not be read
  if (!document_.SaveFile(fileName_)) {
    error_ = document_.ErrorText();
    return false;
  }
  // After a successful save ErrorText is empty again, so it only ever tells of the latest failure.
  error_.clear();
  return true;
}

std::string GetResourcePropertyValue(const TResourceProperties&, const XmlElement& section,
                                     std::string_view valueName, std::string_view defaultValue) {
  const XmlElement e = section.Child(valueName);
  // A present element yields its text even when that text is empty; only a missing element yields
  // the default.
  return e ? e.Text() : std::string(defaultValue);
}

bool SetResourcePropertyValue(TResourceProperties& properties, XmlElement section, std::string_view valueName,
                              std::string_view text) {
  // The sections of an invalid object were never set, so nothing is written.
  if (!section) return false;
  // The value is changed in memory before the save, so it stays changed even when Save fails.
  ChildOrAppend(section, valueName).SetText(text);
  return properties.Save();
}

std::string GetGeneralValue(const TResourceProperties& properties, std::string_view valueName,
                            std::string_view defaultValue) {
  return GetResourcePropertyValue(properties, properties.General(), valueName, defaultValue);
}

bool SetGeneralValue(TResourceProperties& properties, std::string_view valueName, std::string_view text) {
  return SetResourcePropertyValue(properties, properties.General(), valueName, text);
}

std::string GetResourceURLsValue(const TResourceProperties& properties, std::string_view valueName,
                                 std::string_view defaultValue) {
  return GetResourcePropertyValue(properties, properties.ResourceURLs(), valueName, defaultValue);
}

bool SetResourceURLsValue(TResourceProperties& properties, std::string_view valueName,
                          std::string_view text) {
  return SetResourcePropertyValue(properties, properties.ResourceURLs(), valueName, text);
}

std::vector<std::string> ReadChangeableInfoFields(const TResourceProperties& properties) {
  std::vector<std::string> ids;
  const XmlElement list = properties.Root().Child("ChangeableInfoFields");
  for (const XmlElement& e : list.Children()) ids.push_back(e.Text());
  return ids;
}

bool WriteChangeableInfoFields(TResourceProperties& properties, const std::vector<std::string>& fieldIDs) {
  if (!properties.IsValid()) return false;
  XmlElement list = properties.Root().Child("ChangeableInfoFields");
  // Clearing an existing list keeps the element in its place rather than removing and adding it
  // again.
  if (list)
    list.RemoveChildren();
  else
    list = properties.Root().AppendChild("ChangeableInfoFields");
  // Each ID becomes its own "InfoFieldID" element, in the given order.
  for (const std::string& id : fieldIDs) list.AppendChild("InfoFieldID").SetText(id);
  return properties.Save();
}

}  // namespace qm
