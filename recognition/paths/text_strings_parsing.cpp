#include "recognition/paths/text_strings_parsing.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "recognition/html/recognition_limits.h"
#include "store/page_lines.h"
#include "store/text_helpers.h"

namespace {

using shparser::FlatHtmlDoc;

}  // namespace

TTextStringsParsing::TTextStringsParsing() = default;

TTextStringsParsing::TTextStringsParsing(TProgressFunction progress) : progressFunction_(progress) {}

TTextStringsParsing::TTextStringsParsing(TProgressClosure progress) : progressClosure_(std::move(progress)) {}

void TTextStringsParsing::Parse(const std::vector<std::string>& lines,
                                std::vector<TTextStringFromDocument>& strings) {
  ParseText(JoinPageLines(lines), strings);
}

void TTextStringsParsing::ParseText(const std::string& text, std::vector<TTextStringFromDocument>& strings) {
  Parse(text, strings, false);
}

void TTextStringsParsing::ParseTextWithinLimits(const std::string& text,
                                                std::vector<TTextStringFromDocument>& strings) {
  Parse(text, strings, true);
}

void TTextStringsParsing::Parse(const std::string& text, std::vector<TTextStringFromDocument>& strings,
                                bool limited) {
  namespace limits = recognition_limits;
  document_.reset();
  const FlatHtmlDoc::Limits bounds{limits::kMaxTagTokens, limits::kMaxPageAttributes};
  flat_ = std::make_shared<const FlatHtmlDoc>(text, false, limited ? &bounds : nullptr);
  if (flat_->Overflowed())
    throw TRecognitionRefused("The page has more than " + std::to_string(limits::kMaxPageAttributes) +
                              " attributes, or a tag more than " + std::to_string(limits::kMaxTagTokens / 3) +
                              ".");
  ReportProgress(0);
  CollectTextStrings(strings, limited);
  ReportProgress(100);
}

std::shared_ptr<const shparser::HtmlDoc> TTextStringsParsing::Document() const {
  if (!document_ && flat_) document_ = std::make_shared<const shparser::HtmlDoc>(std::string(flat_->Text()));
  return document_;
}

void TTextStringsParsing::ReportProgress(int32_t value) const {
  if (progressFunction_) progressFunction_(kParsingStage, value);
  if (progressClosure_) progressClosure_(kParsingStage, value);
}

void TTextStringsParsing::CollectTextStrings(std::vector<TTextStringFromDocument>& strings, bool limited) {
  namespace limits = recognition_limits;
  const FlatHtmlDoc& doc = *flat_;
  const std::vector<FlatHtmlDoc::Node>& nodes = doc.Nodes();
  const std::string_view text = doc.Text();
  const size_t total =
      static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(), [](const FlatHtmlDoc::Node& n) {
        return n.kind == FlatHtmlDoc::Node::kTag;
      }));
  size_t done = 0;
  size_t lastReported = 0;

  // The enclosing tag elements, innermost last: each with the next of its
  // children to visit and the end of its children. The page itself is node
  // -1. A child's own children follow it, so the next sibling starts at its
  // subtree's end.
  struct Frame {
    int32_t node;
    size_t next;
    size_t end;
    bool inPath;
  };
  std::vector<Frame> open{{-1, 0, nodes.size(), false}};
  // The enclosing elements that enter tag paths, outermost first, with their
  // node in the page's paths; nodes are made when a string first needs them,
  // so the ones made are always the outer part of this stack.
  struct PathTag {
    size_t element;
    int32_t node;
  };
  std::vector<PathTag> pathTags;
  size_t made = 0;
  // Room for exactly the runs that hold more than white space: the list
  // takes no share of growth beside the page.
  size_t runs = 0;
  for (const FlatHtmlDoc::Node& n : nodes) {
    if (n.kind != FlatHtmlDoc::Node::kText) continue;
    const std::string_view run = n.content.View(text);
    runs += std::any_of(run.begin(), run.end(), [](char c) { return static_cast<unsigned char>(c) > 32; });
  }
  if (limited) runs = std::min(runs, limits::kMaxTextStrings);
  strings.reserve(strings.size() + runs);
  auto paths = std::make_shared<TPagePaths>(flat_);
  paths_ = paths;
  const size_t firstString = strings.size();

  while (!open.empty()) {
    Frame& frame = open.back();
    if (frame.next == frame.end) {
      const bool wasTag = frame.node >= 0;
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
    const size_t index = frame.next;
    const FlatHtmlDoc::Node& child = nodes[index];
    frame.next = static_cast<size_t>(child.end);
    if (child.kind == FlatHtmlDoc::Node::kText) {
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
        pathTags[made].node = paths->Add(static_cast<int32_t>(pathTags[made].element), parent);
      }
      TTextStringFromDocument s;
      s.Text = std::move(normalized);
      s.Start = static_cast<int32_t>(child.content.begin);
      s.End = static_cast<int32_t>(child.content.end) - 1;
      if (!pathTags.empty()) s.TagPath = TTagPath(paths, pathTags.back().node);
      strings.push_back(std::move(s));
    } else if (child.kind == FlatHtmlDoc::Node::kTag) {
      // Only closed elements enter a path; an unset end name reads as "", so
      // an element with an empty name always does.
      const bool inPath = qm::AsciiEqualI(child.end_name.View(text), child.name.View(text));
      if (inPath) pathTags.push_back({index, -1});
      open.push_back({static_cast<int32_t>(index), index + 1, static_cast<size_t>(child.end), inPath});
    }
  }
}
