/*
 * Parses version texts from the version page and from the program itself into TVersionRecord, then
 * compares and formats them; TGetLatestAvailableVersion fetches the page on its own thread. The
 * thread starts itself when constructed. Execute downloads the page into a unique temporary file,
 * reads it, deletes it and keeps the right-trimmed text. DoTerminate then runs in the main thread:
 * it reports Completed or Failed through the status function and hands the text and the success
 * flag to the callback. The status function is state shared across threads, guarded by StatusLock.
 */
#include "sync/check_for_newer_version_unit.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "store/folders.h"
#include "store/page_lines.h"
#include "store/proxy_settings.h"
#include "store/settings.h"
#include "sync/get_document_from_url.h"

namespace {

// This limit applies to the untrimmed page, trailing line breaks included.
constexpr size_t kMaxPageTextLength = 16;

std::mutex StatusLock;
TUpdateCheckStatusFunction StatusFunction;

// Leading blanks, then decimal digits only, within 32 unsigned bits: no sign,
// no hexadecimal, nothing after the digits.
std::optional<uint32_t> PlainDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // An empty or all-blank part fails, so "2..1.0" is malformed.
  if (i == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // This is checked after every digit, so the 64-bit sum never overflows: "4294967296" fails,
    // while "4294967295" passes.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Splits at the first dot; nothing when there is none.
std::optional<std::pair<std::string_view, std::string_view>> SplitAtDot(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::make_pair(text.substr(0, dot), text.substr(dot + 1));
}

// "a.b.c.d": the last part runs to the end, so a fifth part makes it malformed.
std::optional<TVersionRecord> FourDecimals(std::string_view text) {
  const auto first = SplitAtDot(text);
  if (!first) return std::nullopt;
  const auto second = SplitAtDot(first->second);
  if (!second) return std::nullopt;
  const auto third = SplitAtDot(second->second);
  if (!third) return std::nullopt;
  const auto major = PlainDecimal(first->first);
  const auto minor = PlainDecimal(second->first);
  const auto number = PlainDecimal(third->first);
  const auto stage = PlainDecimal(third->second);
  if (!major || !minor || !number || !stage) return std::nullopt;
  return TVersionRecord{*major, *minor, *number, *stage};
}

// "major.minor[ stage-word[ number]]".
std::optional<TVersionRecord> WordedVersion(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = PlainDecimal(text.substr(0, dot));
  if (!major) return std::nullopt;
  struct Word {
    std::string_view text;
    uint32_t stage;
  };
  // The words are searched anywhere in the text in this order, and the first one found decides.
  static constexpr Word kWords[] = {{"beta", 2}, {"alpha", 1}, {"RC", 3}};
  for (const Word& word : kWords) {
    const size_t at = text.find(word.text);
    if (at == std::string_view::npos) continue;
    // The minor is followed by one blank before the word.
    if (at < dot + 2) return std::nullopt;
    // The minor runs from after the dot to the blank before the word: in "2.1 beta 3" the dot is
    // at 1 and the word at 4, so substr(2, 1) gives "1".
    const auto minor = PlainDecimal(text.substr(dot + 1, at - dot - 2));
    if (!minor) return std::nullopt;
    const std::string_view rest = text.substr(at + word.text.size());
    // A word with no number after it counts as number 1: "2.0 RC" is 2.0 RC 1.
    if (rest.empty()) return TVersionRecord{*major, *minor, 1, word.stage};
    // Leading blanks are skipped here, so " 3" and "3" (as in "RC3") both give 3.
    const auto number = PlainDecimal(rest);
    if (!number) return std::nullopt;
    return TVersionRecord{*major, *minor, *number, word.stage};
  }
  // Without a word, only "major.minor" is taken, with number and stage 0.
  const auto minor = PlainDecimal(text.substr(dot + 1));
  if (!minor) return std::nullopt;
  return TVersionRecord{*major, *minor, 0, 0};
}

std::string RightTrimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

void ShowStatus(TUpdateCheckStatus status) {
  // The function is copied under the lock and called outside it, so it may itself call
  // SetUpdateCheckStatusFunction without deadlocking on the non-recursive mutex.
  TUpdateCheckStatusFunction function;
  {
    std::lock_guard<std::mutex> lock(StatusLock);
    function = StatusFunction;
  }
  if (function) function(status);
}

}  // namespace

TVersionRecord ParseLatestVersionText(const std::string& text) {
  if (text.empty() || text.size() >= kMaxPageTextLength) return {};
  // The page's trailing line breaks and blanks are no part of the version.
  return FourDecimals(RightTrimmed(text)).value_or(TVersionRecord{});
}

TVersionRecord ParseProductVersionText(const std::string& text) {
  if (text.empty()) return {};
  if (const auto built = FourDecimals(text)) return *built;
  return WordedVersion(text).value_or(TVersionRecord{});
}

bool IsNewerVersion(uint32_t ownMajor, uint32_t ownMinor, uint32_t ownNumber, uint32_t ownStage,
                    uint32_t latestMajor, uint32_t latestMinor, uint32_t latestNumber, uint32_t latestStage) {
  if (latestMajor != ownMajor) return latestMajor > ownMajor;
  if (latestMinor != ownMinor) return latestMinor > ownMinor;
  if (ownStage != 0 && (ownStage < latestStage || latestStage == 0)) return true;
  // At the same stage, a higher number wins, and so does a latest number of 0 against a nonzero
  // own number: own 2.1 release 4 against latest 2.1 release 0 gives true.
  if (ownStage == latestStage) return latestNumber > ownNumber || (latestNumber == 0 && ownNumber > 0);
  // An own release against a latest pre-release, or a later own stage, is never newer.
  return false;
}

bool IsNewerVersion(const TVersionRecord& own, const TVersionRecord& latest) {
  return IsNewerVersion(own.Major, own.Minor, own.Number, own.Stage, latest.Major, latest.Minor,
                        latest.Number, latest.Stage);
}

std::string FormatVersionText(uint32_t major, uint32_t minor, uint32_t number, uint32_t stage) {
  if (major == 0 && minor == 0 && number == 0 && stage == 0) return "";
  std::string text = std::to_string(major) + "." + std::to_string(minor);
  // For alpha and beta a blank goes before the number, so number 0 leaves "2.0 alpha "; RC takes
  // its number directly, as in "2.0 RC3".
  switch (stage) {
    case 1:
      text += " alpha ";
      break;
    case 2:
      text += " beta ";
      break;
    case 3:
      text += " RC";
      break;
    default:
      // A release, or any stage beyond 3, adds a blank only when a number follows: "2.0 4".
      if (number != 0) text += " ";
  }
  if (number != 0) text += std::to_string(number);
  return text;
}

std::string FormatVersionText(const TVersionRecord& version) {
  return FormatVersionText(version.Major, version.Minor, version.Number, version.Stage);
}

std::string VersionPageURL() {
  // The server comes from the settings, with a built-in default; the page's path is always
  // appended.
  return ReadStringSetting("UpdateCheckServer", "https://brindlecot.example") + "/checkupdate/QLM/index.htm";
}

void SetUpdateCheckStatusFunction(TUpdateCheckStatusFunction function) {
  std::lock_guard<std::mutex> lock(StatusLock);
  StatusFunction = std::move(function);
}

TGetLatestAvailableVersion::TGetLatestAvailableVersion(TUpdateCheckDone callback)
    : Callback_(std::move(callback)) {
  // Resume comes last, after Callback_ is set, so the running thread finds the object complete.
  SetPriority(tpNormal);
  SetFreeOnTerminate(true);
  Resume();
}

TGetLatestAvailableVersion::~TGetLatestAvailableVersion() = default;

void TGetLatestAvailableVersion::Execute() {
  // Synchronize runs the status display in the main thread.
  Synchronize([] { ShowStatus(TUpdateCheckStatus::Checking); });
  const std::string folder = TempDirectoryPath();
  // Each early return leaves Success_ at 0, so DoTerminate reports Failed and the callback gets an
  // empty text and false.
  if (folder.empty()) return;
  const std::string file = MakeUniqueFileName(folder, "qlm", "");
  if (!GetDocumentFromURL(VersionPageURL(), file, ReadProxySettings(), false)) return;
  const std::optional<std::string> text = LoadPageText(file);
  // The page has been read; nothing of it stays behind.
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove(file, ec);
  if (!text) return;
  PageText_ = RightTrimmed(*text);
  // Success_ is set only after PageText_ holds the text.
  Success_ = 1;
}

void TGetLatestAvailableVersion::DoTerminate() {
  Synchronize([this] {
    ShowStatus(Success_ == 1 ? TUpdateCheckStatus::Completed : TUpdateCheckStatus::Failed);
    if (Callback_) Callback_(PageText_, Success_ == 1);
  });
}
