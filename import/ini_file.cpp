/*
 * Parses the INI text once, in the constructor, into a flat list of section, key and value entries
 * in file order, after dropping a UTF-8 byte order mark. Find scans that list with ASCII
 * case-insensitive comparison, so the earliest duplicate wins. The readers return the caller's
 * default when Find misses.
 */
#include "import/ini_file.h"

#include "platform/ascii.h"
#include "platform/regular_file.h"
#include "store/decimal_text.h"

namespace {

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // For " a b\r", first is 1 and the last non-blank is at 3, giving "a b".
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string_view Unquote(std::string_view v) {
  // Only a matching pair is removed: "'x'" gives x, while "\"x'" stays as it is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

TIniFile::TIniFile(const std::string& fileName) {
  std::string text;
  int error = 0;
  if (!qm::ReadRegularFile(fileName, text, error)) return;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  loaded_ = true;

  // Keys before the first section belong to no section and are never found.
  bool inSection = false;
  std::string section;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t eol = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, eol));
    // A final line with no newline is still parsed; rest then becomes empty and ends the loop.
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // A "[" line without "]" ends the current section, so keys are dropped until a well-formed
      // header.
      inSection = close != std::string_view::npos;
      if (inSection) section = std::string(Trim(line.substr(1, close - 1)));
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    entries_.push_back({section, std::string(key), std::string(Unquote(Trim(line.substr(eq + 1))))});
  }
}

const TIniFile::Entry* TIniFile::Find(std::string_view section, std::string_view key) const {
  for (const Entry& e : entries_) {
    if (!qm::AsciiEqualI(e.Section, section)) continue;
    if (qm::AsciiEqualI(e.Key, key)) return &e;
  }
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const Entry* e = Find(section, key);
  return e ? e->Value : std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const Entry* e = Find(section, key);
  if (!e) return defaultValue;
  int32_t value = 0;
  // A value such as "12abc" fails to parse and yields the default.
  return TryDecimalToInt32(e->Value, value) ? value : defaultValue;
}
