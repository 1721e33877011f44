// Reads arbitrary bytes as a learned-structure file. Whatever the bytes, the
// read ends without a crash or a huge allocation; a structure read whole
// writes back as exactly the bytes it was read from.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_check.h"
#include "recognition/structure/resource_structure_file.h"

namespace {

std::string g_input;
std::string g_output;

// A memory-backed folder keeps the run fast; the files are per process.
void ChooseFiles() {
  std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp && *tmp ? tmp : "/tmp";
  }
  const std::string stem = folder + "/fuzz_structure." + std::to_string(getpid());
  g_input = stem + ".in";
  g_output = stem + ".out";
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(file.good());
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void RemoveFiles() {
  std::remove(g_input.c_str());
  std::remove(g_output.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ChooseFiles();
  std::atexit(RemoveFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteBytes(g_input, data, size);

  // A structure that already holds fields: a failed read keeps the tabled
  // ones when the standard part is cut.
  TInformationExtraction structure;
  structure.StandardFields.emplace_back();
  structure.TabledFields.emplace_back();
  structure.TabledFields.back().Name = "old";
  if (!ReadResourceStructure(g_input, structure)) {
    if (size < 4) FUZZ_CHECK(structure.StandardFields.size() == 1 && structure.TabledFields.size() == 1);
    return 0;
  }

  FUZZ_CHECK(WriteResourceStructure(g_output, structure));
  const std::string written = ReadBytes(g_output);
  FUZZ_CHECK(written.size() <= size);
  FUZZ_CHECK(written.compare(0, std::string::npos, reinterpret_cast<const char*>(data), written.size()) == 0);
  return 0;
}
