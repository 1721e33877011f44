/*
 * Tests CalculateCRC32: known CRC values through the string and buffer paths, the Reflect bit
 * reversal, and file CRCs with their error reports. "123456789" gives the usual CRC-32 check value
 * CBF43926. A missing or unreadable file gives nullopt and one call to the optional reporter.
 */
#include "store/crc32.h"

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

TEST(Crc32, CheckValues) {
  const CalculateCRC32 crc;
  // The strings built with a length keep their NUL bytes, so the CRC must follow the length and
  // not stop at a NUL. The hex form is upper case and eight digits, with zero padding.
  const std::pair<std::string, std::string> cases[] = {
      {"123456789", "CBF43926"},
      {"", "00000000"},
      {"x31", "001685F0"},
      {std::string("\0", 1), "D202EF8D"},
      {std::string("a\0b", 3), "15E87871"},
  };
  for (const auto& [bytes, hex] : cases) {
    EXPECT_EQ(crc.StringCRCHex(bytes), hex);
    EXPECT_EQ(CalculateCRC32::ToHex(crc.BufferCRC(bytes.data(), bytes.size())), hex);
  }
  EXPECT_EQ(crc.StringCRC("123456789"), 0xCBF43926u);
}

// Reflect reverses the low n bits and drops the rest: 0xFFFFFF01 with n = 8 keeps 0x01, which
// reverses to 0x80 = 128.
TEST(Crc32, Reflect) {
  EXPECT_EQ(CalculateCRC32::Reflect(1, 8), 128u);
  EXPECT_EQ(CalculateCRC32::Reflect(0x80000000u, 32), 1u);
  EXPECT_EQ(CalculateCRC32::Reflect(0xFFFFFF01u, 8), 128u);
  EXPECT_EQ(CalculateCRC32::Reflect(0xFFFFFFFFu, 32), 0xFFFFFFFFu);
  EXPECT_EQ(CalculateCRC32::Reflect(0b110u, 3), 0b011u);
}

TEST(Crc32, FileCRC) {
  const std::string dir = qmtest::MakeTempDir();
  // The bytes cycle through i * 7 cut to 8 bits, and the file CRC of 200000 of them must match the
  // string CRC.
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  qmtest::WriteFileBytes(dir + "/big.bin", big);
  qmtest::WriteFileBytes(dir + "/check.txt", "123456789");
  qmtest::WriteFileBytes(dir + "/empty.txt", "");

  std::vector<std::string> errors;
  // The reporter gets one message per failed file, so its list counts the failures.
  const CalculateCRC32 crc([&](const std::string& message) { errors.push_back(message); });
  EXPECT_EQ(crc.FileCRCHex(dir + "/check.txt"), "CBF43926");
  EXPECT_EQ(crc.FileCRC(dir + "/big.bin"), crc.StringCRC(big));
  EXPECT_EQ(crc.FileCRCHex(dir + "/empty.txt"), "00000000");
  EXPECT_TRUE(errors.empty());

  EXPECT_EQ(crc.FileCRC(dir + "/missing.txt"), std::nullopt);
  EXPECT_EQ(crc.FileCRCHex(dir), std::nullopt);  // a folder opens but cannot be read
  EXPECT_EQ(errors, (std::vector<std::string>{"Error in CRC module.", "Error in CRC module."}));

  EXPECT_EQ(CalculateCRC32().FileCRC(dir + "/missing.txt"), std::nullopt);  // no reporter: still no crash
}

}  // namespace
