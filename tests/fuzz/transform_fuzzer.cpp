// Runs the teaching-page conversion (and the disarming of what the page would
// run) and the script removal over arbitrary bytes: every position pair of a
// teaching page names a range of the page it was made from, and removing
// scripts never makes a page longer.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "recognition/teaching/convert_links.h"
#include "recognition/teaching/page_disarm.h"
#include "recognition/teaching/tag_remover.h"

namespace {

// No digit, so that every digit of a teaching page made from a digit-free
// page belongs to a position pair.
const char kPageURL[] = "http://forum.example/f/list.php";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at `p`, moving past it; false when there is none.
bool ReadNumber(const std::string& text, size_t& p, size_t& number) {
  const size_t begin = p;
  number = 0;
  for (; p < text.size() && IsDigit(text[p]); ++p) {
    FUZZ_CHECK(number < (SIZE_MAX - 9) / 10);
    number = number * 10 + static_cast<size_t>(text[p] - '0');
  }
  return p > begin;
}

void CheckPositionPairs(const std::string& page) {
  const std::string teaching = ConvertLinks(page, kPageURL).Transform();
  size_t p = 0;
  while (p < teaching.size()) {
    if (!IsDigit(teaching[p])) {
      ++p;
      continue;
    }
    size_t first = 0, last = 0;
    ReadNumber(teaching, p, first);
    FUZZ_CHECK(p < teaching.size() && teaching[p] == ',');
    ++p;
    FUZZ_CHECK(ReadNumber(teaching, p, last));
    FUZZ_CHECK(first <= last && last < page.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(RemoveScriptElements(page).size() <= page.size());
  MakeTeachingPage(page, kPageURL);

  std::string digitFree = page;
  for (char& c : digitFree) {
    if (IsDigit(c)) c = 'x';
  }
  CheckPositionPairs(digitFree);
  return 0;
}
