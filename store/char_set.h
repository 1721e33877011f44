#pragma once
// A set of byte characters, one bit per code, passed by value.
#include <bitset>
#include <string_view>

class TCharSet {
 public:
  TCharSet() = default;
  explicit TCharSet(std::string_view members) {
    for (char c : members) Bits_.set(static_cast<unsigned char>(c));
  }

  // Callers build sets of ASCII only; a byte of 128 or more never counts as
  // a member, so UTF-8 sequences never split a word.
  bool Contains(char c) const {
    const unsigned char b = static_cast<unsigned char>(c);
    return b < 128 && Bits_.test(b);
  }

 private:
  std::bitset<256> Bits_;
};
