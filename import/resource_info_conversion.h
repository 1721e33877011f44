#pragma once
// Older versions kept a resource's charset and addresses in the INI file
// "Resource.info" and its name in "nodes.xml". Each resource folder that has
// "Resource.info" but no "Properties.xml" gets a "Properties.xml" holding
// the same, with every learned field but the topic title changeable.
#include <string>
#include <string_view>

#include "store/xml_document.h"

// Converts the resource folders directly inside `folder` (the resources
// folder, or the folder an archive was unpacked into). A folder's new file
// is built in memory and written once, atomically, so a resource is either
// untouched or fully converted. A folder that cannot be converted is left
// for the next run and the others still are; false then, with the reasons
// in errorText when given. While the folder's "nodes.xml" is there but
// damaged, no folder is converted: each would lose its name for good.
bool ConvertResourceInfoFiles(const std::string& folder, std::string* errorText = nullptr);

// The "DisplayName" of the first Item below `element` (in document order)
// whose "ID" equals `id` ignoring letter case; false and name untouched when
// none matches.
bool FindDisplayNameByID(const qm::XmlElement& element, std::string_view id, std::string& name);
