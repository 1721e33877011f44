#pragma once
// A page as the recognition sees it: lines ended by CR, LF or CR LF, joined
// with CR LF after every line, the last one too. Every offset of the
// recognition counts bytes of that joined text, so this is the only place
// that turns page bytes into lines. Bytes are kept as they are (no BOM or
// NUL handling, no decoding).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lines of the bytes; a last line without an ending counts when it is not
// empty, so "" gives no line and "a\n\n" gives "a" and "".
std::vector<std::string> PageLinesFromBytes(std::string_view bytes);

// Each line followed by CR LF.
std::string JoinPageLines(const std::vector<std::string>& lines);
// The same written over text, whose memory serves when it is large enough.
void JoinPageLines(const std::vector<std::string>& lines, std::string& text);

// JoinPageLines(PageLinesFromBytes(bytes)) in one pass.
std::string PageTextFromBytes(std::string_view bytes);

// The file's lines or joined text; nullopt when the file cannot be read.
std::optional<std::vector<std::string>> LoadPageLines(const std::string& path);
std::optional<std::string> LoadPageText(const std::string& path);
