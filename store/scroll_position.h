#pragma once
// The scroll position of a page shown for a topic, and its text form in the
// topic files. The browser side that reads and applies it lives elsewhere; the
// store only needs the value.
#include <cstdint>
#include <string>
#include <string_view>

class TScrollPosition {
 public:
  // Where the browser applies the pixels; without a setter there is no position.
  enum TSetter { none, SetOverDocElement, SetOverBody };

  TScrollPosition() = default;
  TScrollPosition(int32_t pixels, TSetter setter) : Pixels_(pixels), Setter_(setter) {}

  int32_t Pixels() const { return Pixels_; }
  TSetter Setter() const { return Setter_; }
  bool IsPosition() const { return Setter_ != none; }

  bool operator==(const TScrollPosition& o) const { return Pixels_ == o.Pixels_ && Setter_ == o.Setter_; }
  bool operator!=(const TScrollPosition& o) const { return !(*this == o); }

 private:
  int32_t Pixels_ = 0;
  TSetter Setter_ = none;
};

// "" without a setter, else "SetOverDocElement:<pixels>" or "SetOverBody:<pixels>".
std::string ScrollPositionToText(const TScrollPosition& position);

// The reverse; anything it does not understand is no position. Never fails.
TScrollPosition ScrollPositionFromText(std::string_view text);
