#pragma once
// Taking resources back in from an export archive (*.qlm). The archive comes
// from outside, so the import writes nothing outside the resources folder,
// never overwrites or merges into a resource the user has, and either lands
// whole or changes nothing.
//
// The window side (the open dialog, the wait window, the report, adding the
// node to the main window's tree and starting its count refresh) belongs to
// the main window: it calls ImportResourcesFromFile with the IDs of its tree
// control and shows what the result says.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/structure/old_structure_file.h"
#include "store/archive_pack.h"
#include "store/xml_document.h"

struct TOldIDAndNewID {
  std::string OldID;
  std::string NewID;
};

// Resource and folder IDs are equal when they differ only in ASCII case.
bool CompareStringsNoCaseSensitivity(std::string_view a, std::string_view b);

// A predicate true for a text equal to `text` ignoring case.
std::function<bool(const std::string&)> BindStringNoCase(std::string text);

// The first element in [first, last) for which the predicate holds, or last.
template <class Iterator, class Predicate>
Iterator FindStringNoCase(Iterator first, Iterator last, Predicate predicate) {
  return std::find_if(first, last, predicate);
}

// Appends the "ID" of the element and of every element below it, in
// document order; the document element's own ID is not taken.
void CollectItemIDs(qm::XmlDocument& document, const qm::XmlElement& element, std::vector<std::string>& ids);

// Draws numbers below 100000 for new IDs "ITEM<n>".
using TNewIDSource = std::function<unsigned()>;

// For each archive ID in use, draws "ITEM<n>" until it is neither in use nor
// an archive ID, records the pair and marks the new ID in use. False, with
// renamings incomplete, when no free ID turns up in a great many draws.
bool AssignNewItemIDs(std::vector<std::string>& idsInUse, const std::vector<std::string>& archiveIDs,
                      std::vector<TOldIDAndNewID>& renamings, const TNewIDSource& newIDSource = {});

// Writes the new IDs into the elements below `element` (each pair applied
// once, then removed) and renames the folder of each renamed resource inside
// the temporary folder. False when such a rename failed.
bool ApplyNewItemIDs(qm::XmlDocument& document, const qm::XmlElement& element,
                     std::vector<TOldIDAndNewID>& renamings, const std::string& temporaryFolder);

enum class TImportError {
  None,
  UnpackFailed,     // not an archive of the current format, or a damaged entry
  BadArchive,       // unpacked, but its tree or its folders are not what an export writes
  TreeUnavailable,  // the user's "nodes.xml" cannot be read
  MoveFailed,       // a resource folder could not be moved into place
  SaveFailed,       // the user's "nodes.xml" could not be written
};

struct TImportOptions {
  // Where the resources live; empty for qm::ResourcesFolderPath().
  std::string ResourcesFolder;
  // The name of the folder a whole exported tree becomes (translated text).
  std::string ImportedFolderName = "Imported";
  // Shows an old structure file of the archive that cannot be read; the
  // caller decides how (nothing is shown while it is not set).
  TLoadFailureReporter ReportLoadFailure;
  // Random numbers for new IDs; a seeded generator when not set.
  TNewIDSource NewIDSource;
};

struct TImportResult {
  TImportError Error = TImportError::None;
  std::string ErrorText;
  // With UnpackFailed: what failed (WriteFailed also when no temporary
  // folder could be made).
  TUnpackFault UnpackFault = TUnpackFault::None;

  // The exported node, now the last child of the tree's root.
  std::string NodeID;
  int NodeKind = 0;      // 1 resource, 2 folder
  std::string NodeName;  // as the tree shows it: the resource's display name, or the folder's name
  // The imported resources in tree order, with their display names.
  std::vector<std::string> ImportedIDs;
  std::vector<std::string> ImportedNames;

  bool Ok() const { return Error == TImportError::None; }
};

// Unpacks the archive into a private temporary folder (removed again in
// every case), converts files of older versions there, checks the archive's
// tree, renumbers IDs already in use (those of treeControlIDs, of the user's
// "nodes.xml" and of the entries of the resources folder, ignoring case),
// gathers the resource folders beside the resources folder and renames them
// into place, and appends the exported node to the tree's root. On any error
// nothing of the user's data has changed; after a kill,
// RemoveUnfinishedImports takes back what was not yet listed.
TImportResult ImportResourcesFromFile(const std::string& archivePath,
                                      const std::vector<std::string>& treeControlIDs,
                                      const TImportOptions& options = {});

// For the start, before the resources tree is first opened: removes what an
// import ended midway left in the resources folder (empty for
// qm::ResourcesFolderPath()): its staging folder, and each resource folder
// it had put in place that the tree file does not list. A folder the import
// did not mark as its own is never touched. Returns the folders removed.
int RemoveUnfinishedImports(const std::string& resourcesFolder = {});

// Test seam: called at each instant the resources' folders pass on their
// way into place, so a test can end the process there.
enum class TImportStep {
  Staged,     // one more folder is whole in the staging folder
  Placed,     // one more folder has its final name
  TreeSaved,  // the tree file lists them all
};
using TImportStepHook = std::function<void(TImportStep)>;
void SetImportStepHookForTesting(TImportStepHook hook);
