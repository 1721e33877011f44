/*
 * A reference decoder for HTML character references that runs over the input byte by byte as a
 * state machine. w is the output, and a holds the digits or entity name read so far. Tests and the
 * fuzz target compare the converter's output on ASCII input with it.
 */
#pragma once
// For tests and the fuzz target: the reference conversion table followed
// literally, to compare the converter with.
#include <algorithm>
#include <cctype>
#include <string>

#include "recognition/charset/proper_charset.h"
#include "store/text_codecs.h"

namespace proper_charset_test {

// The conversion table followed step by step, with the accumulator as a
// string: what the converter must match on ASCII input.
inline std::string ConvertByTheTable(const std::string& in) {
  // Entity names resolve through the shared table; a code of 0 is read as unknown.
  const auto& entities = TProperCharset::THTMLEntities::Instance();
  enum { Plain, AfterAmpersand, AfterHash, InDecimal, InHex, InName } state = Plain;
  std::string w, a;
  // Remembers whether the reference used x or X, so that spelling can be written back when no hex
  // digit follows.
  char x = 'x';
  auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  // Digits are summed under a cap of 2^40 so long runs cannot overflow. A value over 2147483647 is
  // written back as &# and its digits, and returning false stops a following ';' from being
  // dropped. Zero decodes to U+FFFD.
  auto decodeDecimal = [&] {
    unsigned long long v = 0;
    for (char d : a) v = std::min<unsigned long long>(v * 10 + (d - '0'), 1ULL << 40);
    if (v > 2147483647ULL) {
      w += "&#" + a;
      return false;
    }
    qm::AppendUtf8(w, v == 0 ? U'\uFFFD' : static_cast<char32_t>(v));
    return true;
  };
  // Unlike decimal, large hex values are clamped to 0x7FFFFFFF instead of being written back.
  auto decodeHex = [&] {
    unsigned long long v = 0;
    for (char d : a)
      v = std::min<unsigned long long>(v * 16 + std::stoi(std::string(1, d), nullptr, 16), 1ULL << 40);
    qm::AppendUtf8(w,
                   v == 0 ? U'\uFFFD' : static_cast<char32_t>(std::min<unsigned long long>(v, 0x7FFFFFFF)));
  };
  // Ends a number. A ';' is swallowed only after a decoded number, and an '&' that is not the last
  // byte opens a new reference.
  auto terminator = [&](bool decoded, char c, bool last) {
    state = Plain;
    if (c == '&' && !last)
      state = AfterAmpersand;
    else if (!(decoded && c == ';'))
      w += c;
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // A reference still open at the last byte is settled on it. A lone & and a bare &# or &x stay
    // literal, and digits are decoded. A name without ';' is decoded only when the table gives it
    // a code from 1 to 255.
    const bool last = i + 1 == in.size();
    const bool digit = c >= '0' && c <= '9';
    switch (state) {
      case Plain:
        if (c == '&' && !last)
          state = AfterAmpersand;
        else
          w += c;
        break;
      case AfterAmpersand:
        if (c == '#' && !last) {
          state = AfterHash;
        } else if (c == '&' && !last) {
          w += '&';
        } else if (last) {
          w += '&';
          w += c;
        } else {
          a = c;
          state = InName;
        }
        break;
      case AfterHash:
        if (digit) {
          a = c;
          state = InDecimal;
          if (last) decodeDecimal();
        } else if ((c == 'x' || c == 'X') && !last) {
          a.clear();
          x = c;
          state = InHex;
        } else {
          w += "&#";
          state = Plain;
          if (c == '&' && !last)
            state = AfterAmpersand;
          else
            w += c;
        }
        break;
      case InDecimal:
        if (digit && !last) {
          a += c;
        } else if (digit) {
          a += c;
          decodeDecimal();
          state = Plain;
        } else {
          terminator(decodeDecimal(), c, last);
        }
        break;
      case InHex:
        if (isHex(c) && !last) {
          a += c;
        } else if (a.empty() && !isHex(c)) {
          w += "&#";
          w += x;
          state = Plain;
          if (c == '&' && !last)
            state = AfterAmpersand;
          else
            w += c;
        } else if (isHex(c)) {
          a += c;
          decodeHex();
          state = Plain;
        } else {
          decodeHex();
          terminator(true, c, last);
        }
        break;
      case InName: {
        if (c == ';') {
          const auto code = entities.Lookup(a);
          if (code != 0)
            qm::AppendUtf8(w, code);
          else
            w += "&" + a + ";";
          state = Plain;
          break;
        }
        const auto code = entities.Lookup(a + c);
        const bool latin1 = code >= 1 && code <= 255;
        // A name the table maps into 1..255 is decoded even without ';'. When a ';' follows, it
        // keeps accumulating so the ';' branch decodes it.
        if (latin1 && !last && in[i + 1] != ';') {
          qm::AppendUtf8(w, code);
          a.clear();
          state = Plain;
        } else if (latin1 && last) {
          qm::AppendUtf8(w, code);
        } else if (last) {
          w += "&" + a + c;
        } else if (c == '&') {
          w += "&" + a;
          a.clear();
          state = AfterAmpersand;
        } else {
          a += c;
        }
        break;
      }
    }
  }
  return w;
}

}  // namespace proper_charset_test
