// Takes arbitrary bytes as an export archive, twice: unpacked alone, and
// imported into a scratch data folder that holds a resource of the user.
// Whatever the archive says, only regular files and real folders appear, all
// of them inside their folder; an unpacked archive never holds more bytes
// than the archive itself; and an import either fails leaving the user's
// resources exactly as they were, or lands every imported resource in the
// tree, where it can be found again.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "import/resource_import.h"
#include "store/archive_pack.h"
#include "store/folders.h"
#include "store/resources_tree.h"

namespace fs = std::filesystem;

namespace {

// A private folder per input, holding the archive file and the target
// folders, so an entry that escaped them would show up beside them.
std::string MakeSandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_archive.XXXXXX";
  FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
  return tmpl;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// Every entry below root with its content ("" for folders); only regular
// files and real folders may be there.
std::map<std::string, std::string> Snapshot(const fs::path& root, uintmax_t* bytes = nullptr) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const fs::file_type type = e.symlink_status().type();
    FUZZ_CHECK(type == fs::file_type::regular || type == fs::file_type::directory);
    std::string content;
    if (type == fs::file_type::regular) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      content = ss.str();
      if (bytes) *bytes += content.size();
    }
    out[fs::relative(e.path(), root).string()] = content;
  }
  return out;
}

void CheckUnpack(const fs::path& sandbox, const fs::path& archive, size_t size) {
  const fs::path target = sandbox / "target";
  FUZZ_CHECK(fs::create_directory(target));
  UnpackArchive(archive.string(), target.string());
  uintmax_t unpackedBytes = 0;
  Snapshot(target, &unpackedBytes);
  FUZZ_CHECK(unpackedBytes <= size);
  fs::remove_all(target);
}

void CheckImport(const fs::path& sandbox, const fs::path& archive) {
  const fs::path resources = sandbox / "Resources";
  fs::create_directories(resources / "RES1");
  WriteFile(resources / "RES1" / "Properties.xml",
            "<ResourceProperties><General><ResourceURLs/><DisplayName>Mine</DisplayName></General>"
            "</ResourceProperties>");
  WriteFile(
      resources / "nodes.xml",
      "<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\"><Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/></Item>");
  const auto before = Snapshot(resources);

  TImportOptions options;
  options.ResourcesFolder = resources.string() + "/";
  options.NewIDSource = [n = 0u]() mutable { return n++; };
  const TImportResult result = ImportResourcesFromFile(archive.string(), {"ROOT", "RES1"}, options);

  const auto after = Snapshot(resources);
  if (!result.Ok()) {
    FUZZ_CHECK(after == before);
  } else {
    FUZZ_CHECK(after.at("RES1/Properties.xml") == before.at("RES1/Properties.xml"));
    qm::TResourcesTree tree(options.ResourcesFolder);
    FUZZ_CHECK(tree.IsValid());
    FUZZ_CHECK(tree.GetNodeByID("RES1"));
    const qm::XmlElement node = tree.GetNodeByID(result.NodeID);
    FUZZ_CHECK(node && node.Parent() == tree.GetNodeByID("ROOT"));
    for (const std::string& id : result.ImportedIDs) {
      const qm::XmlElement item = tree.GetNodeByID(id);
      FUZZ_CHECK(item && node.Contains(item));
      // Shown in the tree: every Item above it, up to the root, is a folder.
      for (qm::XmlElement up = item.Parent(); up != node.Parent(); up = up.Parent()) {
        int kind = -1;
        FUZZ_CHECK(qm::ReadNodeKind(up, kind) && kind == qm::TResourcesTree::kFolderKind);
      }
    }
  }
  // The import's working folder goes in every case.
  for (const fs::directory_entry& e : fs::directory_iterator(TempDirectoryPath()))
    FUZZ_CHECK(e.path().filename().string().rfind("QLM", 0) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path sandbox = MakeSandbox();
  const fs::path archive = sandbox / "archive.qlm";
  WriteFile(archive, std::string(reinterpret_cast<const char*>(data), size));

  CheckUnpack(sandbox, archive, size);
  CheckImport(sandbox, archive);

  size_t entries = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(sandbox)) {
    FUZZ_CHECK(e.path() == archive || e.path() == sandbox / "Resources");
    ++entries;
  }
  FUZZ_CHECK(entries == 2);
  FUZZ_CHECK(fs::file_size(archive) == size);
  fs::remove_all(sandbox);
  return 0;
}
