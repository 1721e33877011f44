#pragma once
// Building and handing over an export archive (*.qlm) in a work folder of
// the private temporary folder: the archive's "nodes.xml", the copies of the
// chosen resources' files, the archive itself and its copy to the user's
// file. A build either completes or leaves no archive, so a failure is never
// handed over as an export with resources missing.
#include <functional>
#include <string>

// Writes workFolder + "nodes.xml": the root "Root" holding a copy of the
// chosen Item of the resources folder's tree, with all its attributes and
// everything below it. False when the tree cannot be read, holds no such
// Item, or the file cannot be written.
bool WriteExportTreeFile(const std::string& workFolder, const std::string& chosenID,
                         const std::string& resourcesFolder);

struct TExportPackResult {
  bool Ok = false;
  // A recorded login ("authorization.data") is inside the archive.
  bool HoldsLogin = false;
};

// Walks the Item in workFolder + "nodes.xml": each resource's files are
// copied into workFolder + ID + "/" and added to the archive after
// "nodes.xml", its "LocalTopics3" (when includeTopics) is read into the
// archive straight from the store; the archive is saved as workFolder +
// "export.qlm" only when every step succeeded. Topics are read while this
// thread holds the resource's topic store, so a synchronisation writing them
// is waited for. `stop` is looked at between resources and entries: once it
// holds, the walk ends there without an archive.
TExportPackResult PackExportArchive(const std::string& workFolder, bool includeTopics,
                                    const std::string& resourcesFolder,
                                    const std::function<bool()>& stop = {});

// The folder a proposed archive lies in: the desktop, or the home folder when
// the desktop is unknown or does not exist. No trailing "/".
std::string DefaultExportFolder();

// folder + "/export.qlm", or "/export<n>.qlm" with the first n from 1 whose
// name is free.
std::string DefaultExportTarget(const std::string& folder);

// Copies the archive over the target through the atomic writer, so a failed
// copy leaves an existing target as it was. userOnly makes the copy readable
// by its owner only. Partial archives that killed runs left in the target's
// folder (of the target or any "*.qlm") are removed first. `stop` is looked at
// between blocks: once it holds, the copy fails there.
bool DeliverExportArchive(const std::string& archive, const std::string& target, bool userOnly,
                          const std::function<bool()>& stop = {});

enum class TCopy { Copied, Missing, Failed };
// Copies one file of a resource over the target through the atomic writer. A
// missing source is no failure; one that exists and cannot be read or
// written is. userOnly makes the copy readable by its owner only.
TCopy CopyResourceFile(const std::string& source, const std::string& target, bool userOnly);
