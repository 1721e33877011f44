/*
 * Checks that HtmlDoc turns a page into a tree of tags, text and comments whose ranges are offsets
 * into the document's own text. Start and end tags pair by name, ignoring case. Unclosed elements
 * nest under their start tag rather than being closed. Void names and '!' declarations become
 * leaves, and stray end tags vanish. Fixed cases compare DumpTree strings; random tag soup and
 * shared real pages are compared with LiteralTreeBuilder and between the two ways of building
 * FlatHtmlDoc. Copies, and trees 100,000 levels deep, must keep working.
 */
#include "recognition/html/html_doc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "common/test_support.h"
#include "recognition/html/flat_html_doc.h"
#include "recognition/html_tree_reference.h"

namespace shparser {
namespace {

using shparser_test::DumpTree;
using shparser_test::LiteralTreeBuilder;

// Renders the tree in DumpTree's one-line form, so each case below is a single string.
std::string Tree(const std::string& page) {
  HtmlDoc doc(page);
  return DumpTree(doc.Root(), doc.Text());
}

struct TreeCase {
  const char* page;
  const char* tree;
};

TEST(HtmlDocTest, PairsStartAndEndTags) {
  // In "<p>a<p>b</p>" the only </p> goes to the inner p: counting from the outer p, the inner
  // start raises the count to 2 and the end tag only brings it back to 1. So the outer p keeps no
  // end name and holds "a" and the inner p. Each end name is kept as written, as in TD/td.
  const TreeCase cases[] = {
      {"", ""},
      {"x<p>a</p>y", "p/p{\"a\"}"},
      {"<TD>x</td>", "TD/td{\"x\"}"},
      // Unclosed elements nest; nothing is closed implicitly.
      {"<p>a<p>b</p>", "p{\"a\" p/p{\"b\"}}"},
      {"<ul><li>a<li>b</ul><p>c</p>", "ul/ul{li{\"a\" li{\"b\"}}} p/p{\"c\"}"},
      {"<b><i>x</b></i>", "b/b{i{\"x\"}}"},
      {"<a><b></a></b>c", "a/a{b}"},
      {"<div><div>x</div></div>", "div/div{div/div{\"x\"}}"},
      {"<div><div>x</div>", "div{div/div{\"x\"}}"},
      {"<div>x</div></div><p>y</p>", "div/div{\"x\"} p/p{\"y\"}"},
      {"<DIV><div>a</DIV>b</Div>", "DIV/Div{div/DIV{\"a\"} \"b\"}"},
      {"<p>a<!--c-->b</p><!--d-->", "p/p{\"a\" <!c> \"b\"} <!d>"},
      {"<p a=1 b>x</p>", "p/p(a=1,b){\"x\"}"},
      // An empty name is a name like any other.
      {"< b>x</>", "/(b){\"x\"}"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(Tree(c.page), c.tree) << "page: " << c.page;
}

TEST(HtmlDocTest, VoidNamesAndDeclarationsAreLeaves) {
  // The void test is on the whole name, so "Br/" is an ordinary element that takes the rest as
  // children. In "<input>x</input>y<b>" the end tag matches nothing and disappears. "</td >" is a
  // start tag named "/td", and "?xml" is an ordinary element.
  const TreeCase cases[] = {
      {"<br>a<BR>b<Br/>c<p>d</p>", "br \"a\" BR \"b\" Br/{\"c\" p/p{\"d\"}}"},
      {"<img src=a><p>x</p>", "img(src=a) p/p{\"x\"}"},
      {"<input>x</input>y<b>", "input \"x\" \"y\" b"},
      {"<area><base><basefont><col><frame><hr><isindex><link><meta><param>",
       "area base basefont col frame hr isindex link meta param"},
      {"<!DOCTYPE html><html></html>", "!DOCTYPE html html/html"},
      {"<! a b=c>x", "! a b=c"},
      {"<?xml version='1.0'?><r>x</r>", "?xml(version=1.0,?){r/r{\"x\"}}"},
      {"<p>a</td >b</p>", "p/p{\"a\" /td{\"b\"}}"},
      {"<script>if (a<b) x();</script><p>y</p>", "script{\"if (a\" b)(x();</script){p/p{\"y\"}}}"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(Tree(c.page), c.tree) << "page: " << c.page;
}

TEST(HtmlDocTest, TagPositionsPointAtTheDocumentsText) {
  const HtmlDoc doc("ab<p x='1'>c</p>");
  const HtmlElement& p = doc.Root().children.at(0);
  // The name range starts right after '<', which sits at offset 2 behind "ab".
  EXPECT_EQ(doc.Text()[p.name.begin - 1], '<');
  EXPECT_EQ(p.name.begin - 1, 2u);
  EXPECT_EQ(p.attributes.at(0).value.ToString(doc.Text()), "1");
  EXPECT_EQ(p.children.at(0).content.ToString(doc.Text()), "c");
}

TEST(HtmlDocTest, CopiesStayValidWithoutTheOriginal) {
  // The value is too long for small-string storage, so every copy must read its own text once the
  // original is destroyed.
  const std::string page = "<div class=\"a long enough value to leave small-string storage\">t<p>u</div>";
  auto original = std::make_unique<HtmlDoc>(page);
  const std::string expected = DumpTree(original->Root(), original->Text());
  HtmlDoc copy(*original);
  // Assignment overwrites a document built from other text, and the move is from a temporary, so
  // copy, assignment and move are all covered.
  HtmlDoc assigned("<x>");
  assigned = *original;
  HtmlDoc moved{HtmlDoc(*original)};
  original.reset();
  for (const HtmlDoc* doc : {&copy, &assigned, &moved}) {
    EXPECT_EQ(DumpTree(doc->Root(), doc->Text()), expected);
    EXPECT_EQ(doc->Root().children.at(0).attributes.at(0).value.ToString(doc->Text()),
              "a long enough value to leave small-string storage");
  }
}

// Tag soup from a small vocabulary, so that names repeat, nest, cross and
// stay open in every way.
std::string RandomSoup(std::mt19937& rng) {
  // The vocabulary holds the awkward forms of the fixed cases: mixed-case end tags, an empty start
  // name, an empty end name, the start tag "/td", void names with and without '/', and both '!'
  // forms.
  static const char* const pieces[] = {"<p>",    "</p>",     "<P>",   "<div>",      "</DIV>", "</div>",
                                       "<b>",    "</b>",     "<i>",   "</i>",       "<br>",   "<br/>",
                                       "<!x>",   "<!--c-->", "t",     " ",          "< b>",   "</>",
                                       "</td >", "<li>",     "</li>", "<a href=x>", "</a>"};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  // Lengths start at 0, so empty pages are part of the run.
  std::uniform_int_distribution<int> length(0, 40);
  std::string page;
  for (int n = length(rng); n > 0; --n) page += pieces[pick(rng)];
  return page;
}

// Every field of every node, raw; a tag's content must stay unset.
std::string FlatNodes(const FlatHtmlDoc& flat) {
  std::string out;
  auto range = [&](Str32 r) { return std::to_string(r.begin) + "-" + std::to_string(r.end) + " "; };
  for (const FlatHtmlDoc::Node& n : flat.Nodes()) {
    out += std::to_string(n.kind) + " " + range(n.name) + range(n.end_name) + range(n.content) +
           std::to_string(n.attributes_begin) + "-" + std::to_string(n.attributes_end) + " " +
           std::to_string(n.parent) + " " + std::to_string(n.end) + "\n";
    // Writes a marker line instead of failing here, so the caller's search for it reports the
    // page.
    if (n.kind == FlatHtmlDoc::Node::kTag &&
        (n.content.begin != Str32::kUnset || n.content.end != Str32::kUnset))
      out += "tag with content\n";
  }
  return out;
}

// HtmlDoc is made from a flat tree that keeps the tokenizer's events; the
// recognition's flat tree keeps none and must hold the same nodes.
TEST(HtmlDocTest, BuildsTheSameTreeAsTheLiteralRule) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    const std::string page = RandomSoup(rng);
    const HtmlDoc doc(page);
    EXPECT_EQ(DumpTree(doc.Root(), doc.Text()), DumpTree(LiteralTreeBuilder(doc).Build(), doc.Text()))
        << "page: " << page;
    // The tree built with true is the reference; the one built without it must match it field for
    // field, and neither may give a tag content.
    const std::string nodes = FlatNodes(FlatHtmlDoc(page, true));
    EXPECT_EQ(FlatNodes(FlatHtmlDoc(page)), nodes) << "page: " << page;
    EXPECT_EQ(nodes.find("tag with content"), std::string::npos) << "page: " << page;
  }
}

TEST(HtmlDocTest, BuildsTheSameTreeAsTheLiteralRuleOnRealPages) {
  QM_REQUIRE_SHARED_PAGES();
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qmtest::SharedPagesDir())) {
    if (entry.path().extension() != ".html") continue;
    const HtmlDoc doc(qmtest::ReadFileBytes(entry.path().string()));
    EXPECT_EQ(DumpTree(doc.Root(), doc.Text()), DumpTree(LiteralTreeBuilder(doc).Build(), doc.Text()))
        << entry.path();
    ++pages;
  }
  // Fails when the directory held no .html file, so the test cannot pass having compared nothing.
  EXPECT_GT(pages, 0);
}

// Follows the first child with children; returns the number of steps.
size_t DepthOfFirstChain(const HtmlElement& root) {
  size_t depth = 0;
  // Each step moves into the first child that has children, else the first tag child, and the walk
  // stops where no such child exists. For "<ul><li>x<li>x</ul>" it goes root, ul, li, li and stops
  // at the text "x": 3 steps.
  for (const HtmlElement* e = &root; !e->children.empty(); ++depth) {
    const HtmlElement* next = nullptr;
    for (const HtmlElement& c : e->children)
      if (!c.children.empty() || (!next && c.kind == HtmlElement::kTag)) {
        next = &c;
        if (!c.children.empty()) break;
      }
    if (!next) break;
    e = next;
  }
  return depth;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Deep enough that handling each level in its own stack frame is what these tests rule out.
constexpr int kMany = 100000;

TEST(HtmlDocTest, ManyUnclosedElementsNestWithoutExhaustingTheStack) {
  // No li is closed, so each nests in the one before. The li names never count against the ul, so
  // </ul> still matches it. The chain is therefore the ul plus 100,000 li elements, with the p as
  // the ul's sibling.
  const HtmlDoc doc("<ul>" + Repeat("<li>x", kMany) + "</ul><p>after</p>");
  const HtmlElement& ul = doc.Root().children.at(0);
  EXPECT_EQ(ul.end_name.ToString(doc.Text()), "ul");
  EXPECT_EQ(doc.Root().children.at(1).name.ToString(doc.Text()), "p");
  EXPECT_EQ(DepthOfFirstChain(doc.Root()), static_cast<size_t>(kMany) + 1);
  // The copy is measured too, so copying must cope with the same depth.
  const HtmlDoc copy(doc);
  EXPECT_EQ(DepthOfFirstChain(copy.Root()), static_cast<size_t>(kMany) + 1);
}

TEST(HtmlDocTest, DeepNestingIsMatchedWithoutExhaustingTheStack) {
  // The trailing unclosed <p> tags form a second chain; the walk takes the div first, so only the
  // div chain is measured.
  const HtmlDoc doc(Repeat("<div>", kMany) + "x" + Repeat("</div>", kMany) + Repeat("<p>", kMany));
  EXPECT_EQ(DepthOfFirstChain(doc.Root()), static_cast<size_t>(kMany));
  const HtmlElement* e = &doc.Root().children.at(0);
  // Checks the end names of the outer 99,999 divs; the innermost div is then checked through its
  // text child.
  for (int i = 1; i < kMany; ++i) {
    ASSERT_EQ(e->end_name.ToString(doc.Text()), "div") << "depth " << i;
    e = &e->children.at(0);
  }
  EXPECT_EQ(e->children.at(0).content.ToString(doc.Text()), "x");
}

}  // namespace
}  // namespace shparser
