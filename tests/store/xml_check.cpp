/*
 * Helpers for the store tests: XmllintComplaint runs xmllint on a file through a shell pipe and
 * returns its combined output only when the run fails, and FileInode returns a file's inode number
 * or throws.
 */
#include "xml_check.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace qmtest {

std::string XmllintComplaint(const std::string& path) {
  // Test paths are made by MakeTempDir and hold no quote.
  const std::string cmd = "xmllint --noout '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "cannot run xmllint";
  std::string out;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = pclose(p);
  // Only a normal exit with status 0 passes; a failure that printed nothing still yields a
  // non-empty text.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return out.empty() ? "xmllint failed" : out;
}

ino_t FileInode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return st.st_ino;
}

}  // namespace qmtest
