#pragma once
// Makes page text readable for display and search: decodes HTML character
// references and the page's charset into UTF-8. Stored text is never
// converted; only what is shown or searched passes through here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TProperCharset {
 public:
  // Page charset codes: 0 the system's default (UTF-8 when the whole text is
  // valid UTF-8, else the locale's legacy code page), 1 UTF-8, 2 KOI8-R. Any
  // other value behaves as 0.
  explicit TProperCharset(unsigned char mode) : Mode(mode) {}

  // UTF-8 text with named, decimal and hexadecimal references decoded;
  // references that cannot be decoded stay exactly as written.
  std::string Convert(std::string_view text) const;

  // The named character references of HTML 4.01, built once before any
  // conversion and only read afterwards, so any thread may use it.
  class THTMLEntities {
   public:
    static constexpr std::size_t kLongestName = 8;  // "thetasym"

    THTMLEntities();
    THTMLEntities(const THTMLEntities&) = delete;
    THTMLEntities& operator=(const THTMLEntities&) = delete;

    // The code of a name (case-sensitive), 0 when it is not in the table.
    std::uint16_t Lookup(std::string_view name) const;
    std::size_t Count() const { return Size; }

    static const THTMLEntities& Instance();

   private:
    struct TSlot {
      std::uint64_t Key;  // the name's bytes, packed
      std::uint16_t Code;
      std::uint8_t Length;  // 0 for a free slot
    };
    static constexpr std::size_t kSlotBits = 9;
    TSlot Slots[std::size_t{1} << kSlotBits];
    std::size_t Size = 0;
  };

  // One decoded reference: its byte range in the input (the ";" included when
  // it ends the reference) and the byte range of its character in the output.
  struct TDecodeChange {
    std::size_t SourceStart = 0;
    std::size_t SourceEnd = 0;
    std::size_t TargetStart = 0;
    std::size_t TargetEnd = 0;
  };

 private:
  unsigned char Mode;
};
