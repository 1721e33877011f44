#pragma once
// Switches the interface to a language file; see platform/language.h.
#include <string>

// Nothing for "English" in any letter case. Otherwise loads the file of the
// language from the languages folder (spelled exactly, else ignoring letter
// case) and translates LangForm and every existing form at once; a missing
// or unreadable file changes nothing and shows nothing.
void ApplyLanguage(const std::string& name);
