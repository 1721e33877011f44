#pragma once
// Turns a page into the list of its text strings, each with the path of the
// closed tags around it. Offsets count bytes of the parsed text; for Parse that
// is the page lines joined with CR LF after every line, the text every other
// user of the offsets (teaching pages, tabled fields) rebuilds from the same
// lines.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recognition/html/flat_html_doc.h"
#include "recognition/html/html_doc.h"
#include "recognition/paths/text_string.h"

// Progress callbacks of page parsing: (stage, value 0..100).
using TProgressFunction = void (*)(int32_t stage, int32_t value);
using TProgressClosure = std::function<void(int32_t stage, int32_t value)>;

class TTextStringsParsing {
 public:
  TTextStringsParsing();
  explicit TTextStringsParsing(TProgressFunction progress);
  explicit TTextStringsParsing(TProgressClosure progress);

  // Parses the lines joined as the page text (CR LF after every line).
  void Parse(const std::vector<std::string>& lines, std::vector<TTextStringFromDocument>& strings);

  // Replaces the held document with one over text and appends its text
  // strings, in document order, behind those already in strings.
  void ParseText(const std::string& text, std::vector<TTextStringFromDocument>& strings);
  // The same, the tree keeping the text itself instead of a copy.
  void ParseText(std::string&& text, std::vector<TTextStringFromDocument>& strings);

  // ParseText for the recognition of a page: throws TRecognitionRefused
  // (recognition_limits.h) as soon as the strings or their paths pass the
  // limits, before they take the memory, and TRecognitionStopped once the
  // stop check holds (looked at every few thousand tags and nodes).
  void ParseTextWithinLimits(const std::string& text, std::vector<TTextStringFromDocument>& strings);
  void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

  // The element tree of the last parse (null before any), for others that
  // need the tree of the same text; made from the text on first request.
  std::shared_ptr<const shparser::HtmlDoc> Document() const;
  // The same tree as one array of nodes, as the parse walked it.
  std::shared_ptr<const shparser::FlatHtmlDoc> FlatDocument() const { return flat_; }
  // The tags that the last parse's strings share their paths from.
  std::shared_ptr<const TPagePaths> Paths() const { return paths_; }

 private:
  static constexpr int32_t kParsingStage = 2;

  void ReportProgress(int32_t value) const;
  void CollectTextStrings(std::vector<TTextStringFromDocument>& strings, bool limited);
  void Parse(std::shared_ptr<const shparser::FlatHtmlDoc> tree, std::vector<TTextStringFromDocument>& strings,
             bool limited);

  TProgressFunction progressFunction_ = nullptr;
  TProgressClosure progressClosure_;
  std::shared_ptr<const shparser::FlatHtmlDoc> flat_;
  mutable std::shared_ptr<const shparser::HtmlDoc> document_;
  std::shared_ptr<const TPagePaths> paths_;
  std::function<bool()> stop_;
};
