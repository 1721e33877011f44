#pragma once
// Takes from a teaching page what could run a script, as a browser would read
// the page (not as the recognition's tokenizer does, which sees some tags
// otherwise): event handler attributes, script and other non-web addresses,
// refreshes to them, framed documents given inline, plugins, and the scripts
// themselves. Text and the links' targets stay as they are, so every click
// still names the same offsets. This is a second fence: the browsers that
// show such a page run none of its scripts in the first place.
#include <string>
#include <string_view>

std::string DisarmTeachingPage(std::string_view page);

// The teaching page the wizards show for a downloaded page: its links
// converted, then disarmed.
std::string MakeTeachingPage(std::string_view pageText, const std::string& pageURL);
