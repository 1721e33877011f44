#include "import/resource_info_conversion.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "import/ini_file.h"
#include "platform/ascii.h"
#include "recognition/structure/information_extraction.h"
#include "recognition/structure/resource_structure_file.h"
#include "store/resource_properties.h"

namespace fs = std::filesystem;

namespace {

void AddError(std::string* errorText, const std::string& text) {
  if (!errorText) return;
  if (!errorText->empty()) *errorText += "\n";
  *errorText += text;
}

// A new properties document in memory: one element per value, as the
// accessor's setters would append them, but nothing written yet.
void PutValue(qm::XmlElement section, std::string_view name, std::string_view text) {
  qm::XmlElement e = section.Child(name);
  (e ? e : section.AppendChild(name)).SetText(text);
}

// Every learned field but the topic title, standard fields first.
std::vector<std::string> ChangeableFieldIDs(const std::string& structurePath) {
  TInformationExtraction structure;
  ReadResourceStructure(structurePath, structure);  // what was read counts, even from a damaged file
  std::vector<std::string> ids;
  for (size_t i = 1; i < structure.StandardFields.size(); ++i)
    ids.push_back(structure.StandardFields[i].GetID());
  for (const TTabledInfoField& f : structure.TabledFields) ids.push_back(f.GetID());
  return ids;
}

bool ConvertOneFolder(const std::string& resourceFolder, const std::string& id, qm::XmlDocument* nodes,
                      std::string* errorText) {
  const TIniFile info(resourceFolder + "Resource.info");
  if (!info.Loaded()) {
    AddError(errorText, resourceFolder + "Resource.info: cannot be read");
    return false;
  }
  qm::TResourceProperties properties(resourceFolder + "Properties.xml");
  if (!properties.IsValid()) {
    AddError(errorText, properties.ErrorText());
    return false;
  }

  if (nodes) {
    std::string name;
    FindDisplayNameByID(nodes->DocumentElement(), id, name);
    PutValue(properties.General(), "DisplayName", name);
  }
  PutValue(properties.General(), "Charset", std::to_string(info.ReadInteger("Charset", "Data", 0)));
  for (const char* key : {"BaseURL", "Page2URL", "Page3URL"})
    PutValue(properties.ResourceURLs(), key, info.ReadString("ResourceURLs", key, ""));

  // WriteChangeableInfoFields saves, so the whole document reaches the disk
  // here, in one atomic write.
  if (!qm::WriteChangeableInfoFields(properties, ChangeableFieldIDs(resourceFolder + "Resource.sstr2"))) {
    AddError(errorText, resourceFolder + "Properties.xml: " + properties.ErrorText());
    return false;
  }
  return true;
}

}  // namespace

bool FindDisplayNameByID(const qm::XmlElement& element, std::string_view id, std::string& name) {
  if (!element) return false;
  // A walk without recursion: a "nodes.xml" from an archive may nest deeply.
  for (qm::XmlElement e = element.NextInSubtree(element); e; e = e.NextInSubtree(element)) {
    if (e.HasAttribute("ID") && qm::AsciiEqualI(e.Attribute("ID"), id)) {
      name = e.Attribute("DisplayName");
      return true;
    }
  }
  return false;
}

bool ConvertResourceInfoFiles(const std::string& folder, std::string* errorText) {
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';

  // The old tree file names the resources. While it is damaged no folder is
  // converted, so a later run, with the file mended, still finds the names.
  qm::XmlDocument nodesDocument;
  std::error_code ec;
  qm::XmlDocument* nodes = nullptr;
  bool nodesDamaged = false;
  if (fs::exists(fs::symlink_status(base + "nodes.xml", ec))) {
    if (nodesDocument.LoadFile(base + "nodes.xml"))
      nodes = &nodesDocument;
    else
      nodesDamaged = true;
  }

  bool ok = true;
  fs::directory_iterator it(base, ec), end;
  if (ec) {
    AddError(errorText, base + ": " + ec.message());
    return false;
  }
  for (; it != end; it.increment(ec)) {
    const std::string id = it->path().filename().string();
    if (id.empty() || id[0] == '.') continue;  // hidden
    if (it->symlink_status(ec).type() != fs::file_type::directory) continue;
    const std::string r = base + id + "/";
    if (!fs::exists(r + "Resource.info", ec) || fs::exists(fs::symlink_status(r + "Properties.xml", ec)))
      continue;
    if (nodesDamaged) {
      AddError(errorText, r + ": not converted, as " + nodesDocument.ErrorText());
      ok = false;
    } else if (!ConvertOneFolder(r, id, nodes, errorText)) {
      ok = false;
    }
  }
  if (ec) {
    AddError(errorText, base + ": " + ec.message());
    ok = false;
  }
  return ok;
}
