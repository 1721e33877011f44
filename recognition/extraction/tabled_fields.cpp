#include "recognition/extraction/tabled_fields.h"

#include <algorithm>
#include <set>
#include <string>

#include "recognition/html/recognition_limits.h"

namespace {

constexpr size_t kNotFound = static_cast<size_t>(-1);

// Finds a string among the page's text strings by text and offsets. The
// strings of a parsed page ascend by Start, so a binary search finds the one
// a scan from the front would find; a list in another order is scanned.
class TTextStringLocator {
 public:
  explicit TTextStringLocator(const std::vector<TTextStringFromDocument>& strings)
      : strings_(strings),
        ascending_(std::adjacent_find(strings.begin(), strings.end(), [](const auto& a, const auto& b) {
                     return a.Start >= b.Start;
                   }) == strings.end()) {}

  size_t Locate(const TTextStringFromDocument& s) const {
    if (!ascending_) {
      auto it = std::find(strings_.begin(), strings_.end(), s);
      return it == strings_.end() ? kNotFound : static_cast<size_t>(it - strings_.begin());
    }
    auto it =
        std::lower_bound(strings_.begin(), strings_.end(), s.Start,
                         [](const TTextStringFromDocument& a, int32_t start) { return a.Start < start; });
    return it != strings_.end() && *it == s ? static_cast<size_t>(it - strings_.begin()) : kNotFound;
  }

 private:
  const std::vector<TTextStringFromDocument>& strings_;
  bool ascending_;
};

// Title j's block: the text strings after it up to the next title (not
// included), or to the end of the strings. begin is kNotFound when the title
// is not among the strings or is the last of them: such a title is passed over.
struct TBlock {
  size_t title = kNotFound;
  size_t end = 0;
};

std::vector<TBlock> TitleBlocks(const std::vector<TTextStringFromDocument>& textStrings,
                                const std::vector<TTextStringFromDocument>& titles) {
  const TTextStringLocator locator(textStrings);
  std::vector<size_t> located(titles.size());
  for (size_t j = 0; j < titles.size(); ++j) located[j] = locator.Locate(titles[j]);
  std::vector<TBlock> blocks(titles.size());
  for (size_t j = 0; j < titles.size(); ++j) {
    const size_t at = located[j];
    if (at == kNotFound || at + 1 >= textStrings.size()) continue;
    size_t end = textStrings.size();
    // Scanning on from the title stops at the next title only when it follows.
    if (j + 1 < titles.size() && located[j + 1] != kNotFound && located[j + 1] > at) end = located[j + 1];
    blocks[j] = {at, end};
  }
  return blocks;
}

// The distinct second values of the coefficients.
template <typename Coefficients>
std::vector<int32_t> SecondValues(const Coefficients& coefficients) {
  std::vector<int32_t> seconds;
  for (const TTabledCoefficient& c : coefficients)
    if (std::find(seconds.begin(), seconds.end(), c.second) == seconds.end()) seconds.push_back(c.second);
  return seconds;
}

}  // namespace

bool CoefficientVectorCountLess(const TTabledCoefficientVectorAndQuantify& a,
                                const TTabledCoefficientVectorAndQuantify& b) {
  return a.Quantify < b.Quantify;
}

int32_t FindTabledCoefficient(const std::vector<TTabledCoefficient>& learned, size_t index) {
  if (index >= learned.size()) return -1;
  const std::set<TTabledCoefficient, TTabledCoefficientsCompare> distinct(learned.begin(), learned.end());
  int32_t place = 0;
  for (const TTabledCoefficient& c : distinct) {
    if (c == learned[index]) return place;
    ++place;
  }
  return -1;
}

void LearnTabledCoefficients(const TTabledCoefficientDetermination& determination,
                             const std::vector<TTextStringFromDocument>& textStrings,
                             const std::vector<TTextStringFromDocument>& titles,
                             std::vector<TTabledCoefficient>& learned) {
  learned.clear();
  if (titles.size() < 2) return;
  const std::vector<TBlock> blocks = TitleBlocks(textStrings, titles);

  // Candidates: what the strings between the first two titles are to the first.
  std::set<TTabledCoefficient, TTabledCoefficientsCompare> candidates;
  if (blocks[0].title != kNotFound) {
    const TTextStringLocator locator(textStrings);
    const size_t second = locator.Locate(titles[1]);
    if (second != kNotFound && second > blocks[0].title) {
      TTabledCoefficientDetermination::TTitle first(determination, titles[0]);
      for (size_t i = blocks[0].title + 1; i < second; ++i) {
        const TTabledCoefficient c = first.Of(textStrings[i]);
        if (c.first != -1) candidates.insert(c);
      }
    }
  }

  // A block's coefficients are the same for every candidate: each is
  // computed once, when a candidate first reaches that block, and kept sorted,
  // since a long first block makes as many candidates as the block has strings.
  // Coefficients at a depth no candidate has match none: they are left unranked.
  const std::vector<int32_t> depths = SecondValues(candidates);
  std::vector<std::vector<TTabledCoefficient>> blockCoefficients(titles.size());
  std::vector<bool> computed(titles.size(), false);
  auto holds = [&](size_t j, const TTabledCoefficient& c) {
    auto& coefficients = blockCoefficients[j];
    if (!computed[j]) {
      TTabledCoefficientDetermination::TTitle title(determination, titles[j], &depths);
      for (size_t i = blocks[j].title + 1; i < blocks[j].end; ++i)
        coefficients.push_back(title.Of(textStrings[i]));
      std::sort(coefficients.begin(), coefficients.end(), TTabledCoefficientsCompare());
      computed[j] = true;
    }
    return std::binary_search(coefficients.begin(), coefficients.end(), c, TTabledCoefficientsCompare());
  };

  std::vector<TTabledCoefficientVectorAndQuantify> groups;
  for (const TTabledCoefficient& c : candidates) {
    bool kept = true;
    for (size_t j = 0; j < titles.size() && kept; ++j)
      if (blocks[j].title != kNotFound) kept = holds(j, c);
    if (!kept) continue;
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const TTabledCoefficientVectorAndQuantify& g) {
          return g.Coefficients.front().second == c.second;
        });
    if (group == groups.end()) group = groups.insert(groups.end(), TTabledCoefficientVectorAndQuantify{});
    group->Coefficients.push_back(c);
    group->Quantify = static_cast<int32_t>(group->Coefficients.size());
  }
  if (groups.empty()) return;
  std::stable_sort(groups.begin(), groups.end(), CoefficientVectorCountLess);
  learned = groups.back().Coefficients;
}

void AttachTabledFieldStrings(const TTabledCoefficientDetermination& determination,
                              const std::vector<TTextStringFromDocument>& textStrings,
                              const std::vector<TTextStringFromDocument>& titles,
                              const std::vector<TTabledCoefficient>& learned, size_t firstSlot,
                              std::vector<TDocumentItem>& items, const std::function<bool()>& stop) {
  size_t most = 0;
  for (const TDocumentItem& item : items) most = std::max(most, item.InfoFieldStrings.size());
  const size_t slotBase = std::max(most, firstSlot);

  std::vector<std::string> ids;
  ids.reserve(learned.size());
  for (const TTabledCoefficient& c : learned) {
    TTabledInfoField field;
    field.Coefficient = c;
    ids.push_back(field.GetID());
  }

  // Coefficients at a depth no learned one has match none: they are left unranked.
  const std::vector<int32_t> depths = SecondValues(learned);
  const bool learnsNoDistance =
      std::any_of(learned.begin(), learned.end(), [](const TTabledCoefficient& c) { return c.first == -1; });

  const std::vector<TBlock> blocks = TitleBlocks(textStrings, titles);
  for (size_t j = 0; j < titles.size(); ++j) {
    if (stop && (j & 0xFFF) == 0xFFF && stop()) throw TRecognitionStopped();
    if (blocks[j].title == kNotFound) continue;
    if (items.size() < j + 1) items.resize(j + 1);
    if (learned.empty()) continue;
    auto& fields = items[j].InfoFieldStrings;
    TTabledCoefficientDetermination::TTitle title(determination, titles[j], &depths);
    for (size_t i = blocks[j].title + 1; i < blocks[j].end; ++i) {
      const TTabledCoefficient c = title.Of(textStrings[i]);
      // Most strings have no distance to their title: one test passes them by.
      if (c.first == -1 && !learnsNoDistance) continue;
      for (size_t f = 0; f < learned.size(); ++f) {
        if (learned[f] != c) continue;
        const size_t slot = slotBase + f;
        if (fields.size() < slot + 1) fields.resize(slot + 1);
        TDocumentItem::TInfoFieldString& cell = fields[slot];
        if (!cell.Text.empty()) cell.Text += ' ';
        cell.Text += textStrings[i].Text;
        cell.ID = ids[f];
      }
    }
  }
}
