#include "recognition/paths/text_strings_parsing.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "recognition/html/recognition_limits.h"
#include "store/page_lines.h"

namespace {

using shparser::FlatHtmlDoc;

// An object, not a function, so that the scans over the runs inline it.
constexpr auto IsSpace = [](char c) { return static_cast<unsigned char>(c) <= 32; };

// End and start tags of one element mostly spell the name alike.
bool SameNameI(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a == b || qm::AsciiEqualI(a, b));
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
  Parse(std::make_shared<const FlatHtmlDoc>(text), strings, false);
}

void TTextStringsParsing::ParseText(std::string&& text, std::vector<TTextStringFromDocument>& strings) {
  Parse(std::make_shared<const FlatHtmlDoc>(std::move(text)), strings, false);
}

void TTextStringsParsing::ParseTextWithinLimits(const std::string& text,
                                                std::vector<TTextStringFromDocument>& strings) {
  const FlatHtmlDoc::Limits limits{recognition_limits::kMaxTagTokens, recognition_limits::kMaxPageAttributes,
                                   stop_};
  Parse(std::make_shared<const FlatHtmlDoc>(text, false, &limits), strings, true);
}

void TTextStringsParsing::Parse(std::shared_ptr<const FlatHtmlDoc> tree,
                                std::vector<TTextStringFromDocument>& strings, bool limited) {
  namespace limits = recognition_limits;
  document_.reset();
  flat_ = std::move(tree);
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
  // Room for exactly the runs that hold more than white space: the list
  // takes no share of growth beside the page.
  size_t total = 0;
  size_t runs = 0;
  for (const FlatHtmlDoc::Node& n : nodes) {
    if (n.kind == FlatHtmlDoc::Node::kTag) {
      ++total;
    } else if (n.kind == FlatHtmlDoc::Node::kText) {
      const std::string_view run = n.content.View(text);
      runs += std::find_if_not(run.begin(), run.end(), IsSpace) != run.end();
    }
  }
  if (limited) runs = std::min(runs, limits::kMaxTextStrings);
  strings.reserve(strings.size() + runs);
  auto paths = std::make_shared<TPagePaths>(flat_);
  paths_ = paths;
  const size_t firstString = strings.size();
  size_t done = 0;
  size_t lastReported = 0;

  // The nodes are in document order, each tag followed by its subtree: one
  // pass visits them all, closing the open tags whose subtree ends before
  // the next node.
  struct Open {
    size_t end;  // one past the last node of the tag's subtree
    bool inPath;
  };
  std::vector<Open> open;
  // The enclosing elements that enter tag paths, outermost first, with their
  // node in the page's paths; nodes are made when a string first needs them,
  // so the ones made are always the outer part of this stack.
  struct PathTag {
    size_t element;
    int32_t node;
  };
  std::vector<PathTag> pathTags;
  size_t made = 0;
  auto close = [&] {
    if (open.back().inPath) {
      pathTags.pop_back();
      made = std::min(made, pathTags.size());
    }
    open.pop_back();
    ++done;
    // Reported each time another hundredth of the tags is done.
    if ((done - lastReported) * 100 > total) {
      ReportProgress(static_cast<int32_t>(done * 100 / total));
      lastReported = done;
    }
  };

  for (size_t index = 0; index < nodes.size(); ++index) {
    if (limited && (index & 0xFFF) == 0xFFF && stop_ && stop_()) throw TRecognitionStopped();
    while (!open.empty() && open.back().end <= index) close();
    const FlatHtmlDoc::Node& node = nodes[index];
    if (node.kind == FlatHtmlDoc::Node::kText) {
      const std::string_view run = node.content.View(text);
      const auto first = std::find_if_not(run.begin(), run.end(), IsSpace);
      if (first == run.end()) continue;
      const auto last = std::find_if_not(run.rbegin(), run.rend(), IsSpace).base();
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
      TTextStringFromDocument& s = strings.emplace_back();
      // Written once in place: white space inside the run becomes one space each.
      s.Text = std::string(first, last);
      for (char& c : s.Text) c = IsSpace(c) ? ' ' : c;
      s.Start = static_cast<int32_t>(node.content.begin);
      s.End = static_cast<int32_t>(node.content.end) - 1;
      if (!pathTags.empty()) s.TagPath = TTagPath(paths, pathTags.back().node);
    } else if (node.kind == FlatHtmlDoc::Node::kTag) {
      // Only closed elements enter a path; an unset end name reads as "", so
      // an element with an empty name always does.
      const bool inPath = SameNameI(node.end_name.View(text), node.name.View(text));
      if (inPath) pathTags.push_back({index, -1});
      open.push_back({static_cast<size_t>(node.end), inPath});
    }
  }
  while (!open.empty()) close();
  paths->Trim();
}
