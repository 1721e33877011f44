/*
 * Tests EncodeBase64, which writes into a caller's buffer: standard alphabet with = padding, no
 * line breaks in long output, and refusal when the output does not fit.
 */
#include "sync/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encoded(const std::string& bytes, std::size_t capacity, bool* ok) {
  // The buffer starts filled with #, so a refused call can be seen to write nothing; length goes
  // in as the capacity and comes back as the written length.
  std::string buffer(capacity, '#');
  std::size_t length = capacity;
  *ok = EncodeBase64(bytes.data(), bytes.size(), buffer.data(), length);
  return *ok ? buffer.substr(0, length) : buffer;
}

TEST(EncodeBase64, StandardAlphabetWithPadding) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {":", "Og=="},
      {std::string("\xfb\xff\x00\xbf", 4), "+/8Avw=="},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Encoded(c.in, 64, &ok), c.out) << c.in;
    EXPECT_TRUE(ok);
  }
}

TEST(EncodeBase64, LongInputStaysOnOneLine) {
  bool ok = false;
  const std::string out = Encoded(std::string(58, 'a'), 256, &ok);
  ASSERT_TRUE(ok);
  // 58 bytes make 20 groups of up to three, each giving 4 characters, so 80.
  EXPECT_EQ(out.size(), 80u);
  EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos);
}

TEST(EncodeBase64, RefusesABufferTooSmallAndWritesNothing) {
  struct Case {
    std::size_t inLength, capacity;
    bool fits;
  };
  // Output takes 4 characters per started group of three bytes and must fit the capacity with no
  // terminator: 192 bytes need 256, 193 need 260, 4 need 8.
  const Case cases[] = {{192, 256, true}, {193, 256, false}, {3, 4, true}, {4, 7, false}, {1, 3, false}};
  for (const Case& c : cases) {
    bool ok = false;
    const std::string out = Encoded(std::string(c.inLength, 'u'), c.capacity, &ok);
    EXPECT_EQ(ok, c.fits) << c.inLength << " into " << c.capacity;
    if (!c.fits) {
      EXPECT_EQ(out, std::string(c.capacity, '#'));
    }
  }
}

}  // namespace
