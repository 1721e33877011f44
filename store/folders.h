#pragma once
// Folder services: where the program's folders are, unique file names, the
// program's version text, and moving, copying and deleting whole folders.
// Folder paths end with "/" where said; a trailing "/" given is ignored.
#include <string>
#include <vector>

// Folder numbers of SpecialFolderPath.
constexpr int kSpecialFolderDesktop = 0;
constexpr int kSpecialFolderAppData = 26;

// Codes of the file operations.
constexpr int kFileOperationMove = 1;
constexpr int kFileOperationCopy = 2;
constexpr int kFileOperationDelete = 3;

// Flags callers pass; kept for their meaning, the operations never ask or
// show anything anyway.
constexpr int kFileOperationSilent = 4;
constexpr int kFileOperationNoConfirmation = 16;

// The per-user data location (26) or the desktop (0), without a trailing
// "/"; "" for any other number or when the desktop is unknown. The owner is
// not used. Throws std::runtime_error when the data location cannot be
// found: a relative data path must never be used.
std::string SpecialFolderPath(const void* owner, int folder);

// The private temporary folder of this run with a trailing "/", or "".
std::string TempDirectoryPath();

// Makes prefix + n in the private temporary folder, with the first n from 1
// that names no entry, readable by its owner only. Returns it with a
// trailing "/", or "" when it cannot be made.
std::string MakeTempSubfolder(const std::string& prefix);

// Whether anything stands at the path: a file, a folder or a link, a
// dangling one too.
bool EntryExists(const std::string& path);
// Whether a folder stands at the path itself, not a link to one.
bool IsFolderEntry(const std::string& path);
// The folder with a trailing "/".
std::string WithTrailingSlash(std::string folder);

// folder + "/" + base + extension, or base + n + extension with the smallest
// n >= 2 that names no existing entry (file, folder or link) in the folder.
// An empty extension stands for ".tmp". Nothing is created.
std::string MakeUniqueFileName(const std::string& folder, const std::string& base,
                               const std::string& extension);

// The version text "major.minor.number.stage" for the key "ProductVersion"
// of the program's own file (empty file name or its path); "" otherwise.
std::string FileVersionInfoValue(const std::string& fileName, const std::string& key);

// Runs the operation (move, copy or delete) on each source path; a move or
// copy goes to the target path of the same position, which then names the
// moved or copied item and must not exist. True when every item succeeded.
bool RunShellFileOperation(const std::vector<std::string>& sources, const std::vector<std::string>& targets,
                           int operation, int flags);

// RunShellFileOperation on one source and one target, silently.
bool SilentShellFileOperation(const std::string& source, const std::string& target, int operation);

// Deletes the folder with everything in it, for good. False when it is not
// a folder, or when it is not strictly inside the data, resources or
// temporary folder (the resources folder itself is refused).
bool DeleteDirectoryTree(const std::string& folder);

// Moves (1) or copies (2) the folder to the target path; false, changing
// nothing, when the target exists.
bool MoveOrCopyDirectory(const std::string& source, const std::string& target, int operation);
bool MoveDirectory(const std::string& source, const std::string& target);
bool CopyDirectory(const std::string& source, const std::string& target);
