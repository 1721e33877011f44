#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) into a
// caller's buffer of fixed size.
#include <cstddef>

// Encodes `length` bytes into `buffer`, whose capacity is `bufferLength` on
// entry; on success `bufferLength` holds the number of characters written (no
// terminator). Refuses, writing nothing, when the encoded text does not fit.
bool EncodeBase64(const void* bytes, std::size_t length, char* buffer, std::size_t& bufferLength);
