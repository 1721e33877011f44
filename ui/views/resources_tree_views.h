#pragma once
// The views every resources tree shares.
#include <string>

// The resource's "DisplayName" from its "Properties.xml" (UTF-8), or "" when
// the resource has no properties file or no name. Creates no file.
std::string GetResourceDisplayName(const std::string& resourceID);
