#pragma once
// Whether a newer version of the program exists: a worker downloads the
// maker's version page and hands its text to the main window, which compares
// it with the program's own version by the functions below.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/thread.h"

// major, minor, number, stage (0 release, 1 alpha, 2 beta, 3 RC); all zeros
// means unknown and is never newer than anything.
struct TVersionRecord {
  uint32_t Major = 0;
  uint32_t Minor = 0;
  uint32_t Number = 0;
  uint32_t Stage = 0;
  bool operator==(const TVersionRecord& o) const {
    return Major == o.Major && Minor == o.Minor && Number == o.Number && Stage == o.Stage;
  }
};

// The version page: four dot-separated decimals ("2.1.2.2" is 2.1 beta 2).
// An empty text, one of 16 characters or more, and any malformed one (a
// missing part, a part that is no plain decimal of 32 bits) give all zeros.
// Never throws, never shows anything.
TVersionRecord ParseLatestVersionText(const std::string& text);

// The own version: four dot-separated decimals as the build writes them, or
// "major.minor", optionally a blank, "alpha", "beta" or "RC" and a number
// ("2.1 beta 3"). Malformed text gives all zeros.
TVersionRecord ParseProductVersionText(const std::string& text);

bool IsNewerVersion(uint32_t ownMajor, uint32_t ownMinor, uint32_t ownNumber, uint32_t ownStage,
                    uint32_t latestMajor, uint32_t latestMinor, uint32_t latestNumber, uint32_t latestStage);
bool IsNewerVersion(const TVersionRecord& own, const TVersionRecord& latest);

// "2.1 beta 2", "2.0 RC3", "2.0 alpha ", "2.0", "2.0 4"; "" only for all zeros.
std::string FormatVersionText(uint32_t major, uint32_t minor, uint32_t number, uint32_t stage);
std::string FormatVersionText(const TVersionRecord& version);

// The address of the version page: the setting "UpdateCheckServer" followed
// by the page's path.
std::string VersionPageURL();

// What the check shows in the main window's status bar.
enum class TUpdateCheckStatus { Checking, Completed, Failed };
using TUpdateCheckStatusFunction = std::function<void(TUpdateCheckStatus)>;
// Set by the main window; called in the main thread. Empty: nothing shown.
void SetUpdateCheckStatusFunction(TUpdateCheckStatusFunction function);

// The page text (right-trimmed) and whether the download succeeded.
using TUpdateCheckDone = std::function<void(const std::string& pageText, bool success)>;

class TGetLatestAvailableVersion final : public TThread {
 public:
  // Starts at once and frees itself at its end; the caller keeps no pointer.
  // The callback runs in the main thread (not at all once the program
  // closes); an empty one is not called.
  explicit TGetLatestAvailableVersion(TUpdateCheckDone callback);
  ~TGetLatestAvailableVersion() override;

 protected:
  void Execute() override;
  void DoTerminate() override;

 private:
  TUpdateCheckDone Callback_;
  uint8_t Success_ = 0;
  std::string PageText_;
};
