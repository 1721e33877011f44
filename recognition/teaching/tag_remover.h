#pragma once
// Removes every element of one tag name, with its start tag, its content and
// its end tag.
#include <string>
#include <string_view>

#include "recognition/teaching/html_transform.h"

class TagRemover : public HtmlTransformBase {
 public:
  TagRemover(std::string_view text, std::string tagName);

  std::string Transform() override;

 private:
  void StartTag(Str name, size_t after, const TAttributes& attributes);
  void EndTag(Str name, Str lastRun);
  // Scripts and styles end at the first end mark, as a browser reads them.
  bool RawContent() const;
  void RemoveRawElement(Str name, size_t after);
  // Closes the open elements of that name at an end tag whose '/' and '>'
  // stand at the given positions.
  void CloseElements(std::string_view name, size_t slash, size_t close);

  std::string tagName_;
  bool inside_ = false;
};

// The page without its script elements.
std::string RemoveScriptElements(const std::string& pageText);
