/*
 * Builds a 256-entry lookup table in the constructor, and then runs every checksum of a buffer,
 * string or file through Update. Each one starts the register at all ones and inverts the result.
 * The hex forms only format that final value, and a file that fails to read is reported once
 * through the optional reporter.
 */
#include "store/crc32.h"

#include <cstdio>
#include <memory>

namespace {
// The CRC-32 polynomial in its normal, most-significant-bit-first form; the constructor reflects
// each table entry so that Update can shift to the right.
constexpr uint32_t kPolynomial = 0x04C11DB7;
}

CalculateCRC32::CalculateCRC32(ErrorReporter reportError) : ReportError_(std::move(reportError)) {
  for (uint32_t i = 0; i < 256; ++i) {
    // Reflecting the index, dividing it bit by bit from the top and reflecting the 32-bit result
    // gives the same entry as a table built directly with the reflected polynomial.
    uint32_t reg = Reflect(i, 8) << 24;
    for (int bit = 0; bit < 8; ++bit) reg = (reg << 1) ^ ((reg & 0x80000000u) ? kPolynomial : 0);
    Table_[i] = Reflect(reg, 32);
  }
}

uint32_t CalculateCRC32::Reflect(uint32_t value, int n) {
  uint32_t result = 0;
  for (int bit = 0; bit < n; ++bit) {
    result = (result << 1) | (value & 1u);
    value >>= 1;
  }
  return result;
}

uint32_t CalculateCRC32::Update(uint32_t reg, const unsigned char* bytes, size_t count) const {
  // The low byte of the register, combined with the next input byte, picks the table entry, and
  // the register moves down by eight bits.
  for (size_t i = 0; i < count; ++i) reg = (reg >> 8) ^ Table_[(reg ^ bytes[i]) & 0xFF];
  return reg;
}

uint32_t CalculateCRC32::BufferCRC(const void* bytes, size_t count) const {
  // The preset of all ones and the final inversion make an empty buffer give 0.
  return ~Update(0xFFFFFFFFu, static_cast<const unsigned char*>(bytes), count);
}

uint32_t CalculateCRC32::StringCRC(std::string_view text) const {
  return BufferCRC(text.data(), text.size());
}

std::string CalculateCRC32::StringCRCHex(std::string_view text) const { return ToHex(StringCRC(text)); }

std::optional<uint32_t> CalculateCRC32::FileCRC(const std::string& fileName) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
  uint32_t reg = 0xFFFFFFFFu;
  bool failed = !file;
  if (file) {
    unsigned char buffer[64 * 1024];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) reg = Update(reg, buffer, got);
    // The loop ends both at end of file and on a read error, so ferror tells them apart.
    failed = std::ferror(file.get()) != 0;
  }
  if (failed) {
    if (ReportError_) ReportError_("Error in CRC module.");
    return std::nullopt;
  }
  return ~reg;
}

std::optional<std::string> CalculateCRC32::FileCRCHex(const std::string& fileName) const {
  const std::optional<uint32_t> crc = FileCRC(fileName);
  if (!crc) return std::nullopt;
  return ToHex(*crc);
}

std::string CalculateCRC32::ToHex(uint32_t crc) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex(8, '0');
  // The digits are filled from the right, so 0x1A gives "0000001A".
  for (int i = 7; i >= 0; --i, crc >>= 4) hex[i] = kDigits[crc & 0xF];
  return hex;
}
