#include "recognition/charset/proper_charset.h"

#include <cstring>

#include "store/text_codecs.h"

namespace {

enum class TScanState { Plain, AfterAmpersand, AfterHash, InDecimal, InHex, InName };

inline bool IsDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::uint32_t kLargestDecimal = 2147483647;  // a signed 32-bit number
constexpr std::uint32_t kLargestHex = 0x7FFFFFFF;      // larger values count as this

// Finds the references that decode and hands each to emit(sourceStart,
// sourceEnd, code) in text order; every other byte is plain text, so a
// reference that does not decode stays as written. Stops early, returning
// false, when emit does.
template <class TEmit>
bool ScanReferences(std::string_view text, TEmit&& emit) {
  const auto& entities = TProperCharset::THTMLEntities::Instance();
  const char* const s = text.data();
  const std::size_t n = text.size();
  TScanState state = TScanState::Plain;
  std::size_t amp = 0;  // the "&" of the reference being read
  std::uint32_t value = 0;
  bool tooLarge = false;  // a decimal number past kLargestDecimal
  bool anyHexDigit = false;

  // After a number: ";" was consumed by a decoded reference (or is plain text
  // after one that was not); "&" starts the next reference unless it is last;
  // anything else is plain text.
  auto afterNumber = [&](std::size_t i, unsigned char c, bool last) {
    if (c == '&' && !last) {
      amp = i;
      state = TScanState::AfterAmpersand;
    } else {
      state = TScanState::Plain;
    }
  };

  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool last = i + 1 == n;
    switch (state) {
      case TScanState::Plain: {
        const void* next = std::memchr(s + i, '&', n - i);
        if (!next) return true;
        i = static_cast<std::size_t>(static_cast<const char*>(next) - s);
        if (i + 1 == n) return true;  // a final "&" is plain text
        amp = i;
        state = TScanState::AfterAmpersand;
        break;
      }
      case TScanState::AfterAmpersand:
        if (last) return true;
        if (c == '#') {
          state = TScanState::AfterHash;
        } else if (c == '&') {
          amp = i;  // the "&" before was plain text
        } else {
          state = TScanState::InName;  // the name starts at amp + 1
        }
        break;
      case TScanState::AfterHash:
        if (IsDecimalDigit(c)) {
          value = c - '0';
          tooLarge = false;
          if (last) return emit(amp, n, value);
          state = TScanState::InDecimal;
        } else if ((c == 'x' || c == 'X') && !last) {
          value = 0;
          anyHexDigit = false;
          state = TScanState::InHex;
        } else {
          afterNumber(i, c, last);
        }
        break;
      case TScanState::InDecimal:
        if (IsDecimalDigit(c)) {
          if (!tooLarge) {
            const std::uint64_t next = std::uint64_t{value} * 10 + (c - '0');
            tooLarge = next > kLargestDecimal;
            value = static_cast<std::uint32_t>(next);
          }
          if (!last) break;
          return tooLarge || emit(amp, n, value);
        }
        if (!tooLarge && !emit(amp, c == ';' ? i + 1 : i, value)) return false;
        afterNumber(i, c, last);
        break;
      case TScanState::InHex: {
        const int digit = HexDigitValue(c);
        if (digit >= 0) {
          value = value > (kLargestHex >> 4) ? kLargestHex : value * 16 + static_cast<std::uint32_t>(digit);
          anyHexDigit = true;
          if (!last) break;
          return emit(amp, n, value);
        }
        if (anyHexDigit && !emit(amp, c == ';' ? i + 1 : i, value)) return false;
        afterNumber(i, c, last);
        break;
      }
      case TScanState::InName: {
        const std::string_view name(s + amp + 1, i - amp - 1);
        if (c == ';') {
          const std::uint16_t code = entities.Lookup(name);
          if (code != 0 && !emit(amp, i + 1, code)) return false;
          state = TScanState::Plain;
          break;
        }
        // Latin-1 names decode without their ";" as soon as they are complete.
        const std::uint16_t code = entities.Lookup(std::string_view(name.data(), name.size() + 1));
        if (code >= 1 && code <= 255) {
          if (last) return emit(amp, n, code);
          if (s[i + 1] != ';') {
            if (!emit(amp, i + 1, code)) return false;
            state = TScanState::Plain;
            break;
          }
        }
        if (last) return true;
        if (c == '&') {
          amp = i;
          state = TScanState::AfterAmpersand;
        } else if (name.size() + 1 > TProperCharset::THTMLEntities::kLongestName) {
          // No table name is this long: the rest until ";", "&" or the end
          // is plain text whatever follows.
          state = TScanState::Plain;
        }
        break;
      }
    }
  }
  return true;
}

// Assembles the output from the plain runs of the input, decoded by
// decodeRun, and the decoded references; false when decodeRun refuses a run.
template <class TDecodeRun>
bool AssembleOutput(std::string_view text, TDecodeRun&& decodeRun, std::string& out) {
  TProperCharset::TDecodeChange previous;
  const bool complete = ScanReferences(text, [&](std::size_t start, std::size_t end, char32_t code) {
    if (!decodeRun(out, text.substr(previous.SourceEnd, start - previous.SourceEnd))) return false;
    TProperCharset::TDecodeChange change;
    change.SourceStart = start;
    change.SourceEnd = end;
    change.TargetStart = out.size();
    // A NUL would cut the text short wherever it is shown or searched.
    qm::AppendUtf8(out, code == 0 ? U'\uFFFD' : code);
    change.TargetEnd = out.size();
    previous = change;
    return true;
  });
  return complete && decodeRun(out, text.substr(previous.SourceEnd));
}

void ConvertFromCodePage(std::string_view text, int codePage, std::string& out) {
  const qm::TSingleByteDecoder& decoder = qm::TSingleByteDecoder::ForCodePage(codePage);
  AssembleOutput(
      text,
      [&decoder](std::string& o, std::string_view run) {
        decoder.AppendDecoded(o, run);
        return true;
      },
      out);
}

}  // namespace

std::string TProperCharset::Convert(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  switch (Mode) {
    case 1:
      AssembleOutput(
          text,
          [](std::string& o, std::string_view run) {
            qm::AppendUtf8Lenient(o, run);
            return true;
          },
          out);
      break;
    case 2:
      ConvertFromCodePage(Koi8rToWindows1251(std::string(text)), 1251, out);
      break;
    default: {
      // References are ASCII, so the text is valid UTF-8 exactly when every
      // plain run is: one pass settles it, and only text in the legacy code
      // page is scanned again.
      const bool utf8 = AssembleOutput(
          text,
          [](std::string& o, std::string_view run) {
            if (!qm::IsValidUtf8(run)) return false;
            o.append(run);
            return true;
          },
          out);
      if (!utf8) {
        out.clear();
        ConvertFromCodePage(text, qm::LegacyCodePage(), out);
      }
      break;
    }
  }
  return out;
}
