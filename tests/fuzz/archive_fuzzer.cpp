// Unpacks arbitrary bytes as an export archive, checking what the import
// relies on: whatever the archive says, only regular files and real folders
// appear, all of them inside the target folder, and they never hold more
// bytes than the archive itself.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "store/archive_pack.h"

namespace fs = std::filesystem;

namespace {

// A private folder per input, holding the archive file and the target
// folder, so an entry that escaped the target would show up beside them.
std::string MakeSandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_archive.XXXXXX";
  FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
  return tmpl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path sandbox = MakeSandbox();
  const fs::path archive = sandbox / "archive.qlm";
  const fs::path target = sandbox / "target";
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  FUZZ_CHECK(fs::create_directory(target));

  UnpackArchive(archive.string(), target.string());

  size_t entries = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(sandbox)) {
    FUZZ_CHECK(e.path() == archive || e.path() == target);
    ++entries;
  }
  FUZZ_CHECK(entries == 2 && fs::is_directory(fs::symlink_status(target)));
  FUZZ_CHECK(fs::file_size(archive) == size);

  uintmax_t unpackedBytes = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(target)) {
    const fs::file_type type = e.symlink_status().type();
    FUZZ_CHECK(type == fs::file_type::regular || type == fs::file_type::directory);
    if (type == fs::file_type::regular) unpackedBytes += e.file_size();
  }
  FUZZ_CHECK(unpackedBytes <= size);
  fs::remove_all(sandbox);
  return 0;
}
