#include "recognition/paths/text_strings_parsing.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "recognition/html/recognition_limits.h"
#include "store/page_lines.h"
#include "store/text_helpers.h"

namespace {

using shparser::HtmlElement;

TTagProperties MakeTagProperties(const HtmlElement& element, std::string_view text) {
  TTagProperties tag;
  tag.TagName = element.name.ToString(text);
  tag.Position = static_cast<int32_t>(element.name.begin) - 1;  // the '<' before the name
  tag.Attributes.reserve(element.attributes.size());
  for (const auto& attribute : element.attributes)
    tag.Attributes.push_back({attribute.name.ToString(text), attribute.value.ToString(text)});
  return tag;
}

// What a copy of the tag costs in memory, its strings' heap blocks included.
size_t CopyBytes(const TTagProperties& tag) {
  const auto heap = [](const std::string& s) { return s.size() > 15 ? s.size() + 1 : 0; };
  size_t bytes = sizeof(TTagProperties) + heap(tag.TagName);
  for (const TTagAttribute& a : tag.Attributes) bytes += sizeof(TTagAttribute) + heap(a.Name) + heap(a.Value);
  return bytes;
}

}  // namespace

TTextStringsParsing::TTextStringsParsing() = default;

TTextStringsParsing::TTextStringsParsing(TProgressFunction progress) : progressFunction_(progress) {}

TTextStringsParsing::TTextStringsParsing(TProgressClosure progress) : progressClosure_(std::move(progress)) {}

void TTextStringsParsing::Parse(const std::vector<std::string>& lines,
                                std::vector<TTextStringFromDocument>& strings) {
  ParseText(JoinPageLines(lines), strings);
}

void TTextStringsParsing::ParseText(const std::string& text, std::vector<TTextStringFromDocument>& strings) {
  document_ = std::make_shared<const shparser::HtmlDoc>(text);
  ReportProgress(0);
  CollectTextStrings(strings, false);
  ReportProgress(100);
}

void TTextStringsParsing::ParseTextWithinLimits(const std::string& text,
                                                std::vector<TTextStringFromDocument>& strings) {
  document_ = std::make_shared<const shparser::HtmlDoc>(text);
  ReportProgress(0);
  CollectTextStrings(strings, true);
  ReportProgress(100);
}

void TTextStringsParsing::ReportProgress(int32_t value) const {
  if (progressFunction_) progressFunction_(kParsingStage, value);
  if (progressClosure_) progressClosure_(kParsingStage, value);
}

size_t TTextStringsParsing::CountTagElements(const HtmlElement& root) {
  // Unclosed elements nest the rest of their parent's content, so the tree
  // can be as deep as the page has tags: walk it without recursion.
  size_t count = 0;
  std::vector<const HtmlElement*> pending{&root};
  while (!pending.empty()) {
    const HtmlElement* element = pending.back();
    pending.pop_back();
    if (element->kind == HtmlElement::kTag) ++count;
    for (const HtmlElement& child : element->children) pending.push_back(&child);
  }
  return count;
}

void TTextStringsParsing::CollectTextStrings(std::vector<TTextStringFromDocument>& strings, bool limited) {
  namespace limits = recognition_limits;
  const HtmlElement& root = document_->Root();
  const std::string_view text = document_->Text();
  const size_t total = CountTagElements(root);
  size_t done = 0;
  size_t lastReported = 0;

  struct Frame {
    const HtmlElement* element;
    size_t nextChild;
    bool inPath;
  };
  // The enclosing elements, innermost last, walked with an explicit stack.
  std::vector<Frame> open{{&root, 0, false}};
  // The enclosing elements that enter tag paths, outermost first, with their
  // node in the page's paths; nodes are made when a string first needs them,
  // so the ones made are always the outer part of this stack.
  struct PathTag {
    const HtmlElement* element;
    int32_t node;
  };
  std::vector<PathTag> pathTags;
  size_t made = 0;
  auto paths = std::make_shared<TPagePaths>();
  paths_ = paths;
  size_t keptBytes = 0;  // what the page's nodes cost
  const size_t firstString = strings.size();

  while (!open.empty()) {
    Frame& frame = open.back();
    if (frame.nextChild == frame.element->children.size()) {
      const bool wasTag = frame.element->kind == HtmlElement::kTag;
      if (frame.inPath) {
        pathTags.pop_back();
        made = std::min(made, pathTags.size());
      }
      open.pop_back();
      if (!wasTag) continue;
      ++done;
      if (total != 0 && static_cast<double>(done - lastReported) / static_cast<double>(total) > 0.01) {
        ReportProgress(static_cast<int32_t>(done * 100 / total));
        lastReported = done;
      }
      continue;
    }
    const HtmlElement& child = frame.element->children[frame.nextChild++];
    if (child.kind == HtmlElement::kText) {
      std::string normalized = NormalizeWhitespace(child.content.View(text));
      if (normalized.empty()) continue;
      if (limited) {
        if (strings.size() - firstString >= limits::kMaxTextStrings)
          throw TRecognitionRefused("The page has more than " + std::to_string(limits::kMaxTextStrings) +
                                    " text strings.");
        if (pathTags.size() > limits::kMaxPathTags)
          throw TRecognitionRefused("The page nests text in more than " +
                                    std::to_string(limits::kMaxPathTags) + " tags.");
      }
      for (; made < pathTags.size(); ++made) {
        const int32_t parent = made == 0 ? -1 : pathTags[made - 1].node;
        pathTags[made].node = paths->Add(MakeTagProperties(*pathTags[made].element, text), parent);
        if (!limited) continue;
        keptBytes += CopyBytes(paths->Node(pathTags[made].node).Tag) + sizeof(TPagePaths::TNode);
        if (keptBytes > limits::kMaxPathBytes)
          throw TRecognitionRefused("The tag paths of the page would take more than " +
                                    std::to_string(limits::kMaxPathBytes >> 20) + " MB.");
      }
      TTextStringFromDocument s;
      s.Text = std::move(normalized);
      s.Start = static_cast<int32_t>(child.content.begin);
      s.End = static_cast<int32_t>(child.content.end) - 1;
      if (!pathTags.empty()) s.TagPath = TTagPath(paths, pathTags.back().node);
      strings.push_back(std::move(s));
    } else if (child.kind == HtmlElement::kTag) {
      // Only closed elements enter a path; an unset end name reads as "", so
      // an element with an empty name always does.
      const bool inPath = qm::AsciiEqualI(child.end_name.View(text), child.name.View(text));
      if (inPath) pathTags.push_back({&child, -1});
      open.push_back({&child, 0, inPath});  // frame is not used past this point
    }
  }
}
