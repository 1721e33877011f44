/*
 * Walks the layer folders of a source tree and reports each include that breaks the layering. A
 * violation is a quoted include of a layer the file's layer may not use, an include of a later
 * recognition stage, an angled Qt header in store/ or recognition/, or a message box header
 * outside its one home. AllowedLayers decides both which folders are scanned and which include
 * targets count as layers. FormatViolation renders each finding as file:line text.
 */
#include "layers/layer_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace qmtest {
namespace {

// Each layer with the layers it may include (itself included).
const std::map<std::string, std::set<std::string>>& AllowedLayers() {
  // Each higher layer starts from a copy of the one below and adds itself, so ui gets everything
  // browser has plus import and ui. As a result, import is reachable from ui, wizards and app but
  // not from sync or browser.
  static const std::map<std::string, std::set<std::string>> allowed = [] {
    const std::set<std::string> core = {"platform", "store", "recognition"};
    std::map<std::string, std::set<std::string>> m;
    m["platform"] = {"platform"};
    m["store"] = {"platform", "store"};
    m["recognition"] = core;
    m["import"] = core;
    m["import"].insert("import");
    m["sync"] = core;
    m["sync"].insert("sync");
    m["browser"] = m["sync"];
    m["browser"].insert("browser");
    m["ui"] = m["browser"];
    m["ui"].insert({"import", "ui"});
    m["wizards"] = m["ui"];
    m["wizards"].insert("wizards");
    m["app"] = m["wizards"];
    m["app"].insert("app");
    return m;
  }();
  return allowed;
}

// recognition/ stages in their order; a stage uses only itself and earlier ones.
const std::vector<std::string> kRecognitionStages = {"charset",   "html",       "paths",
                                                     "structure", "extraction", "teaching"};

// Returns the index in kRecognitionStages of the folder after the 12-character recognition/
// prefix, or -1. For example, recognition/extraction/b.h gives 4, while recognition/a.cpp has no
// second slash and gives -1. It is used on both file paths and include paths.
int StageIndex(const std::string& relPath) {
  // relPath: recognition/<stage>/...
  const auto slash = relPath.find('/', 12);
  if (relPath.compare(0, 12, "recognition/") != 0 || slash == std::string::npos) return -1;
  const std::string stage = relPath.substr(12, slash - 12);
  const auto it = std::find(kRecognitionStages.begin(), kRecognitionStages.end(), stage);
  return it == kRecognitionStages.end() ? -1 : static_cast<int>(it - kRecognitionStages.begin());
}

// Message boxes open in one place only, which keeps them shut once the
// program's end is decided.
const char kMessageBoxHome[] = "ui/message_dialogs.cpp";

bool IsMessageBoxHeader(const std::string& inc) {
  return inc == "QMessageBox" || inc == "QtWidgets/QMessageBox";
}

std::string FirstComponent(const std::string& path) { return path.substr(0, path.find('/')); }

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".cc";
}

}  // namespace

std::vector<TLayerViolation> CheckLayers(const std::string& root) {
  // Captures the bracket kind and the header path of an include directive, allowing spaces around
  // the hash; only the first match on a line is seen.
  static const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<TLayerViolation> out;
  const fs::path base(root);
  // Only folders named in the map are scanned, so tests/ and bench/ are never checked. Files are
  // sorted so the report comes out in a fixed order.
  for (const auto& [layer, allowed] : AllowedLayers()) {
    const fs::path dir = base / layer;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && IsSource(e.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // generic_string gives forward slashes, which StageIndex and the comparison with
      // kMessageBoxHome rely on.
      const std::string rel = fs::relative(file, base).generic_string();
      const int ownStage = StageIndex(rel);
      std::ifstream in(file);
      std::string text;
      int lineNo = 0;
      while (std::getline(in, text)) {
        ++lineNo;
        std::smatch m;
        if (!std::regex_search(text, m, includeLine)) continue;
        const bool angled = m[1] == "<";
        const std::string inc = m[2];
        // Angled includes are never judged as layers. Any name starting with Q counts as Qt in
        // store/ and recognition/, so <QString> and <QtCore/QString> are both flagged there.
        if (angled) {
          if ((layer == "store" || layer == "recognition") && inc.size() > 1 && inc[0] == 'Q')
            out.push_back({rel, lineNo, inc, "Qt is reached only through platform/"});
          else if (IsMessageBoxHeader(inc) && rel != kMessageBoxHome)
            out.push_back({rel, lineNo, inc, "message boxes open through ui/message_dialogs.h"});
          continue;
        }
        const std::string target = FirstComponent(inc);
        if (!AllowedLayers().count(target)) continue;  // a local or generated header
        if (!allowed.count(target)) {
          out.push_back({rel, lineNo, inc, layer + "/ may not use " + target + "/"});
          continue;
        }
        // Stage order is judged only when the file's stage is known. An include whose stage is -1
        // passes, and so does any include from a file directly in recognition/.
        if (ownStage >= 0 && target == "recognition") {
          const int incStage = StageIndex(inc);
          if (incStage > ownStage)
            out.push_back({rel, lineNo, inc,
                           "recognition stage " + kRecognitionStages[ownStage] +
                               " may not use the later stage " + kRecognitionStages[incStage]});
        }
      }
    }
  }
  return out;
}

std::string FormatViolation(const TLayerViolation& v) {
  // Example: store/a.cpp:3: includes "QString": Qt is reached only through platform/.
  return v.File + ":" + std::to_string(v.Line) + ": includes \"" + v.Include + "\": " + v.Reason;
}

}  // namespace qmtest
