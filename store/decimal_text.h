#pragma once
// Reading the decimal integers that the program's own files hold.
#include <cstdint>
#include <string_view>

// An optional sign followed by decimal digits, nothing else, within the range
// of a 32-bit signed integer. False (value untouched) for anything else,
// including the empty text.
bool TryDecimalToInt32(std::string_view text, int32_t& value);
