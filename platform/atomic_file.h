#pragma once
// Every file the program writes goes through here: the bytes land in a
// temporary file in the target's folder ("<target>.tmp.XXXXXX") and replace
// the target only after a checked write, flush and close, so a crash or a
// full disk keeps the old file. A replaced file keeps its permissions.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class AtomicFileWriter {
 public:
  // `mode` is given to the new file as a plain creation would (less the
  // umask); 0600 keeps a file holding secrets to its owner.
  explicit AtomicFileWriter(std::string targetPath, mode_t mode = 0666);
  ~AtomicFileWriter();  // discards the temporary file unless committed
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Before Open: the file is made readable and writable by its owner only,
  // also where it replaces one others could read, for content that must not
  // reach other users (a recorded login).
  void SetUserOnly() { userOnly_ = true; }
  bool Open();  // creates the temporary file
  bool Write(std::string_view bytes);
  bool Commit();  // fsync, close, rename over the target
  void Discard();
  const std::string& ErrorText() const { return error_; }

 private:
  std::string target_;
  mode_t mode_;
  std::string tmp_;
  int fd_ = -1;
  bool failed_ = false;
  bool userOnly_ = false;
  std::string error_;
};

// Many files of one folder made durable together: each lands in a temporary
// file of its own as Add is called, and Commit flushes all of them at once
// (no other file), renames them over their targets and flushes the folder
// once. A crash at
// any instant leaves each target with its old or its new content; what is
// left of the temporary files is what RemoveStaleTemporaryFiles removes.
class AtomicFileBatch {
 public:
  explicit AtomicFileBatch(std::string folder);
  ~AtomicFileBatch();  // discards what was not committed
  AtomicFileBatch(const AtomicFileBatch&) = delete;
  AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;

  // `name` is relative to the folder. A replaced file keeps its mode. With
  // `written`, the file's status as written, which its rename keeps but for
  // its change time.
  bool Add(const std::string& name, std::string_view bytes, struct stat* written = nullptr);
  // For a name that no kept file has (one just chosen among the free ones):
  // the file gets the mode a plain creation gives, without a look at the disk.
  bool AddNew(const std::string& name, std::string_view bytes, struct stat* written = nullptr);
  // The file that names the others (an index): flushed with them, but
  // renamed only once their renames are on the disk, so that no crash leaves
  // it naming a file that is not there. Its own rename reaches the disk with
  // the folder's next flush (see FlushFolder).
  bool AddLast(const std::string& name, std::string_view bytes);
  bool Commit();
  void Discard();
  // From now on the commit stops flushing once `cut` holds (looked at before
  // each file): the flushes under way finish, no further file is flushed,
  // nothing is renamed, and Commit fails with every file discarded, the old
  // ones left in place, as a kill at that point would leave the folder.
  void CutWhen(std::function<bool()> cut) { cut_ = std::move(cut); }
  size_t Size() const { return created_.size() + files_.size() + (last_.Tmp.empty() ? 0 : 1); }
  const std::string& ErrorText() const { return error_; }

 private:
  struct TFile {
    std::string Tmp, Target;
  };
  bool AddReplacing(const std::string& name, std::string_view bytes, bool keepMode, struct stat* written);
  bool Write(const std::string& name, std::string_view bytes, bool keepMode, TFile& file,
             struct stat* written);
  bool WriteAll(int fd, std::string_view bytes, const std::string& target, struct stat* written);
  bool FlushFiles(std::vector<std::string> paths, bool withFolder);
  std::string folder_;
  std::function<bool()> cut_;
  std::vector<TFile> files_;
  std::vector<std::string> created_;  // new files written under their own names
  TFile last_;
  std::string error_;
};

// Makes the renames and removals done so far in the folder durable; false
// when the folder cannot be flushed.
bool FlushFolder(const std::string& folder);

// A working copy that every use writes anew and nothing kept depends on (a
// downloaded page): written over in place, without a temporary file or a
// flush to the disk, which would cost freeing and allocating its blocks
// and a wait on the disk for nothing kept. A crash midway leaves it cut
// short, for its next use to write again. Where the path is not a plain
// regular file (a link, a file of more than one name), that is replaced as
// WriteFileAtomically would.
bool WriteScratchFile(const std::string& path, std::string_view bytes, std::string* errorText = nullptr);

// One-shot form: true when the whole content is in place.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* errorText = nullptr,
                         mode_t mode = 0666);

// How many writes on the calling thread have failed so far (a full disk, a
// folder that takes no file): a caller tells whether its own failure was
// one from the counts before and after.
unsigned long FailedWritesOnThisThread();

// The error number of this thread's last failed write (0 before any): the
// cause a failure reports, "no space left" told from "permission denied".
int LastWriteErrorOnThisThread();
// For the other writers of this layer (moving and copying folders).
void NoteWriteErrorOnThisThread(int code);

// Whether a file name is one of this writer's temporary files.
bool IsAtomicWriterTemporaryName(std::string_view name);

// Removes the temporary files of this writer that a killed process left in
// the folder (never a link or a folder, never one a writer still holds);
// with ofTarget, only those whose target file name it accepts. The number
// removed.
int RemoveStaleTemporaryFiles(const std::string& folder,
                              const std::function<bool(std::string_view targetName)>& ofTarget = {});

// Removes one temporary file of this writer that a killed process left, as
// RemoveStaleTemporaryFiles does for each; true when it was removed.
bool RemoveStaleTemporaryFile(const std::string& path);

// Removes the temporary files this writer left for one target (a killed
// process's), never another file; the number removed. Only while no save to
// that target is under way.
int RemoveStaleTemporaryFilesOf(const std::string& targetPath);

// Test seam: when set, Commit fails at its rename step (simulates a target
// folder where the rename cannot happen).
void SetAtomicRenameFailureForTesting(bool fail);

// Test seam: called after each step of a batch's Commit (each file's flush,
// on the thread that flushed it; the renames; the folder's flush), so that a
// test can stop a process amid them; null for none.
void SetBatchCommitStepHookForTesting(void (*hook)());

}  // namespace qm
