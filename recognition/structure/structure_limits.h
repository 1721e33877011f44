#pragma once
// What a learned structure holds at most. A real one has a few fields, each
// taught a few times on page paths of some dozens of tags; a structure file
// (it can come with another person's archive) that claims far more is
// damaged. Its readers count what they take against these bounds, on top of
// checking each count against the bytes left, so that no file makes them
// hold more than a real structure could.
#include <cstdint>

class TStructureBudget {
 public:
  // Fields, example paths, tags and attributes, all together.
  static constexpr uint64_t kMaxElements = uint64_t{1} << 18;
  // Bytes of all texts together.
  static constexpr uint64_t kMaxTextBytes = uint64_t{16} << 20;
  // Bytes of one text (a tag or field name, an attribute value): far beyond
  // any real link or class name, and small enough that comparing pages with
  // it costs what comparing real ones does.
  static constexpr uint64_t kMaxOneTextBytes = uint64_t{64} << 10;

  // False once the structure would hold more than a real one.
  bool TakeElements(uint64_t count) {
    elements_ += count;
    return elements_ <= kMaxElements;
  }
  bool TakeText(uint64_t bytes) {
    if (bytes > kMaxOneTextBytes) return false;
    textBytes_ += bytes;
    return textBytes_ <= kMaxTextBytes;
  }

 private:
  uint64_t elements_ = 0;
  uint64_t textBytes_ = 0;
};
