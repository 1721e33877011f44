#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "platform/paths.h"

namespace qm {

namespace {
std::atomic<bool> g_failRename{false};
std::atomic<void (*)()> g_commitStepHook{nullptr};

void CommitStep() {
  if (void (*hook)() = g_commitStepHook.load()) hook();
}

// Read once, before any thread runs: umask() is read only by setting it, and
// a moment of umask 0 would let another thread's new files and folders open
// to everybody.
const mode_t g_umask = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

thread_local unsigned long t_failedWrites = 0;
thread_local int t_lastWriteError = 0;

// The system's text for a failed write, kept as this thread's last cause.
const char* NotedError(int code) {
  t_lastWriteError = code;
  return std::strerror(code);
}

// A write below the data folder claimed where that folder is no longer (a
// tree put in its place): refused as a failed write of this thread, with
// the system's words for a handle whose file is gone; nullptr otherwise.
const char* RefusedBelowALostDataFolder(const std::string& path) {
  if (ClaimedDataFolderHolds(path)) return nullptr;
  ++t_failedWrites;
  return NotedError(ESTALE);
}

// All the bytes, or false with errno telling why.
bool WriteFully(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void SetAtomicRenameFailureForTesting(bool fail) { g_failRename = fail; }

void SetBatchCommitStepHookForTesting(void (*hook)()) { g_commitStepHook = hook; }

unsigned long FailedWritesOnThisThread() { return t_failedWrites; }

int LastWriteErrorOnThisThread() { return t_lastWriteError; }

void NoteWriteErrorOnThisThread(int code) { t_lastWriteError = code; }

AtomicFileWriter::AtomicFileWriter(std::string targetPath, mode_t mode)
    : target_(std::move(targetPath)), mode_(mode) {}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open() {
  Discard();
  failed_ = false;
  if (const char* refused = RefusedBelowALostDataFolder(target_)) {
    failed_ = true;
    error_ = refused;
    return false;
  }
  std::string tmpl = target_ + ".tmp.XXXXXX";
  fd_ = mkstemp(tmpl.data());
  if (fd_ < 0) {
    failed_ = true;
    error_ = NotedError(errno);
    ++t_failedWrites;
    return false;
  }
  tmp_ = tmpl;
  // Held until the file is renamed or removed: a sweep of a folder leaves
  // the temporary files of writers still at work.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  // mkstemp makes 0600, which a user-only file keeps (also where it replaces
  // one others could read). Otherwise a replaced file keeps its permissions,
  // a new one gets those a plain creation with the writer's mode would give.
  if (!userOnly_ && (mode_ & 077) != 0) {
    struct stat old;
    const bool replacing = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    fchmod(fd_, replacing ? (old.st_mode & 0777) : (mode_ & ~g_umask));
  }
  return true;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  if (WriteFully(fd_, bytes)) return true;
  failed_ = true;
  error_ = NotedError(errno);
  ++t_failedWrites;
  return false;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0 || failed_) {
    Discard();
    return false;
  }
  bool ok = ::fsync(fd_) == 0;
  if (!ok) error_ = NotedError(errno);
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error_ = NotedError(errno);
  }
  fd_ = -1;
  if (ok && g_failRename) {
    ok = false;
    error_ = "rename refused";
  }
  if (ok && !ClaimedDataFolderHolds(target_)) {
    ok = false;
    error_ = NotedError(ESTALE);
  }
  if (ok && std::rename(tmp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    error_ = NotedError(errno);
  }
  if (!ok) {
    ++t_failedWrites;
    ::unlink(tmp_.c_str());
    tmp_.clear();
    return false;
  }
  tmp_.clear();
  return true;
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tmp_.empty()) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
  }
}

AtomicFileBatch::AtomicFileBatch(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

AtomicFileBatch::~AtomicFileBatch() { Discard(); }

bool AtomicFileBatch::Add(const std::string& name, std::string_view bytes, struct stat* written) {
  return AddReplacing(name, bytes, true, written);
}

bool AtomicFileBatch::AddReplacing(const std::string& name, std::string_view bytes, bool keepMode,
                                   struct stat* written) {
  TFile file;
  if (!Write(name, bytes, keepMode, file, written)) return false;
  files_.push_back(std::move(file));
  return true;
}

bool AtomicFileBatch::AddNew(const std::string& name, std::string_view bytes, struct stat* written) {
  TFile file;
  file.Target = folder_ + name;
  if (const char* refused = RefusedBelowALostDataFolder(file.Target)) {
    error_ = file.Target + ": " + refused;
    return false;
  }
  // Written under its own name: no index names it before the batch is on
  // the disk, so a crash leaves a file no one reads, not a half topic.
  const int fd = ::open(file.Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno != EEXIST) {
      error_ = file.Target + ": " + NotedError(errno);
      ++t_failedWrites;
      return false;
    }
    // What a killed save left under that name is replaced whole.
    return AddReplacing(name, bytes, false, written);
  }
  const bool ok = WriteAll(fd, bytes, file.Target, written);
  if (!ok) {
    ::unlink(file.Target.c_str());
    return false;
  }
  created_.push_back(file.Target);
  return true;
}

bool AtomicFileBatch::AddLast(const std::string& name, std::string_view bytes) {
  TFile file;
  if (!Write(name, bytes, true, file, nullptr)) return false;
  if (!last_.Tmp.empty()) ::unlink(last_.Tmp.c_str());
  last_ = std::move(file);
  return true;
}

bool AtomicFileBatch::Write(const std::string& name, std::string_view bytes, bool keepMode, TFile& file,
                            struct stat* written) {
  file.Target = folder_ + name;
  if (const char* refused = RefusedBelowALostDataFolder(file.Target)) {
    error_ = file.Target + ": " + refused;
    return false;
  }
  // Created with the mode a plain creation gives, so only a replaced file
  // whose mode differs needs a change; mkstemp would need one for every file.
  thread_local std::minstd_rand random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    file.Tmp = file.Target + ".tmp.";
    for (int i = 0; i < 6; ++i) file.Tmp += kLetters[random() % (sizeof kLetters - 1)];
    fd = ::open(file.Tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error_ = file.Target + ": " + NotedError(errno);
    ++t_failedWrites;
    return false;
  }
  struct stat old;
  if (keepMode && ::stat(file.Target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      (old.st_mode & 0777) != (0666 & ~g_umask))
    fchmod(fd, old.st_mode & 0777);
  if (!WriteAll(fd, bytes, file.Target, written)) {
    ::unlink(file.Tmp.c_str());
    return false;
  }
  return true;
}

bool AtomicFileBatch::WriteAll(int fd, std::string_view bytes, const std::string& target,
                               struct stat* written) {
  bool ok = WriteFully(fd, bytes);
  if (!ok) error_ = target + ": " + NotedError(errno);
  if (ok && written && ::fstat(fd, written) != 0) {
    ok = false;
    error_ = target + ": " + NotedError(errno);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error_ = target + ": " + NotedError(errno);
  }
  if (!ok) ++t_failedWrites;
  return ok;
}

namespace {

// The files of one batch to be flushed, shared by the threads that flush
// them; the last thread to let go of it frees it.
struct TFlushJob {
  std::vector<std::string> Paths;
  std::string Folder;  // flushed with the files when not empty
  std::function<bool()> Cut;
  std::atomic<size_t> Next{0};
  std::atomic<bool> Failed{false};
  std::mutex Lock;
  std::condition_variable Done;
  size_t Left = 0;  // under Lock
  std::string Error;
  int ErrorCode = 0;

  size_t Count() const { return Paths.size() + (Folder.empty() ? 0 : 1); }

  void FlushOne(size_t i) {
    const bool folder = i == Paths.size();
    const std::string& path = folder ? Folder : Paths[i];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    const bool synced = fd >= 0 && (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    const int code = errno;
    if (fd >= 0) ::close(fd);
    CommitStep();
    if (!synced) {
      const std::lock_guard<std::mutex> hold(Lock);
      if (Error.empty()) {
        Error = path + ": " + std::system_category().message(code);
        ErrorCode = code;
      }
      Failed = true;  // the batch fails: the others need no flush
    }
  }

  // Flushes files of the job until none is left to take.
  void Work() {
    for (size_t i; (i = Next++) < Count();) {
      if (!Failed && Cut && Cut()) {
        const std::lock_guard<std::mutex> hold(Lock);
        if (Error.empty()) Error = "cut short";
        Failed = true;
      }
      if (!Failed) FlushOne(i);
      const std::lock_guard<std::mutex> hold(Lock);
      if (--Left == 0) Done.notify_all();
    }
  }
};

// Threads shared by every batch of the process, so that all the files of a
// page are flushed at once: each flush waits mostly for the disk, and the
// file system and the disk serve those waiting together in one go (one
// journal commit, one flush of the disk's cache) where flushes one after the
// other, or a few at a time, pay for one each. Started as batches need them,
// up to a limit for all batches together; each ends after a while without
// work.
class TFlushers {
 public:
  // Flushes every file of the job, the calling thread among the flushers.
  void Flush(const std::shared_ptr<TFlushJob>& job) {
    const size_t count = job->Count();
    job->Left = count;
    const size_t helpers = std::min(count - 1, kMaxThreads);
    size_t start = 0, wake = 0;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      for (size_t h = 0; h < helpers; ++h) queue_.push_back(job);
      wake = std::min(helpers, idle_);
      const size_t wanted = queue_.size() > idle_ ? queue_.size() - idle_ : 0;
      start = std::min(wanted, kMaxThreads - threads_);
      threads_ += start;
    }
    for (; wake > 0; --wake) work_.notify_one();
    for (; start > 0; --start) {
      try {
        std::thread([this] { Serve(); }).detach();
      } catch (const std::system_error&) {
        // No thread to spare: the threads there are and this one do the work.
        const std::lock_guard<std::mutex> hold(lock_);
        threads_ -= start;
        break;
      }
    }
    job->Work();
    {
      // Nothing is left to take: the tickets not taken yet would only wake
      // threads for nothing.
      const std::lock_guard<std::mutex> hold(lock_);
      queue_.erase(std::remove(queue_.begin(), queue_.end(), job), queue_.end());
    }
    std::unique_lock<std::mutex> hold(job->Lock);
    job->Done.wait(hold, [&] { return job->Left == 0; });
  }

 private:
  // Most of a page's flushes at once; more threads cost the process's other
  // work (its downloads, its recognition) more time than they save.
  static constexpr size_t kMaxThreads = 32;
  static constexpr std::chrono::seconds kIdle{30};

  void Serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      ++idle_;
      const bool work = work_.wait_for(hold, kIdle, [this] { return !queue_.empty(); });
      --idle_;
      if (!work) break;
      const std::shared_ptr<TFlushJob> job = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      job->Work();
      hold.lock();
    }
    --threads_;
  }

  std::mutex lock_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<TFlushJob>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
};

TFlushers& Flushers() {
  // Never destroyed: its threads may outlive the process's static objects.
  static TFlushers* flushers = new TFlushers;
  return *flushers;
}

}  // namespace

bool AtomicFileBatch::FlushFiles(std::vector<std::string> paths, bool withFolder) {
  const auto job = std::make_shared<TFlushJob>();
  job->Paths = std::move(paths);
  if (withFolder) job->Folder = folder_;
  job->Cut = cut_;
  Flushers().Flush(job);
  if (!job->Failed) return true;
  error_ = job->Error;
  // A cut is no failure of the disk's.
  if (job->ErrorCode != 0) NotedError(job->ErrorCode);
  return false;
}

bool AtomicFileBatch::Commit() {
  if (Size() == 0) return true;
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    error_ = folder_ + ": " + NotedError(errno);
    Discard();
    ++t_failedWrites;
    return false;
  }
  // Only the batch's own files are flushed, never the whole file system,
  // which would wait for every other program's unwritten data too.
  std::vector<std::string> paths;
  paths.reserve(Size());
  for (const std::string& f : created_) paths.push_back(f);
  for (const TFile& f : files_) paths.push_back(f.Tmp);
  if (!last_.Tmp.empty()) paths.push_back(last_.Tmp);
  // The new files' names are in the folder already: where no file is renamed
  // before the last one, the folder is flushed together with the files.
  const bool folderWithFiles = files_.empty() && !created_.empty();
  bool ok = FlushFiles(std::move(paths), folderWithFiles);
  if (ok && g_failRename) {
    ok = false;
    error_ = "rename refused";
  }
  if (ok && !ClaimedDataFolderHolds(folder_)) {
    ok = false;
    error_ = folder_ + ": " + NotedError(ESTALE);
  }
  size_t renamed = 0;
  while (ok && renamed < files_.size()) {
    if (std::rename(files_[renamed].Tmp.c_str(), files_[renamed].Target.c_str()) != 0) {
      ok = false;
      error_ = files_[renamed].Target + ": " + NotedError(errno);
    } else {
      ++renamed;
    }
  }
  CommitStep();
  // The new files' names and the renames reach the disk before the last
  // file's rename; without a last file, before Commit returns.
  if (ok && !folderWithFiles && (renamed > 0 || !created_.empty())) {
    if (::fsync(dir) != 0) {
      ok = false;
      error_ = folder_ + ": " + NotedError(errno);
    }
    CommitStep();
  }
  if (ok && !last_.Tmp.empty()) {
    if (std::rename(last_.Tmp.c_str(), last_.Target.c_str()) != 0) {
      ok = false;
      error_ = last_.Target + ": " + NotedError(errno);
    } else {
      last_ = TFile();
    }
  }
  ::close(dir);
  files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(renamed));
  if (ok) created_.clear();  // now named by what names them, or kept as they are
  Discard();
  if (!ok && !(cut_ && cut_())) ++t_failedWrites;
  return ok;
}

void AtomicFileBatch::Discard() {
  for (const TFile& f : files_) ::unlink(f.Tmp.c_str());
  files_.clear();
  for (const std::string& f : created_) ::unlink(f.c_str());
  created_.clear();
  if (!last_.Tmp.empty()) ::unlink(last_.Tmp.c_str());
  last_ = TFile();
}

bool FlushFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  ::close(dir);
  return ok;
}

bool IsAtomicWriterTemporaryName(std::string_view name) {
  constexpr std::string_view kMark = ".tmp.";
  constexpr size_t kRandom = 6;  // what mkstemp puts in place of its XXXXXX
  if (name.size() <= kMark.size() + kRandom) return false;
  const size_t mark = name.size() - kRandom - kMark.size();
  if (name.substr(mark, kMark.size()) != kMark) return false;
  for (const char c : name.substr(name.size() - kRandom))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool RemoveStaleTemporaryFile(const std::string& path) {
  // A writer at work holds the lock of its file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  const bool removed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

int RemoveStaleTemporaryFiles(const std::string& folder,
                              const std::function<bool(std::string_view)>& ofTarget) {
  namespace fs = std::filesystem;
  constexpr size_t kSuffix = 11;  // ".tmp.XXXXXX"
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The name alone decides which files are looked at: a look at each
    // file's type would cost a call for every topic of a large store.
    const std::string name = it->path().filename().string();
    if (!IsAtomicWriterTemporaryName(name) ||
        (ofTarget && !ofTarget(std::string_view(name).substr(0, name.size() - kSuffix))))
      continue;
    removed += RemoveStaleTemporaryFile(it->path().string());
  }
  return removed;
}

int RemoveStaleTemporaryFilesOf(const std::string& targetPath) {
  const std::filesystem::path path(targetPath);
  const std::string target = path.filename().string();
  return RemoveStaleTemporaryFiles(path.parent_path().string(),
                                   [&target](std::string_view name) { return name == target; });
}

bool WriteScratchFile(const std::string& path, std::string_view bytes, std::string* errorText) {
  if (const char* refused = RefusedBelowALostDataFolder(path)) {
    if (errorText) *errorText = refused;
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat info;
  // A file linked from elsewhere too is replaced, not written through.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    // A named pipe no one reads (ENXIO) is no regular file either.
    if (fd >= 0 || error == ELOOP || error == ENXIO) return WriteFileAtomically(path, bytes, errorText);
    const char* why = NotedError(error);
    if (errorText) *errorText = why;
    ++t_failedWrites;
    return false;
  }
  bool ok = WriteFully(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (!ok) {
    const char* why = NotedError(errno);
    if (errorText) *errorText = why;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    const char* why = NotedError(errno);
    if (errorText) *errorText = why;
  }
  if (!ok) ++t_failedWrites;
  return ok;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* errorText,
                         mode_t mode) {
  AtomicFileWriter w(path, mode);
  const bool ok = w.Open() && w.Write(bytes) && w.Commit();
  if (!ok && errorText) *errorText = w.ErrorText();
  return ok;
}

}  // namespace qm
