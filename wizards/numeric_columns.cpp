/*
 * Decides which columns of recognised topic rows count replies and views. DetectNumericColumns
 * decodes and trims each cell of its own copy of the rows, keeps the columns where CellValue
 * accepts the cell on every row, and ranks them by mean: the smallest mean gives replies and, only
 * when exactly two pass, the largest gives views.
 */
#include "wizards/numeric_columns.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "recognition/charset/proper_charset.h"
#include "store/char_set.h"
#include "store/text_helpers.h"

namespace {

// Blanks, control characters and the decoded no-break space, which pages
// put around a count as often as a blank.
std::string TrimCell(const std::string& text) {
  std::string_view v(text);
  const std::string_view nbsp("\xC2\xA0");
  // Each pass strips at most one blank or no-break space from each end, and passes repeat until
  // one changes nothing; a cell of only blanks ends empty.
  for (bool changed = true; changed && !v.empty();) {
    changed = false;
    if (static_cast<unsigned char>(v.front()) <= ' ')
      v.remove_prefix(1), changed = true;
    else if (v.substr(0, 2) == nbsp)
      v.remove_prefix(2), changed = true;
    if (v.empty()) break;
    if (static_cast<unsigned char>(v.back()) <= ' ')
      v.remove_suffix(1), changed = true;
    else if (v.size() >= 2 && v.substr(v.size() - 2) == nbsp)
      v.remove_suffix(2), changed = true;
  }
  return std::string(v);
}

// The digits as a 32-bit signed value; false for anything else.
bool CellValue(const std::string& text, int64_t& value) {
  static const TCharSet digits("0123456789");
  if (text.empty() || !ConsistsOfCharSet(text, digits)) return false;
  value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Checked after every digit, so the int64 never overflows; 2147483648 is refused.
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  return true;
}

}  // namespace

void DetectNumericColumns(std::vector<TDocumentItem> rows, std::string& replyColumnID,
                          std::string& viewColumnID) {
  replyColumnID.clear();
  viewColumnID.clear();
  if (rows.empty()) return;
  const TProperCharset decoder(0);
  for (TDocumentItem& row : rows)
    for (TDocumentItem::TInfoFieldString& s : row.InfoFieldStrings)
      s.Text = TrimCell(decoder.Convert(s.Text));

  std::vector<std::pair<std::string, double>> numeric;
  // Columns are taken by position from the first row; a later row that is shorter, or holds
  // anything but digits there, rules the column out.
  for (size_t j = 0; j < rows.front().InfoFieldStrings.size(); ++j) {
    int64_t sum = 0;
    bool isNumeric = true;
    for (const TDocumentItem& row : rows) {
      int64_t value = 0;
      if (row.InfoFieldStrings.size() <= j || !CellValue(row.InfoFieldStrings[j].Text, value)) {
        isNumeric = false;
        break;
      }
      sum += value;
    }
    if (isNumeric)
      numeric.emplace_back(rows.front().InfoFieldStrings[j].ID,
                           static_cast<double>(sum) / static_cast<double>(rows.size()));
  }
  // Descending by mean, stable for ties: means 12.5 and 340 sort as 340, 12.5, so the 12.5 column
  // becomes replies and the 340 one views; three passing columns leave views empty.
  std::stable_sort(numeric.begin(), numeric.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (!numeric.empty()) replyColumnID = numeric.back().first;
  if (numeric.size() == 2) viewColumnID = numeric.front().first;
}
