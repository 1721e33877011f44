#include "wizards/resource_export.h"

#include <QDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/atomic_file.h"
#include "store/archive_pack.h"
#include "store/folders.h"
#include "store/login_file.h"
#include "store/resources_tree.h"
#include "store/topics_input_output.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTreeFile = "nodes.xml";
constexpr const char* kArchiveFile = "export.qlm";
constexpr const char* kTopicsFolder = "LocalTopics3";

fs::file_type TypeOf(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

// Whether a name is in use; one that cannot be looked at counts as free.
bool Taken(const std::string& path) {
  const fs::file_type type = TypeOf(path);
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

bool IsEmptyFolder(const std::string& folder) {
  std::error_code ec;
  return fs::directory_iterator(folder, ec) == fs::directory_iterator() && !ec;
}

// An ID from the tree file names a folder: it must not lead anywhere else.
bool IsFolderName(const std::string& id) {
  return !id.empty() && id != "." && id != ".." &&
         id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Copies one resource's files into the work folder and adds them and its
// topics to the archive; false on any failure.
bool PackResource(TArchivePack& archive, const std::string& id, const std::string& workFolder,
                  bool includeTopics, const std::string& resourcesFolder, bool& holdsLogin,
                  const std::function<bool()>& stop) {
  if (!IsFolderName(id)) return false;
  const std::string source = resourcesFolder + id + "/";
  const std::string target = workFolder + id + "/";
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return false;
  for (const char* name : {"Properties.xml", "Resource.sstr2"})
    if (CopyResourceFile(source + name, target + name, false) == TCopy::Failed) return false;
  switch (CopyResourceFile(source + qm::kLoginFileName, target + qm::kLoginFileName, true)) {
    case TCopy::Failed:
      return false;
    case TCopy::Copied:
      holdsLogin = true;
      break;
    case TCopy::Missing:
      break;
  }
  // A resource the tree lists without any files has nothing to add; the
  // import takes it without a folder.
  if (!IsEmptyFolder(target) && !archive.AddFolder(target)) return false;
  if (includeTopics && TypeOf(source + kTopicsFolder) == fs::file_type::directory) {
    // The index and the topic files must agree: a synchronisation that is
    // writing this store finishes first, and none starts while they are
    // read. The archive keeps their bytes, so no copy of them is made: tens
    // of thousands of files written and deleted again for nothing.
    // The stop reaches the opening too: waiting behind another holder or
    // reading a large index, it gives up (TTopicStoreStopped, no archive).
    const TTopicsInputOutput hold(source, stop);
    if (!archive.AddFolderAs(source + kTopicsFolder, id + "\\" + kTopicsFolder)) return false;
  }
  return true;
}

}  // namespace

TCopy CopyResourceFile(const std::string& source, const std::string& target, bool userOnly) {
  const fs::file_type type = TypeOf(source);
  if (type == fs::file_type::not_found) return TCopy::Missing;
  if (type != fs::file_type::regular) return TCopy::Failed;
  std::ifstream in(source, std::ios::binary);
  if (!in) return TCopy::Failed;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return TCopy::Failed;
  qm::AtomicFileWriter out(target);
  if (userOnly) out.SetUserOnly();
  return out.Open() && out.Write(bytes) && out.Commit() ? TCopy::Copied : TCopy::Failed;
}

bool WriteExportTreeFile(const std::string& workFolder, const std::string& chosenID,
                         const std::string& resourcesFolder) {
  const qm::TResourcesTree tree(resourcesFolder);
  if (!tree.IsValid()) return false;
  const qm::XmlElement chosen = tree.GetNodeByID(chosenID);
  if (!chosen) return false;
  qm::XmlDocument document;
  document.Create("Root");
  if (!document.DocumentElement().AppendCopy(chosen)) return false;
  return document.SaveFile(workFolder + kTreeFile);
}

TExportPackResult PackExportArchive(const std::string& workFolder, bool includeTopics,
                                    const std::string& resourcesFolder, const std::function<bool()>& stop) {
  TExportPackResult result;
  qm::XmlDocument tree;
  if (!tree.LoadFile(workFolder + kTreeFile)) return result;
  const qm::XmlElement chosen = tree.DocumentElement().FirstChild();
  if (!chosen) return result;
  try {
    TArchivePack archive;
    archive.SetStopCheck(stop);
    if (!archive.AddFile(workFolder + kTreeFile)) return result;
    for (qm::XmlElement item = chosen; item; item = item.NextInSubtree(chosen)) {
      if (stop && stop()) return result;
      int kind = -1;
      if (!qm::ReadNodeKind(item, kind) || kind != qm::TResourcesTree::kResourceKind) continue;
      if (!PackResource(archive, item.Attribute("ID"), workFolder, includeTopics, resourcesFolder,
                        result.HoldsLogin, stop))
        return result;
    }
    result.Ok = archive.SaveToFile(workFolder + kArchiveFile);
  } catch (const std::exception&) {
    // A topic store that cannot be opened, or no memory for the archive.
    result.Ok = false;
  }
  return result;
}

std::string DefaultExportFolder() {
  std::string folder = SpecialFolderPath(nullptr, kSpecialFolderDesktop);
  if (folder.empty() || TypeOf(folder) != fs::file_type::directory) folder = QDir::homePath().toStdString();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string DefaultExportTarget(const std::string& folder) {
  const std::string base = folder + "/export";
  std::string target = base + ".qlm";
  for (int n = 1; Taken(target); ++n) target = base + std::to_string(n) + ".qlm";
  return target;
}

bool DeliverExportArchive(const std::string& archive, const std::string& target, bool userOnly,
                          const std::function<bool()>& stop) {
  if (target.empty() || TypeOf(archive) != fs::file_type::regular) return false;
  // What an export ended by a kill left beside its target goes now; a copy
  // still under way keeps its file.
  const std::string targetName = fs::path(target).filename().string();
  qm::RemoveStaleTemporaryFiles(fs::path(target).parent_path().string(), [&](std::string_view name) {
    return name == targetName || (name.size() > 4 && name.substr(name.size() - 4) == ".qlm");
  });
  std::ifstream in(archive, std::ios::binary);
  if (!in) return false;
  qm::AtomicFileWriter out(target);
  if (userOnly) out.SetUserOnly();
  if (!out.Open()) return false;
  char block[64 * 1024];
  while (in) {
    if (stop && stop()) return false;
    in.read(block, sizeof block);
    if (in.gcount() > 0 && !out.Write(std::string_view(block, static_cast<size_t>(in.gcount()))))
      return false;
  }
  if (in.bad()) return false;
  return out.Commit();
}
