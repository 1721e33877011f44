#pragma once
// Turns a downloaded page into a teaching page: every text run becomes a link
// whose target "first,last" names the 0-based offsets of its first and last
// byte in the given text, the page's own anchors name their last text run and
// lose their scripts and target frames, and the addresses of images, style
// sheets, forms and the like are made absolute against the page URL so that
// the page still displays from a local file.
#include <string>
#include <string_view>

#include "recognition/teaching/html_transform.h"

class ConvertLinks : public HtmlTransformBase {
 public:
  ConvertLinks(std::string_view pageText, std::string pageURL);

  std::string Transform() override;

 private:
  void StartTag(Str name, size_t after, const TAttributes& attributes);
  void EndTag(Str name, Str lastRun);
  void TextRun(Str tagName, Str run);

  void RecordAnchorRewrite(size_t tagIndex, Str anchorText);
  void RecordMadeAbsolute(Str value);
  void RecordEmptiedValue(const TAttributes& attributes, std::string_view name);
  void RemoveBaseAttributes(const TAttributes& attributes);
  bool InsideScript(size_t position);
  bool InsideStyle(size_t position);
  // «href=>»: the tokenizer starts an unquoted value at the '>' that ends the
  // tag for a browser and runs it over what follows. Rewriting that range
  // would delete the '>' and turn the text or comment after it into
  // attributes (event handlers included), so such a value is left alone.
  bool SwallowsTagEnd(Str value) const;

  long anchorIndex_ = -1;  // the anchor waiting for its rewrite
  Str anchorText_;         // its last non-blank text run so far
  bool insideStyle_ = false;
  bool insideScript_ = false;
  size_t scriptEnd_ = 0;  // the '<' of the first «</script» after the script's start tag
  size_t styleEnd_ = 0;   // the same for «</style»
};
