/*
 * Checks ConvertLinks, which turns a page into a teaching page. Text runs outside script and style
 * are wrapped in anchors whose href names the run's first and last byte offsets in the original
 * page, and existing anchors get their href replaced by such offsets. Event handler and target
 * values are emptied, base loses its href, and address attributes are resolved against the page
 * URL. Each case pairs a page with its exact expected output, and ExpectTeachingPages compares
 * them one by one.
 */
#include "recognition/teaching/convert_links.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kPageURL[] = "http://forum.example/f/list.php?x=1";

struct Case {
  const char* page;
  const char* teaching;
};

void ExpectTeachingPages(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    const std::string page = c->page;
    // The page is streamed with a failure so the mismatching case can be found.
    EXPECT_EQ(ConvertLinks(page, kPageURL).Transform(), c->teaching) << c->page;
  }
}

TEST(ConvertLinks, TextRunsAndAnchorsNameTheirOffsets) {
  // Offsets are inclusive byte positions in the original page: in "<p>Hello</p>" H is byte 3 and o
  // is byte 7, giving '3,7'. Entities are not decoded, so "&amp;x" spans 13 to 18. The anchor
  // holding One and Two is named by Two at 16..18. Text with no tag after it stays unwrapped, as
  // does a run that is only whitespace.
  const Case cases[] = {
      {"<p>Hello</p>", "<p><a href='3,7'>Hello</a></p>"},
      {"<p> Hi </p>", "<p><a href='3,6'> Hi </a></p>"},
      {"<p>a</p>\r\n<p>b</p>\r\n", "<p><a href='3,3'>a</a></p>\r\n<p><a href='13,13'>b</a></p>\r\n"},
      {"<a href='t.htm' onclick='f()' target=_top>Topic</a>",
       "<a href='42,46' onclick='' target=''>Topic</a>"},
      {"<a name=t>Topic</a>", "<a name=t href='10,14'>Topic</a>"},
      {"<a name=t><b>T</b></a>", "<a name=t href='13,13'><b>T</b></a>"},
      {"<a href=u>One<b>Two</b></a>", "<a href=16,18>One<b>Two</b></a>"},
      {"<a href=u></a>", "<a href=10,10></a>"},
      {"<a href=u>A<a href=v>B</a>", "<a href=10,10>A<a href=21,21>B</a>"},
      {"<a href=u><a href=v>B</a>",
       "<a href=u><a href=20,20>B</a>"},  // a waiting anchor without text is dropped
      {"<a href=u>A", "<a href=u>A"},     // never closed: kept as it is
      {"<a href >x</a>", "<a href  href='9,9'>x</a>"},
      {"<A HREF=\"u\" TARGET=\"_blank\">x</A>", "<A HREF=\"28,28\" TARGET=\"\">x</A>"},
      {"<span onclick='go()'>Hi</span>", "<span onclick=''><a href='21,22'>Hi</a></span>"},
      {"<div onclick=go()>x</div>", "<div onclick=''><a href='18,18'>x</a></div>"},
      {"<title>News</title><p>x</p>", "<title>News</title><p><a href='22,22'>x</a></p>"},
      {"<p>A<script>s</script>B</p>", "<p><a href='3,3'>A</a><script>s</script><a href='22,22'>B</a></p>"},
      {"<style><b>x</b></style>D<br>", "<style><b>x</b></style><a href='23,23'>D</a><br>"},
      {"<p>tail", "<p>tail"},
      {"lead<p> \t\r\n</p>", "lead<p> \t\r\n</p>"},
      {"<!-- c --><p>&amp;x</p>", "<!-- c --><p><a href='13,18'>&amp;x</a></p>"},
      {"", ""},
  };
  ExpectTeachingPages(std::begin(cases), std::end(cases));
}

TEST(ConvertLinks, AddressesAreMadeAbsoluteAgainstThePageURL) {
  // An absolute or javascript: value stays as it is, and a protocol-relative //cdn.example takes
  // the page's http scheme. Inside style, url(...) and double-quoted @import targets are resolved,
  // while the single-quoted 'b.css' is left alone.
  const Case cases[] = {
      {"<img src=i/p.gif>", "<img src=http://forum.example/f/i/p.gif>"},
      {"<form action=\"post.php?a=1&amp;b=2\">",
       "<form action=\"http://forum.example/f/post.php?a=1&amp;b=2\">"},
      {"<img src='https://cdn.example/a.png'>", "<img src='https://cdn.example/a.png'>"},
      {"<img SRC=javascript:void(0)>", "<img SRC=javascript:void(0)>"},
      {"<td background=/bg.gif usemap=#m longdesc=../d.htm>",
       "<td background=http://forum.example/bg.gif usemap=http://forum.example/f/list.php?x=1#m "
       "longdesc=http://forum.example/d.htm>"},
      {"<object codebase=//cdn.example/o>", "<object codebase=http://cdn.example/o>"},
      {"<link rel=stylesheet href=../s.css>", "<link rel=stylesheet href=http://forum.example/s.css>"},
      {"<a href=x.htm><img src=i.gif></a>", "<a href=14,14><img src=http://forum.example/f/i.gif></a>"},
      {"<base href='x/' target=_top>", "<base  target=>"},
      {"<base href=x/>", "<base >"},
      {"<style>@import url(a.css); @import 'b.css';</style>",
       "<style>@import url(http://forum.example/f/a.css); @import 'b.css';</style>"},
      {"<style>@import \"c.css\";<p>x</style>",
       "<style>@import \"http://forum.example/f/c.css\";<p>x</style>"},
      {"<style>p{}</style>", "<style>p{}</style>"},
  };
  ExpectTeachingPages(std::begin(cases), std::end(cases));
}

TEST(ConvertLinks, AValueThatCannotBeResolvedBecomesEmpty) {
  // An empty page URL leaves nothing to resolve against, so src is emptied while the text run is
  // still wrapped.
  const std::string page = "<img src=a.gif><p>x</p>";
  EXPECT_EQ(ConvertLinks(page, "").Transform(), "<img src=><p><a href='18,18'>x</a></p>");
}

TEST(ConvertLinks, AScriptEndsAtItsFirstEndTagWhateverTheTokenizerMadeOfIt) {
  // Offsets after a script still count the original bytes: in the first case y is at 23, after 8 +
  // 3 + 9 bytes of script. A script that is never closed leaves the rest of the page unchanged.
  const Case cases[] = {
      // A '<' inside the script opens a tag that swallows «</script>»; the
      // text after the script is still made clickable.
      {"<script>a<b</script><p>y</p>", "<script>a<b</script><p><a href='23,23'>y</a></p>"},
      {"<script>for(i=0;i<n;i++){}</SCRIPT><p>z</p>",
       "<script>for(i=0;i<n;i++){}</SCRIPT><p><a href='38,38'>z</a></p>"},
      {"<script>if(a<b)x();</script>t<b>u</b>",
       "<script>if(a<b)x();</script><a href='28,28'>t</a><b><a href='32,32'>u</a></b>"},
      {"<script>x</script >y<p>z</p>",
       "<script>x</script ><a href='19,19'>y</a><p><a href='23,23'>z</a></p>"},
      {"<script>document.write('<p>in</p>')</script><p>out</p>",
       "<script>document.write('<p>in</p>')</script><p><a href='47,49'>out</a></p>"},
      {"<script>a<b<p>never ends", "<script>a<b<p>never ends"},
      {"<script>a<script>b</script>c<script>i<n</script><p>d</p>",
       "<script>a<script>b</script><a href='27,27'>c</a><script>i<n</script><p><a href='51,51'>d</a></p>"},
  };
  ExpectTeachingPages(std::begin(cases), std::end(cases));
}

TEST(ConvertLinks, AStyleEndsAtItsFirstEndTagWhateverTheTokenizerMadeOfIt) {
  // Style contents are handled like script contents: never wrapped, and an unclosed style leaves
  // the page unchanged.
  const Case cases[] = {
      {"<style>a<b{}</style><p>y</p>", "<style>a<b{}</style><p><a href='23,23'>y</a></p>"},
      {"<style>p>a<i</STYLE>t<b>u</b>",
       "<style>p>a<i</STYLE><a href='20,20'>t</a><b><a href='24,24'>u</a></b>"},
      {"<style>a<b{} never ends", "<style>a<b{} never ends"},
  };
  ExpectTeachingPages(std::begin(cases), std::end(cases));
}

TEST(ConvertLinks, AValueThatSwallowedTheTagEndIsNotRewritten) {
  // For a browser «=>» is an empty value ending the tag, so the comment after
  // it stays a comment; replacing the tokenizer's value «><!--» would give the
  // tag the handler written inside the comment.
  const Case cases[] = {
      {"<a href=><!-- <b onmouseover=f()>x</b> --></a>", "<a href=><!-- <b onmouseover=f()>x</b> --></a>"},
      {"<a name=t onclick= ><!-- <b onmouseover=f()> --></a>",
       "<a name=t onclick= ><!-- <b onmouseover=f() href='44,47'> --></a>"},
      {"<img src=><!--/../ <b onmouseover=f()> -->", "<img src=><!--/../ <b onmouseover=f()> -->"},
      {"<span onclick=><!-- <b onmouseover=f()> --></span>",
       "<span onclick=><!-- <b onmouseover=f()><a href='39,42'> --></a></span>"},
      {"<base target=><!-- <b onmouseover=f()> -->", "<base target=><!-- <b onmouseover=f()> -->"},
      {"<base href=><!-- <b onmouseover=f()> -->", "<base href=><!-- <b onmouseover=f()> -->"},
      {"<img src='>x'>", "<img src='http://forum.example/f/>x'>"},  // a quoted '>' is a value
  };
  // A '>' inside quotes is part of the value, and that value is resolved like any other.
  ExpectTeachingPages(std::begin(cases), std::end(cases));
}

TEST(ConvertLinks, AChangeOverlappingAnotherLeavesTheRestOfThePageConverted) {
  // target's value is the token "href", which also begins the href attribute
  // that a base tag loses: the removal is dropped, the text after still wrapped.
  const Case cases[] = {
      {"<base target = href = x><p>y</p>", "<base target =  = x><p><a href='27,27'>y</a></p>"},
  };
  // The dropped removal leaves target's value in place, while the later wrap of y at 27 still
  // applies.
  ExpectTeachingPages(std::begin(cases), std::end(cases));
}

}  // namespace
