// What could run a script leaves the teaching page, read as a browser reads
// markup; the text and the offsets the links name stay.
#include "recognition/teaching/page_disarm.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "recognition/teaching/convert_links.h"

namespace {

// One input page and the exact text DisarmTeachingPage must return for it. The comparison is byte
// for byte, so the blanks that stay where an attribute was cut out are part of each expectation:
// "<img src=x ONERROR='alert(1)' alt=a>" keeps the blanks on both sides and gives two spaces.
struct DisarmCase {
  const char* page;
  const char* disarmed;
};

// The cases show the rules in a few forms. A handler attribute goes but an empty one (onclick='')
// stays. A non-web address keeps its quotes and loses its value, while an unquoted one becomes "".
// Only a refresh to an absolute http address keeps its content. srcdoc, <object> and <embed> start
// tags go while their content stays. A script loses src and gets type="text/plain".
TEST(PageDisarm, TakesWhatRunsScriptsAndLeavesTheRest) {
  // The cases are grouped by the kind of markup, and the comment inside each group names what the
  // group covers.
  const DisarmCase cases[] = {
      // Event handlers, however written.
      {"<img src=x onerror=alert(1)>", "<img src=x >"},
      {"<img src=x ONERROR='alert(1)' alt=a>", "<img src=x  alt=a>"},
      {"<svg/onload=alert(1)>", "<svg/>"},
      {"<body onload = \"f()\">t</body>", "<body >t</body>"},
      {"<p title='x'onmouseover=f()>t</p>", "<p title='x'>t</p>"},
      {"<a href='1,2' onclick=''>t</a>", "<a href='1,2' onclick=''>t</a>"},
      {"<details open ontoggle=f()>", "<details open >"},
      // Addresses that are no web addresses.
      {"<a href=javascript:alert(1)>t</a>", "<a href=\"\">t</a>"},
      {"<a href=' JaVaScRiPt:f()'>t</a>", "<a href=''>t</a>"},
      {"<a href=\"java&#x09;script:f()\">t</a>", "<a href=\"\">t</a>"},
      {"<a href=\"&#106;avascript&colon;f()\">t</a>", "<a href=\"\">t</a>"},
      {"<a href=\"java\nscript:f()\">t</a>", "<a href=\"\">t</a>"},
      {"<form action=vbscript:f><button formaction='javascript:f()'>b</button></form>",
       "<form action=\"\"><button formaction=''>b</button></form>"},
      {"<iframe src='file:///etc/passwd'></iframe>", "<iframe src=''></iframe>"},
      {"<iframe src=\"data:text/html,<script>f()</script>\"></iframe>", "<iframe src=\"\"></iframe>"},
      {"<svg><a xlink:href='javascript:f()'>t</a></svg>", "<svg><a xlink:href=''>t</a></svg>"},
      {"<svg><set attributeName=href to='javascript:f()'/></svg>",
       "<svg><set attributeName=href to=''/></svg>"},
      {"<a href='http://h/p?javascript:x'>t</a><img src='data:image/png;base64,AA'>",
       "<a href='http://h/p?javascript:x'>t</a><img src='data:image/png;base64,AA'>"},
      {"<a href='12,15'>t</a><a href='mailto:a@b'>m</a>", "<a href='12,15'>t</a><a href='mailto:a@b'>m</a>"},
      // Refreshes that leave the web.
      {"<meta http-equiv=refresh content='0;url=file:///etc/passwd'>",
       "<meta http-equiv=refresh content=''>"},
      {"<meta http-equiv='Refresh' content=\"1; URL='javascript:f()'\">",
       "<meta http-equiv='Refresh' content=\"\">"},
      {"<meta http-equiv=refresh content='0;url=other.html'>", "<meta http-equiv=refresh content=''>"},
      {"<meta http-equiv=refresh content='5;url=http://h/next'>",
       "<meta http-equiv=refresh content='5;url=http://h/next'>"},
      {"<meta http-equiv=refresh content=30>", "<meta http-equiv=refresh content=30>"},
      // Documents given inline, plugins, scripts.
      {"<iframe srcdoc='<img src=x onerror=f()>'></iframe>", "<iframe ></iframe>"},
      {"<object data=x.swf><p>fallback</p></object>", "<p>fallback</p></object>"},
      {"<embed src=x.swf>t", "t"},
      {"<script src=http://h/s.js></script>t", "<script type=\"text/plain\"></script>t"},
      {"<script>var s='<img src=x onerror=f()>';</script>",
       "<script type=\"text/plain\">var s='<img src=x onerror=f()>';</script>"},
      {"<svg><script>f()</script><img src=x onerror=f()></svg>",
       "<svg><script type=\"text/plain\">f()</script><img src=x ></svg>"},
      // Markup that only looks like a tag stays as it is.
      {"<!-- <img src=x onerror=f()> -->", "<!-- <img src=x onerror=f()> -->"},
      {"<textarea><img src=x onerror=f()></textarea>", "<textarea><img src=x onerror=f()></textarea>"},
      {"<title><b onclick=f()></title>", "<title><b onclick=f()></title>"},
      {"a < b onclick=f()", "a < b onclick=f()"},
      // A comment ends where a browser ends it.
      {"<!--x--!><img src=x onerror=f()>", "<!--x--!><img src=x >"},
      {"<!--><img src=x onerror=f()>", "<!--><img src=x >"},
      // A quote the recognition's tokenizer reads otherwise hides nothing.
      {"<a title=\"x'\" onclick=f()>t</a>", "<a title=\"x'\" >t</a>"},
      // A tag the text ends in is no tag for a browser either.
      {"<p>t</p><img src=x onerror=f()", "<p>t</p><img src=x onerror=f()"},
  };
  // Streaming c.page names the failing input, since a bare EXPECT_EQ over the array would not show
  // which case broke.
  for (const DisarmCase& c : cases) EXPECT_EQ(DisarmTeachingPage(c.page), c.disarmed) << c.page;
}

// The offsets named by the links, in order.
std::vector<std::string> LinkTargets(const std::string& page) {
  // Only single-quoted hrefs of the form digits,digits match, so ordinary web addresses and
  // double-quoted values are left out of the list.
  std::vector<std::string> targets;
  // The capture group keeps just the "first,last" pair without the quotes, so the two lists
  // compare as plain strings.
  const std::regex link("href='([0-9]+,[0-9]+)'");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it)
    targets.push_back((*it)[1]);
  // The targets come back in page order, so an added, dropped or reordered link changes the
  // result.
  return targets;
}

// Both pages are built from the same input and base address, so any difference in their offset
// lists can only come from the disarming step.
TEST(PageDisarm, TheTeachingPageNamesTheSameOffsets) {
  const std::string page =
      "<html><body onload=f()><p>First <b onclick=g()>topic</b></p>"
      "<img src=x onerror=\"h()\"><a href=javascript:k() onmouseover=k()>Second topic</a>"
      "<svg onload=f()><text>label</text></svg><object data=o.swf>Fallback</object>"
      "<iframe srcdoc='<p>x</p>'></iframe><script>var a='<p>';</script><p>Last</p></body></html>";
  // ConvertLinks alone gives the reference list of offsets, without any disarming.
  const std::string converted = ConvertLinks(page, "http://forum.example/f/").Transform();
  const std::string teaching = MakeTeachingPage(page, "http://forum.example/f/");
  // Equal vectors mean the same links in the same order, not only the same set.
  EXPECT_EQ(LinkTargets(teaching), LinkTargets(converted));
  // At least five links must be found, so that two empty lists cannot pass the comparison above.
  EXPECT_GE(LinkTargets(teaching).size(), 5u);
  // Each fragment is searched as a raw substring over the whole output, text included, so
  // "<object" proves the start tag is gone while "Fallback" may stay.
  for (const char* gone : {"onload", "onclick", "onerror", "onmouseover", "javascript:", "srcdoc", "<object"})
    EXPECT_EQ(teaching.find(gone), std::string::npos) << gone << " in " << teaching;
}

}  // namespace
