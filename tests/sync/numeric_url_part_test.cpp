/*
 * Checks that FindNumericURLPartIndex gives the index of the one query value made only of digits
 * and at most five long, and -1 otherwise.
 */
#include "sync/numeric_url_part.h"

#include <gtest/gtest.h>

namespace {

TEST(FindNumericURLPartIndexTest, FindsTheOneShortNumber) {
  struct Row {
    const char* url;
    int index;
  };
  // 99999 still counts while 123456 does not, so f=2 remains the only candidate. A second short
  // number, a letter, an empty value, a number in the path or an empty address gives -1.
  for (const Row& row : {
           Row{"http://forum.example/viewforum.php?f=12", 1},
           Row{"http://forum.example/viewforum.php?s=abc&f=7", 2},
           Row{"http://forum.example/viewforum.php?f=007", 1},
           Row{"http://forum.example/viewforum.php?f=99999", 1},
           Row{"http://forum.example/viewforum.php?f=2&t=123456", 1},
           Row{"http://forum.example/viewforum.php?f=3&page=1", -1},
           Row{"http://forum.example/viewforum.php?f=x3", -1},
           Row{"http://forum.example/viewforum.php?f=", -1},
           Row{"http://forum.example/12/index.php", -1},
           Row{"", -1},
       }) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(FindNumericURLPartIndex(row.url), row.index);
  }
}

}  // namespace
