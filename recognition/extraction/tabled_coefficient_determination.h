#pragma once
// Where a field string stands relative to a topic title in the page's element
// tree, as one coefficient pair: (0, 0) the title itself; (-1, -1) no shared
// tag; (n, d) the field's branch is the n-th element named like the title's
// branch after it among the direct children of their nearest common ancestor,
// d that ancestor's depth among the shared tags; (-1, d) no such distance.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/html/flat_html_doc.h"
#include "recognition/html/html_doc.h"
#include "recognition/paths/text_string.h"
#include "recognition/structure/information_extraction.h"
#include "store/tag_path.h"

class TTabledCoefficientDetermination {
 public:
  // Builds the tree over the lines joined as the page text (CR LF after every
  // line); null gives an empty page. The title and field strings handed to
  // Determine must come from the same lines, so that their tag positions are
  // positions in that text.
  explicit TTabledCoefficientDetermination(const std::vector<std::string>* lines);
  // Over a tree already built from the page text; null gives an empty page.
  explicit TTabledCoefficientDetermination(std::shared_ptr<const shparser::HtmlDoc> document);
  explicit TTabledCoefficientDetermination(std::shared_ptr<const shparser::FlatHtmlDoc> document);

  TTabledCoefficient Determine(const TTextStringFromDocument& title,
                               const TTextStringFromDocument& field) const;

  // The coefficients of many field strings against one title, each as
  // Determine gives it, with the title's path walked once for all of them.
  class TTitle {
   public:
    // wantedDepths, when given, lists the second values that matter: a field
    // whose coefficient has another one gets -1 as its first value, unranked.
    TTitle(const TTabledCoefficientDetermination& determination, const TTextStringFromDocument& title,
           const std::vector<int32_t>* wantedDepths = nullptr);
    TTabledCoefficient Of(const TTextStringFromDocument& field);

   private:
    // A tag of the title's path and what the title has where the paths part
    // just below it: the element of its branch and the branch's rank, -1 when
    // no field can be numbered there.
    struct TTag {
      int32_t node = -1;  // in the page's paths
      int32_t branch = -1;
      int32_t rank = -2;   // -2: not yet worked out
      bool wanted = true;  // whether its depth - 1 is among the wanted depths
    };
    // The ancestor's entry, its branch worked out; shared is below the title's depth.
    const TTag& BranchBelow(int32_t shared);

    const TTabledCoefficientDetermination& determination_;
    const TTextStringFromDocument& title_;
    const std::vector<int32_t>* wantedDepths_;
    const TPagePaths* paths_ = nullptr;  // null: each field goes through Determine
    std::vector<TTag> chain_;            // the title's path by depth - 1
  };

  // Made from the page text on first request when the determination was
  // built over the flat tree.
  const shparser::HtmlDoc& Document() const;

  // The tag element of that name (ignoring case) whose '<' stands at the
  // position, or null; found in the flat tree instead of walking the tree.
  const shparser::HtmlElement* FindElement(std::string_view name, int32_t position) const;

 private:
  // Nodes are indices into the flat tree's nodes.
  // The tag node of that name at that position, or -1.
  int32_t FindNode(std::string_view name, int32_t position) const;
  // The node's place among its parent's children of the same name, ignoring
  // case, from 0; counted for all of a parent's children when first asked.
  int32_t SameNameRank(int32_t node) const;
  // Sets the ranks of the parent's children (-1 for the root's); under ranksMutex_.
  void RankChildren(int32_t parent) const;
  TTabledCoefficient DetermineShared(const TPagePaths& paths, int32_t title, int32_t field) const;
  // A tag of a path: its name as written, the position of its '<' and, when
  // known, its node.
  struct TTagAt {
    std::string_view name;
    int32_t position;
    int32_t node = -1;
  };
  // The coefficient of two paths that share `shared` tags from their outer
  // ends, the innermost of them ancestorTag, below which they go on to the
  // two branch tags (none: a string lies directly in the ancestor).
  TTabledCoefficient FromBranches(size_t shared, const TTagAt& ancestorTag,
                                  const TTagAt* titleBranch = nullptr,
                                  const TTagAt* fieldBranch = nullptr) const;

  std::shared_ptr<const shparser::FlatHtmlDoc> flat_;
  mutable std::once_flag documentMade_;
  mutable std::shared_ptr<const shparser::HtmlDoc> document_;
  // The elements of document_ by node.
  mutable std::vector<const shparser::HtmlElement*> elements_;
  // Ranks are read without a lock once their parent's flag is set: a
  // block's strings ask for them once each.
  mutable std::once_flag ranksMade_;
  mutable std::mutex ranksMutex_;
  mutable std::unique_ptr<int32_t[]> ranks_;                // by node, for the children of ranked parents
  mutable std::unique_ptr<std::atomic<uint8_t>[]> ranked_;  // by parent node + 1
};

// The tags both paths share, counted from their outer ends while the tags are
// the same (SameTagProperties), copied from a and listed innermost first; its
// first tag is the nearest common ancestor. False when nothing is shared.
bool GetCommonTagsCollection(const TTagsCollection& a, const TTagsCollection& b, TTagsCollection& shared);

// (first, number of shared tags - 1).
TTabledCoefficient MakeTabledCoefficient(int32_t first, const TTagsCollection& shared);

// The first element in depth-first order, from `from` itself downwards, that
// is a tag element of that name (ignoring case) with its '<' at position in
// `text`, the text the tree was built over; null when none is.
const shparser::HtmlElement* FindHtmlElement(const shparser::HtmlElement& from, std::string_view text,
                                             std::string_view name, int32_t position);

// The same over the determination's whole document.
const shparser::HtmlElement* FindHtmlElement(const TTabledCoefficientDetermination& determination,
                                             std::string_view name, int32_t position);
