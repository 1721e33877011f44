#pragma once
// Read-only INI files as older versions wrote them ("Resource.info"):
// "[Section]" lines, "Key=Value" lines, ";" comments, CR LF or LF line ends.
// Section and key names match ignoring ASCII letter case; the first section
// and the first key of a name win. Names and values are trimmed of blanks,
// and one pair of matching quotes around a value is dropped. Values are kept
// as the file's bytes.
#include <string>
#include <string_view>
#include <vector>

class TIniFile {
 public:
  // A missing or unreadable file reads as an empty one.
  explicit TIniFile(const std::string& fileName);

  bool Loaded() const { return loaded_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // The value as a decimal number (an optional sign, then digits only); the
  // default when the key is missing, the value is anything else or overflows.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;

 private:
  struct Entry {
    std::string Section;
    std::string Key;
    std::string Value;
  };
  const Entry* Find(std::string_view section, std::string_view key) const;

  std::vector<Entry> entries_;
  bool loaded_ = false;
};
