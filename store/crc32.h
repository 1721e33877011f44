#pragma once
// The standard reflected CRC-32 (ISO-HDLC, IEEE 802.3, zlib) of a file, a
// string or a buffer; "123456789" gives CBF43926.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class CalculateCRC32 {
 public:
  // Receives "Error in CRC module." when a file cannot be read; the window
  // layer shows it, the store never does.
  using ErrorReporter = std::function<void(const std::string& message)>;

  explicit CalculateCRC32(ErrorReporter reportError = nullptr);

  // The low n bits (1..32) of the value in reverse order; higher bits dropped.
  static uint32_t Reflect(uint32_t value, int n);

  uint32_t BufferCRC(const void* bytes, size_t count) const;
  uint32_t StringCRC(std::string_view text) const;
  std::string StringCRCHex(std::string_view text) const;

  // nullopt, after reporting the error, when the file cannot be opened or a
  // read fails, so that a damaged file never passes for an empty one.
  std::optional<uint32_t> FileCRC(const std::string& fileName) const;
  std::optional<std::string> FileCRCHex(const std::string& fileName) const;

  // Exactly eight upper-case hexadecimal digits.
  static std::string ToHex(uint32_t crc);

 private:
  uint32_t Update(uint32_t reg, const unsigned char* bytes, size_t count) const;

  uint32_t Table_[256];
  ErrorReporter ReportError_;
};
