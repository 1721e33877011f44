/*
 * Reads a file's bytes whole, splits them into lines at CR, LF or CR LF, and joins lines back with
 * CR LF after each one. ForEachLine is the single splitter behind both the line list and the
 * one-pass joined text, so the two always agree on where lines end. ReadWholeFile turns an open or
 * read failure into nullopt, which both loaders pass on unchanged.
 */
#include "store/page_lines.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Calls onLine(line) for every line of the bytes.
template <typename OnLine>
void ForEachLine(std::string_view bytes, OnLine&& onLine) {
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    onLine(bytes.substr(start, i - start));
    // A CR directly followed by LF is one ending, so "a\r\nb" gives "a" and "b" with no empty line
    // between them.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Bytes after the last ending form a line only when there are some: "a\n" gives just "a".
  if (start < bytes.size()) onLine(bytes.substr(start));
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  // A read error gives nullopt even after some bytes were read, never a partial page.
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

}  // namespace

std::vector<std::string> PageLinesFromBytes(std::string_view bytes) {
  std::vector<std::string> lines;
  ForEachLine(bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string JoinPageLines(const std::vector<std::string>& lines) {
  std::string text;
  JoinPageLines(lines, text);
  return text;
}

void JoinPageLines(const std::vector<std::string>& lines, std::string& text) {
  size_t size = 0;
  // Two extra bytes per line for its CR LF: lines "ab" and "" need 2+2 plus 0+2, so 6 bytes.
  for (const std::string& line : lines) size += line.size() + 2;
  // Sized once and written through a pointer: a page has thousands of
  // short lines, and an append each costs more than its bytes.
  text.clear();
  // Every byte is overwritten below, so nothing of the old text survives, while its memory is
  // reused when large enough.
  text.resize(size);
  char* out = text.data();
  for (const std::string& line : lines) {
    out = std::copy(line.begin(), line.end(), out);
    *out++ = '\r';
    *out++ = '\n';
  }
}

std::string PageTextFromBytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + 2);
  ForEachLine(bytes, [&](std::string_view line) { text.append(line).append("\r\n"); });
  return text;
}

std::optional<std::vector<std::string>> LoadPageLines(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return PageLinesFromBytes(*bytes);
}

std::optional<std::string> LoadPageText(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return PageTextFromBytes(*bytes);
}
