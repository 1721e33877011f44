/*
 * Loads the named language's file unless the name is English; an empty path found loads nothing.
 */
#include "ui/apply_language.h"

#include "platform/ascii.h"
#include "platform/language.h"

void ApplyLanguage(const std::string& name) {
  if (qm::AsciiLower(name) == "english") return;
  const std::string path = qm::FindLanguageFile(name);
  if (!path.empty()) qm::LoadLanguage(path);
}
