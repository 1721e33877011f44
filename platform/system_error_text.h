#pragma once
// The system's own wording for an error number, for messages shown to the user.
#include <string>

// The text the C library has for the code; for a code it does not know,
// "Unknown system error <code> (0x<code in 8 hex digits>)" and a line feed.
std::string SystemErrorText(int code);
