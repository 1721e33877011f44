#pragma once
// The declared charset and the title of a page saved to a file.
#include <string>

// Page charset code of the first line whose first "charset=" names utf-8 (1)
// or koi8-r (2) right after it, with no blank or quote between; 0 when none
// does or the file cannot be read.
int DetectPageCharset(const std::string& fileName);

// The bytes between the first "<title>" and the following "</title>" (any
// letter case), line breaks inside dropped, nothing decoded or trimmed; ""
// when there is no closed title or the file cannot be read.
std::string ExtractPageTitle(const std::string& fileName);
