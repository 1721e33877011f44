#pragma once
#include <sys/stat.h>
// Opening a file the program reads back (its settings files, the store's
// files, files unpacked from an archive). Anything can stand at such a path:
// a named pipe would block the open for ever, a device would never end, so
// the open never blocks and only a regular file is accepted.
#include <cstdint>
#include <cstdio>
#include <string>

namespace qm {

// A descriptor open for reading, or -1 with error set to the errno of the
// failure: EISDIR for a folder, EINVAL for any other kind that is not a
// regular file. The file's size goes to size when given.
int OpenRegularFile(const std::string& path, int& error, uint64_t* size = nullptr);

// The same as a stream ("rb"), or nullptr.
std::FILE* OpenRegularFileStream(const std::string& path, int& error, uint64_t* size = nullptr);

// The whole content of the regular file; false with error set otherwise.
// With `info`, the file's status as it was opened.
bool ReadRegularFile(const std::string& path, std::string& bytes, int& error, struct stat* info = nullptr);

}  // namespace qm
