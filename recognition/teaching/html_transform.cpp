/*
 * Collects text edits while the parser walks the page and then applies them in one pass. Parser
 * handlers record tags and changes. Transform then sorts the changes by start and copies the text
 * around each one, inserting whatever its producer returns.
 */
#include "recognition/teaching/html_transform.h"

#include <algorithm>
#include <utility>

#include "platform/ascii.h"

HtmlTransformBase::HtmlTransformBase(std::string_view text, std::string pageURL)
    : parser_(text), text_(text), pageURL_(std::move(pageURL)) {}

HtmlTransformBase::~HtmlTransformBase() = default;

// Shorter first on equal starts, so an insertion at 10 (10..10) goes before a replacement of
// 10..15 and both apply.
bool HtmlTransformBase::ChangesOrder(const TChanges& a, const TChanges& b) {
  if (a.Start != b.Start) return a.Start < b.Start;
  return a.End - a.Start < b.End - b.Start;
}

std::string HtmlTransformBase::Transform() {
  result_.clear();
  parser_.Parse();
  // Stable, so changes with the same start and length keep the order they were recorded in.
  std::stable_sort(changes_.begin(), changes_.end(), &HtmlTransformBase::ChangesOrder);
  size_t position = 0;
  for (const TChanges& change : changes_) {
    // A change reaching into the one applied before it is dropped alone; the
    // changes after it still apply, so one odd tag cannot leave the rest of
    // the page untransformed.
    if (change.Start < position) continue;
    // E.g. position 4 and a change over 9..12: bytes 4..8 are copied, then the replacement, and
    // copying resumes at 12.
    result_.append(text_, position, change.Start - position);
    result_ += change.Replacement(change, *change.UserData);
    position = change.End;
  }
  if (position < text_.size()) result_.append(text_, position, std::string_view::npos);
  return result_;
}

void HtmlTransformBase::RecordChange(ReplacementProducer producer, size_t start, size_t end,
                                     size_t rangeBegin, size_t rangeEnd) {
  changes_.push_back(TChanges{producer, this, start, end, rangeBegin, rangeEnd});
}

size_t HtmlTransformBase::RecordTag(Str name, size_t contentBegin, const TAttributes& attributes) {
  const size_t index = tags_.size();
  // The content end stays unset until the tag is closed.
  tags_.push_back(Tag{name, Str{contentBegin, Str::kUnset}, attributes});
  // Keyed in lower case, so «</A>» finds an «<a>».
  openTags_[qm::AsciiLower(name.View(text_))].push_back(index);
  return index;
}

long HtmlTransformBase::MostRecentOpenTag(std::string_view name) {
  const auto found = openTags_.find(qm::AsciiLower(name));
  if (found == openTags_.end()) return -1;
  std::vector<size_t>& open = found->second;
  while (!open.empty() && !tags_[open.back()].IsOpen()) open.pop_back();
  return open.empty() ? -1 : static_cast<long>(open.back());
}

// An empty replacement deletes the range.
std::string HtmlTransformBase::Nothing(const TChanges&, const HtmlTransformBase&) { return {}; }

const HtmlTransformBase::TAttribute* HtmlTransformBase::FindAttribute(const TAttributes& attributes,
                                                                      std::string_view name) const {
  const auto found = std::find_if(attributes.begin(), attributes.end(), EqAttrNameI(text_, name));
  return found == attributes.end() ? nullptr : &*found;
}
