#pragma once
// Puts the interface language back after a test: no language loaded, the
// languages folder beside the test program, no stored settings.
#include <filesystem>

#include "platform/language.h"
#include "platform/paths.h"
#include "ui/start_up.h"

namespace qmtest {

inline void ResetLanguageState() {
  qm::UnloadLanguage();
  qm::SetLanguagesFolderPath("");
  SetProgramStarter(nullptr);
  std::error_code ec;
  std::filesystem::remove(qm::ConfigFolderPath() + "Quillmere Veln.conf", ec);
}

// Resets the language state when made and again when it goes, so that a
// language a test applied never reaches the tests after it, whatever the
// test's outcome.
class TLanguageStateReset {
 public:
  TLanguageStateReset() { ResetLanguageState(); }
  ~TLanguageStateReset() { ResetLanguageState(); }
  TLanguageStateReset(const TLanguageStateReset&) = delete;
  TLanguageStateReset& operator=(const TLanguageStateReset&) = delete;
};

}  // namespace qmtest
