#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLockFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/settings_file_text.h"
#include "platform/system_error_text.h"

namespace qm {

namespace {

const char kApplication[] = "Quillmere Veln";

// A key as QSettings keeps it: no "/" at either end, none doubled.
QString Normalized(const QString& key) {
  QString out;
  out.reserve(key.size());
  for (const QChar c : key)
    if (c != QLatin1Char('/') || (!out.isEmpty() && !out.endsWith(QLatin1Char('/')))) out += c;
  if (out.endsWith(QLatin1Char('/'))) out.chop(1);
  return out;
}

// Subkeys may be given with either separator; QSettings groups use "/".
QString GroupOf(const std::string& subkey) {
  QString g = QString::fromUtf8(subkey.data(), static_cast<qsizetype>(subkey.size()));
  g.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return Normalized(g);
}

QString KeyOf(const std::string& subkey, const std::string& name) {
  return Normalized(GroupOf(subkey) + QLatin1Char('/') +
                    QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

// The INI file stores plain integers as text, so integers are written as a
// typed variant ("@Variant(...)") that reads back with its type.
QVariant IntegerVariant(int32_t value) { return QVariant::fromValue<long>(value); }

std::optional<int32_t> IntegerOf(const QVariant& v) {
  bool ok = false;
  qlonglong n = 0;
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
      n = v.toLongLong(&ok);
      break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
      const qulonglong u = v.toULongLong(&ok);
      // An unsigned 32-bit value reads as its signed counterpart.
      if (ok && u > std::numeric_limits<uint32_t>::max()) ok = false;
      n = static_cast<int32_t>(static_cast<uint32_t>(u));
      break;
    }
    default:
      return std::nullopt;
  }
  if (!ok || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(n);
}

// QSettings reads its whole file when made: a named pipe there would stop
// the program for ever, a device would never end.
bool StoreUsable() { return SettingsFileProblem().empty(); }

std::string SettingsFilePath() { return ConfigFolderPath() + kApplication + ".conf"; }

// The folder of a path, without its last "/".
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Where a new file beside `file` could not be made for the error: the
// folder, where it is the folder's (its rights, its file system, its disk),
// else the file.
std::string PlaceOfNewFile(const std::string& file, int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
      return FolderOf(file);
    default:
      return file;
  }
}

// Every writer of the file (QSettings of this and other programs) writes
// under the lock file beside it. A lock that something other than a file
// stands for never comes free, a held one only once its holder is gone;
// another run's write holds it far shorter. So it is waited for a few
// seconds at most.
std::atomic<int> LockWaitMs{3000};
std::function<void()> LockTakenHook;

// A change not yet in the file.
struct TChange {
  bool Remove = false;
  QString Key;
  QVariant Value;
};

void Apply(TSettingsValues& values, const TChange& change) {
  if (!change.Remove) {
    values[change.Key] = change.Value;
    return;
  }
  // The keys below it follow it in QString's order, up to the first after
  // its "/" ("0" comes next).
  values.erase(change.Key);
  values.erase(values.lower_bound(change.Key + QLatin1Char('/')),
               values.lower_bound(change.Key + QLatin1Char('0')));
}

// A version of the file: a write of another process replaces it (or at least
// changes its size or times).
struct TFileVersion {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};
};

TFileVersion VersionOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameVersion(const TFileVersion& a, const TFileVersion& b) {
  return a.Exists == b.Exists && a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
         SameTime(a.Modified, b.Modified) && SameTime(a.Changed, b.Changed);
}

// What QSettings reads of the file, which is what it can read of a damaged
// one. It writes nothing: nothing is changed through it.
TSettingsValues ReadFile() {
  TSettingsValues values;
  const std::string path = SettingsFilePath();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return values;
  const QSettings file(QString::fromStdString(path), QSettings::IniFormat);
  for (const QString& key : file.allKeys()) values.emplace(key, file.value(key));
  return values;
}

// The calling thread's batch.
struct TThreadBatch {
  int Depth = 0;
  bool Changed = false;
  std::optional<SettingsWriteFailure> Failure;  // of a change the batch could not take
};
thread_local TThreadBatch Batch;

// What follows is the process's, under this lock.
std::recursive_mutex Guard;
// The file's values as last read or written, of the version named, and
// those with every change of every thread not yet in the file, in order:
// reads answer from these.
TSettingsValues FileValues;
std::optional<TFileVersion> FileVersion;
std::vector<TChange> Changes;
TSettingsValues Values;
// While a write of this process is under way, the file is its own: no other
// writer takes the lock it holds.
bool WriteUnderWay = false;
std::optional<SettingsWriteFailure> LastFailure;
std::function<void(const SettingsWriteFailure&)> FailureHandler;

// One write of the file at a time. Taken before Guard, never inside it: a
// read does not wait while a write waits for the file's lock.
std::mutex Writing;
// The lock file found held past the wait: while it stands, a write looks
// once whether its holder is gone, without waiting. Under Writing.
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Changed{};
};
std::optional<TFileId> StuckLock;
// Whether the temporary files a killed write left beside the file are gone.
// Under Writing.
bool LeftoversRemoved = false;

std::atomic<int> FileWrites{0};

TFileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_ctim}; }

bool SameFile(const TFileId& a, const TFileId& b) {
  return a.Device == b.Device && a.Inode == b.Inode && SameTime(a.Changed, b.Changed);
}

// Reads the file again where a version other than the one read stands there
// (another process wrote it). Under Guard.
void Refresh() {
  if (WriteUnderWay) return;
  const TFileVersion now = VersionOf(SettingsFilePath());
  if (FileVersion && SameVersion(*FileVersion, now)) return;
  FileValues = ReadFile();
  FileVersion = now;
  Values = FileValues;
  for (const TChange& change : Changes) Apply(Values, change);
}

SettingsWriteFailure FileFailure(bool lock, const std::string& path, int error) {
  return {lock, path, SystemErrorText(error), error};
}

// Something other than a regular file stands at the path.
SettingsWriteFailure NoFileFailure(bool lock, const std::string& path) {
  struct stat st;
  return FileFailure(lock, path, ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

// The error that stops a new file beside the settings file (the store
// writes one and renames it over the old), or 0. With `blocks`, also what
// stops writing a block into it: a full disk still gives a name.
int NewFileError(bool blocks) {
  std::string probe = SettingsFilePath() + ".XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  const std::string block(blocks ? 4096 : 0, '\n');
  for (size_t done = 0; done < block.size() && error == 0;) {
    const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      error = errno;
    else if (n == 0)
      error = ENOSPC;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

// Why the file could not be written: what stops opening it for writing
// (which changes nothing), else what stops a new file in its folder. A
// failure neither shows is the disk's.
SettingsWriteFailure WriteFailure() {
  const std::string file = SettingsFilePath();
  if (const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); fd >= 0)
    ::close(fd);
  else if (errno != ENOENT && errno != ENOTDIR)
    return FileFailure(false, file, errno);
  const int error = NewFileError(true);
  if (error != 0) return FileFailure(false, PlaceOfNewFile(file, error), error);
  return FileFailure(false, file, EIO);
}

// Whether a change can be written: the file opens for writing, or, missing,
// its folder (made when missing) takes a new file.
bool FileWritable() {
  const std::string file = SettingsFilePath();
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  std::error_code ignored;
  std::filesystem::create_directories(ConfigFolderPath(), ignored);
  return NewFileError(false) == 0;
}

// The file's own lock, held; nothing, with the failure, when it cannot be
// taken within the wait. QLockFile takes a lock whose holder is gone (its
// process ended, or the lock older than its stale time and held by no
// process) at once. Under Writing.
std::unique_ptr<QLockFile> TakeLock(std::optional<SettingsWriteFailure>& failure) {
  const std::string path = SettingsFilePath() + ".lock";
  struct stat st;
  bool stuck = false;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      failure = NoFileFailure(true, path);
      return nullptr;
    }
    stuck = StuckLock && SameFile(*StuckLock, IdOf(st));
  }
  // A lock that stayed held through one wait is only looked at: a live
  // holder would hold every write up for the whole wait.
  auto lock = std::make_unique<QLockFile>(QString::fromStdString(path));
  if (lock->tryLock(stuck ? 0 : LockWaitMs.load())) {
    StuckLock.reset();
    return lock;
  }
  if (lock->error() != QLockFile::LockFailedError) {
    // No lock file can be made there: neither can the new file.
    failure = WriteFailure();
    return nullptr;
  }
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) StuckLock = IdOf(st);
  failure = FileFailure(true, path, EWOULDBLOCK);
  return nullptr;
}

// Puts the values' text in place of the file through a temporary file
// beside it, the file the user's alone; the failure when it cannot. A link
// at the file's place stays: the file it names is written. Under the file's
// lock.
std::optional<SettingsWriteFailure> WriteValues(const TSettingsValues& values) {
  const std::string file = SettingsFilePath();
  std::string target = file;
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(file.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  if (!std::exchange(LeftoversRemoved, true)) RemoveStaleTemporaryFilesOf(target);
  AtomicFileWriter writer(target, 0600);
  writer.SetUserOnly();
  const bool opened = writer.Open();
  if (opened &&
      WriteSettingsFileText(values, [&writer](std::string_view piece) { return writer.Write(piece); }) &&
      writer.Commit())
    return std::nullopt;
  const int error = LastWriteErrorOnThisThread() != 0 ? LastWriteErrorOnThisThread() : EIO;
  return FileFailure(false, opened ? file : PlaceOfNewFile(target, error), error);
}

// Writes every change not yet in the file under the file's lock: false with
// the failure when the file could not take them, which keeps them for the
// next write. Where another process wrote the file meanwhile, its values
// stay. A file QSettings read with a format error is written whole from what
// it could read. The text is made and written outside Guard, so that reads
// meanwhile answer from what the store holds. Outside Guard.
bool WriteFile(std::optional<SettingsWriteFailure>& failure) {
  const std::lock_guard<std::mutex> writing(Writing);
  {
    const std::lock_guard<std::recursive_mutex> hold(Guard);
    if (Changes.empty()) return true;
    if (!StoreUsable()) {
      failure = NoFileFailure(false, SettingsFilePath());
      return false;
    }
  }
  const std::unique_ptr<QLockFile> lock = TakeLock(failure);
  if (!lock) return false;
  if (LockTakenHook) LockTakenHook();
  TSettingsValues written;
  size_t count = 0;
  {
    const std::lock_guard<std::recursive_mutex> hold(Guard);
    if (!StoreUsable()) {
      failure = NoFileFailure(false, SettingsFilePath());
      return false;
    }
    Refresh();
    count = Changes.size();
    if (count == 0) return true;
    written = Values;
    WriteUnderWay = true;
  }
  std::optional<SettingsWriteFailure> refused = WriteValues(written);
  ++FileWrites;
  const std::lock_guard<std::recursive_mutex> hold(Guard);
  WriteUnderWay = false;
  if (refused) {
    failure = std::move(refused);
    return false;
  }
  FileValues = std::move(written);
  FileVersion = VersionOf(SettingsFilePath());
  Changes.erase(Changes.begin(), Changes.begin() + static_cast<std::ptrdiff_t>(count));
  return true;
}

// Keeps the failure and tells the handler; false. Outside Guard's hold, as
// the handler may read.
bool Failed(const SettingsWriteFailure& failure) {
  std::function<void(const SettingsWriteFailure&)> handler;
  {
    const std::lock_guard<std::recursive_mutex> hold(Guard);
    LastFailure = failure;
    handler = FailureHandler;
  }
  if (handler) handler(failure);
  return false;
}

// Takes the change among those to write, and writes them outside a batch;
// false when it cannot be taken or written. A change the file cannot take at
// all (no file can be written there) is not kept. A batch tells its failure
// at its end.
bool Modify(TChange change) {
  std::optional<SettingsWriteFailure> failure;
  {
    const std::lock_guard<std::recursive_mutex> hold(Guard);
    if (!StoreUsable()) {
      failure = NoFileFailure(false, SettingsFilePath());
    } else if (!FileWritable()) {
      failure = WriteFailure();
    } else {
      Refresh();
      Apply(Values, change);
      Changes.push_back(std::move(change));
    }
    if (Batch.Depth > 0) {
      if (!failure) {
        Batch.Changed = true;
        return true;
      }
      if (!Batch.Failure) Batch.Failure = failure;
      return false;
    }
  }
  if (!failure && WriteFile(failure)) return true;
  // A write that fails always says why.
  return failure ? Failed(*failure) : false;
}

bool Write(const std::string& subkey, const std::string& name, const QVariant& value) {
  return Modify({false, KeyOf(subkey, name), value});
}

// Runs the read on the values the file holds with the changes not yet in
// it; the file is read again first where another process wrote it.
template <class Read>
auto Look(Read read) {
  const std::lock_guard<std::recursive_mutex> hold(Guard);
  Refresh();
  return read(std::as_const(Values));
}

}  // namespace

std::string SettingsFileProblem() {
  std::string path = SettingsFilePath();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};  // a missing file is a fresh start
  return path;
}

std::optional<SettingsWriteFailure> LastSettingsWriteFailure() {
  const std::lock_guard<std::recursive_mutex> hold(Guard);
  return LastFailure;
}

void SetSettingsWriteFailureHandler(std::function<void(const SettingsWriteFailure&)> handler) {
  const std::lock_guard<std::recursive_mutex> hold(Guard);
  FailureHandler = std::move(handler);
}

std::optional<SettingValue> ReadSettingValue(const std::string& subkey, const std::string& name) {
  if (!StoreUsable()) return std::nullopt;
  const QVariant v = Look([&](const TSettingsValues& values) {
    const auto it = values.find(KeyOf(subkey, name));
    return it != values.end() ? it->second : QVariant();
  });
  if (!v.isValid()) return std::nullopt;
  SettingValue out;
  switch (v.metaType().id()) {
    case QMetaType::QString: {
      out.kind = SettingKind::Text;
      const QByteArray utf8 = v.toString().toUtf8();
      out.bytes.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
      return out;
    }
    case QMetaType::QByteArray: {
      out.kind = SettingKind::Binary;
      const QByteArray raw = v.toByteArray();
      out.bytes.assign(raw.constData(), static_cast<size_t>(raw.size()));
      return out;
    }
    default: {
      const std::optional<int32_t> n = IntegerOf(v);
      if (!n) return std::nullopt;
      out.kind = SettingKind::Integer;
      out.integer = *n;
      return out;
    }
  }
}

bool WriteSettingInteger(const std::string& subkey, const std::string& name, int32_t value) {
  return Write(subkey, name, IntegerVariant(value));
}

bool WriteSettingText(const std::string& subkey, const std::string& name, const std::string& text) {
  return Write(subkey, name, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool WriteSettingBinary(const std::string& subkey, const std::string& name, const std::string& bytes) {
  return Write(subkey, name, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool RemoveSettingSubkey(const std::string& subkey) {
  // An empty group would name the whole store.
  if (GroupOf(subkey).isEmpty()) return false;
  return Modify({true, GroupOf(subkey), QVariant()});
}

std::vector<std::string> SettingValueNames(const std::string& subkey) {
  if (!StoreUsable()) return {};
  const QString group = GroupOf(subkey);
  return Look([&](const TSettingsValues& values) {
    // The keys below the group follow its "/" in QString's order, up to "0".
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    const auto end = group.isEmpty() ? values.end() : values.lower_bound(group + QLatin1Char('0'));
    std::vector<std::string> names;
    for (auto it = values.lower_bound(prefix); it != end; ++it) {
      const QString name = it->first.mid(prefix.size());
      if (!name.contains(QLatin1Char('/'))) names.push_back(name.toStdString());
    }
    return names;
  });
}

TSettingsBatch::TSettingsBatch() { ++Batch.Depth; }

TSettingsBatch::~TSettingsBatch() { End(); }

bool TSettingsBatch::End() {
  if (std::exchange(Ended_, true)) return true;
  if (--Batch.Depth > 0) return true;
  // A change the batch could not take is told before the write's own.
  std::optional<SettingsWriteFailure> failure = std::exchange(Batch.Failure, std::nullopt);
  if (std::exchange(Batch.Changed, false)) {
    std::optional<SettingsWriteFailure> written;
    if (!WriteFile(written) && !failure) failure = written;
  }
  if (!failure) return true;
  Failure_ = failure;
  return Failed(*failure);
}

const std::optional<SettingsWriteFailure>& TSettingsBatch::Failure() const { return Failure_; }

int SettingsFileWritesForTests() { return FileWrites; }

void SetSettingsLockWaitForTests(int milliseconds) { LockWaitMs = milliseconds > 0 ? milliseconds : 3000; }

void SetSettingsLockTakenHookForTests(std::function<void()> hook) {
  const std::lock_guard<std::mutex> writing(Writing);
  LockTakenHook = std::move(hook);
}

}  // namespace qm
