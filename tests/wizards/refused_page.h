#pragma once
// A topic list inside 1,100 nested <div>, each with a text: deeper than the
// recognition takes a path, so every recognition of it is refused.
#include <string>

namespace wiztest {

inline std::string RefusedPage() {
  std::string open, close;
  for (int i = 0; i < 1100; ++i) {
    open += "<div>x";
    close += "</div>";
  }
  return "<html><head><title>Deep Forum</title></head><body>\n" + open +
         "\n<table>\n"
         "<tr><td><a href=\"t1\">Alpha topic</a></td><td>12</td></tr>\n"
         "<tr><td><a href=\"t2\">Beta topic</a></td><td>3</td></tr>\n"
         "</table>" +
         close + "</body></html>\n";
}

}  // namespace wiztest
