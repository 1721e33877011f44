#pragma once
// Names of topic files inside a store folder. The index can come from outside
// (an imported archive), so only a bare decimal number with ".xml" is ever
// joined to the store folder.
#include <string_view>

bool IsTopicFileName(std::string_view name);
