#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QEvent>
#include <QIODevice>
#include <QLockFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/system_error_text.h"

namespace qm {

namespace {

const char kOrganisation[] = "Brindlecot Software";
const char kApplication[] = "Quillmere Veln";

// Subkeys may be given with either separator; QSettings groups use "/".
QString GroupOf(const std::string& subkey) {
  QString g = QString::fromUtf8(subkey.data(), static_cast<qsizetype>(subkey.size()));
  g.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return g;
}

QString KeyOf(const std::string& subkey, const std::string& name) {
  return GroupOf(subkey) + QLatin1Char('/') +
         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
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

// Every writer of the file (QSettings of this and other programs) writes
// under the lock file beside it. A lock that something other than a file
// stands for never comes free, a held one only once it is old; another
// run's write holds it far shorter. So it is waited for a few seconds at most.
std::atomic<int> LockWaitMs{3000};
std::function<void()> LockTakenHook;

// A change not yet in the file.
struct TChange {
  bool Remove = false;
  QString Key;
  QVariant Value;
};

void Apply(QSettings& settings, const TChange& change) {
  if (change.Remove)
    settings.remove(change.Key);
  else
    settings.setValue(change.Key, change.Value);
}

// The store object. It reads and writes the file through a link in the run's
// private folder: QSettings takes the lock beside the path it is given and
// waits for it without end, so its lock is one only this process takes,
// under the file's own lock, which the write takes here with a bound and
// holds. It writes only when told to: its own writing from the event loop
// would take no lock of the file.
class TStoreSettings : public QSettings {
 public:
  explicit TStoreSettings(const std::string& link) : QSettings(QString::fromStdString(link), IniFormat) {}

 protected:
  bool event(QEvent* event) override {
    return event->type() == QEvent::UpdateRequest || QSettings::event(event);
  }
};

// Keeps a store object that holds changes it has not tried to write: gone,
// it would write them without the file's lock. Reachable to the end, so no
// leak check takes it for lost.
void Leave(std::unique_ptr<TStoreSettings> settings) {
  static auto* left = new std::vector<std::unique_ptr<TStoreSettings>>();
  if (settings) left->push_back(std::move(settings));
}

// The calling thread's batch.
struct TThreadBatch {
  int Depth = 0;
  bool Changed = false;
  std::optional<SettingsWriteFailure> Failure;  // of a change the batch could not take
};
thread_local TThreadBatch Batch;

// What follows is the process's, under this lock. The changes of every
// thread not yet in the file, in their order; the store object holds them
// over what it read of the file, so reads see them.
std::recursive_mutex Guard;
std::vector<TChange> Changes;
// Never destroyed at the process's end: it would write what it holds.
TStoreSettings* Store = nullptr;
std::string StoreLink;
unsigned StoreLinks = 0;
std::optional<SettingsWriteFailure> LastFailure;
std::function<void(const SettingsWriteFailure&)> FailureHandler;

// One write of the file at a time. Taken before Guard, never inside it: a
// read does not wait while a write waits for the file's lock.
std::mutex Writing;
// The lock file found held past the wait: not waited for again while it
// stands. Under Writing.
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Changed{};
};
std::optional<TFileId> StuckLock;

std::atomic<int> FileWrites{0};

TFileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_ctim}; }

bool SameFile(const TFileId& a, const TFileId& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Changed.tv_sec == b.Changed.tv_sec &&
         a.Changed.tv_nsec == b.Changed.tv_nsec;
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
// (which changes nothing), else what stops a new file beside it. A failure
// neither shows is the disk's.
SettingsWriteFailure WriteFailure() {
  const std::string file = SettingsFilePath();
  int error = 0;
  if (const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); fd >= 0)
    ::close(fd);
  else if (errno != ENOENT && errno != ENOTDIR)
    error = errno;
  if (error == 0) error = NewFileError(true);
  return FileFailure(false, file, error != 0 ? error : EIO);
}

// Whether a change can be written, as QSettings judges it: the file opens
// for writing, or, missing, its folder (made when missing) takes a new file.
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

// Puts the link to the file at `link`; false with the error when it cannot.
bool PlaceLink(const std::string& link, int& error) {
  const std::string target = SettingsFilePath();
  std::string named(target.size() + 1, '\0');
  const ssize_t n = ::readlink(link.c_str(), named.data(), named.size());
  if (n >= 0 && named.compare(0, static_cast<size_t>(n), target) == 0 &&
      static_cast<size_t>(n) == target.size())
    return true;
  const std::string made = link + ".new";
  ::unlink(made.c_str());
  if (::symlink(target.c_str(), made.c_str()) != 0 || ::rename(made.c_str(), link.c_str()) != 0) {
    error = errno;
    ::unlink(made.c_str());
    return false;
  }
  return true;
}

// A store object on a new link, with the changes when `withChanges`;
// nothing, with the error, when no link can be placed. Under Guard.
std::unique_ptr<TStoreSettings> NewStore(bool withChanges, int& error, std::string& link) {
  const std::string folder = PrivateTempFolderPath();
  if (folder.empty()) {
    error = errno != 0 ? errno : EIO;
    return nullptr;
  }
  link = folder + "settings-" + std::to_string(++StoreLinks) + ".conf";
  if (!PlaceLink(link, error)) return nullptr;
  auto store = std::make_unique<TStoreSettings>(link);
  if (withChanges)
    for (const TChange& change : Changes) Apply(*store, change);
  return store;
}

// Lets the store object go; one that holds changes it has not tried to
// write is kept. Under Guard.
void DropStore(bool synced) {
  std::unique_ptr<TStoreSettings> store(std::exchange(Store, nullptr));
  if (!store) return;
  ::unlink(StoreLink.c_str());
  if (!synced && !Changes.empty()) Leave(std::move(store));
}

// The store object with every change not yet written, its link in place;
// nothing, with the error, when no link can be placed. Under Guard.
TStoreSettings* StoreObject(int& error) {
  if (Store && PlaceLink(StoreLink, error)) return Store;
  DropStore(false);
  Store = NewStore(true, error, StoreLink).release();
  return Store;
}

// The file's own lock, held; nothing, with the failure, when it cannot be
// taken within the wait. Under Writing.
std::unique_ptr<QLockFile> TakeLock(std::optional<SettingsWriteFailure>& failure) {
  const std::string path = SettingsFilePath() + ".lock";
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      failure = NoFileFailure(true, path);
      return nullptr;
    }
    if (StuckLock && SameFile(*StuckLock, IdOf(st))) {
      failure = FileFailure(true, path, EWOULDBLOCK);
      return nullptr;
    }
  }
  // It also takes a lock left by a run that was killed.
  auto lock = std::make_unique<QLockFile>(QString::fromStdString(path));
  if (lock->tryLock(LockWaitMs)) {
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

// The settings are the user's alone, whatever mode their file was found
// with; a link is not followed.
void KeepToTheUser(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 07777) != 0600)
    ::fchmod(fd, 0600);
  ::close(fd);
}

// A value's bytes as QSettings keeps a typed one: also a type without a
// comparison of its own (read from another program's file) compares.
QByteArray Streamed(const QVariant& value) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_4_0);
  stream << value;
  return bytes;
}

bool SameValue(const QVariant& x, const QVariant& y) {
  return x == y || (x.metaType() == y.metaType() && Streamed(x) == Streamed(y));
}

// Whether the file read anew holds what the store object meant for each
// change: the value, and the keys below it. The file's other values are not
// looked at: what QSettings read of a damaged file need not read back the same.
bool ChangesIn(QSettings& meant, QSettings& file) {
  for (const TChange& change : Changes) {
    if (!SameValue(meant.value(change.Key), file.value(change.Key))) return false;
    meant.beginGroup(change.Key);
    file.beginGroup(change.Key);
    const bool same = meant.allKeys() == file.allKeys();
    meant.endGroup();
    file.endGroup();
    if (!same) return false;
  }
  return true;
}

// Writes every change not yet in the file under the file's lock: false with
// the failure when they are not all in it. A file QSettings read with a
// format error is written whole from what it could read; the status of the
// store object, which tells of the read as well, does not decide, the file
// does. Outside Guard.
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
  const std::lock_guard<std::recursive_mutex> hold(Guard);
  if (Changes.empty()) return true;
  const std::string file = SettingsFilePath();
  int error = 0;
  TStoreSettings* store = StoreObject(error);
  if (!store) {
    failure = FileFailure(false, file, error);
    return false;
  }
  // A missing file is made the user's before anything is in it; the store
  // object's write keeps the mode of the file it replaces.
  struct stat before;
  bool existed = ::stat(file.c_str(), &before) == 0;
  bool made = false;
  if (!existed) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    made = existed = fd >= 0 && ::stat(file.c_str(), &before) == 0;
  } else {
    KeepToTheUser(file);
  }
  store->sync();
  ++FileWrites;
  struct stat after;
  const bool replaced = ::stat(file.c_str(), &after) == 0 &&
                        (!existed || after.st_dev != before.st_dev || after.st_ino != before.st_ino);
  // The file read anew decides: QSettings may have had nothing to write (a
  // removal of what was not there), and it replaces the file also when its
  // last bytes could not be written (a size limit); the changes then go
  // with the next write.
  std::string link;
  std::unique_ptr<TStoreSettings> fresh = NewStore(false, error, link);
  const bool written = fresh ? ChangesIn(*store, *fresh) : replaced;
  if (written) {
    DropStore(true);
    Changes.clear();
    Store = fresh.release();
    StoreLink = link;
    KeepToTheUser(file);
    return true;
  }
  if (fresh) ::unlink(link.c_str());
  DropStore(true);
  if (made && ::stat(file.c_str(), &after) == 0 && after.st_size == 0 && after.st_ino == before.st_ino)
    ::unlink(file.c_str());
  failure = WriteFailure();
  return false;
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
// false when it cannot be taken or written. A batch tells its failure at its
// end.
bool Modify(TChange change) {
  std::optional<SettingsWriteFailure> failure;
  {
    const std::lock_guard<std::recursive_mutex> hold(Guard);
    int error = 0;
    TStoreSettings* store = nullptr;
    if (!StoreUsable()) {
      failure = NoFileFailure(false, SettingsFilePath());
    } else if (!FileWritable()) {
      failure = WriteFailure();
    } else {
      store = StoreObject(error);
      if (!store) failure = FileFailure(false, SettingsFilePath(), error);
    }
    if (store) {
      Apply(*store, change);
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

// Runs the read on the store object, which holds the changes not yet
// written; without any, it first reads what the file holds now, which
// writes nothing. Where no store object can be had, the file alone is read.
template <class Read, class Result>
Result Look(Read read, Result none) {
  const std::lock_guard<std::recursive_mutex> hold(Guard);
  int error = 0;
  if (TStoreSettings* store = StoreObject(error)) {
    if (Changes.empty()) store->sync();
    return read(*store);
  }
  if (!Changes.empty()) return none;
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  return read(settings);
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
  const QVariant v =
      Look([&](const QSettings& settings) { return settings.value(KeyOf(subkey, name)); }, QVariant());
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
  const QStringList keys = Look(
      [&](QSettings& settings) {
        settings.beginGroup(GroupOf(subkey));
        QStringList found = settings.childKeys();
        settings.endGroup();
        return found;
      },
      QStringList());
  std::vector<std::string> names;
  for (const QString& k : keys) names.push_back(k.toStdString());
  return names;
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
  return Failed(*failure);
}

int SettingsFileWritesForTests() { return FileWrites; }

void SetSettingsLockWaitForTests(int milliseconds) { LockWaitMs = milliseconds > 0 ? milliseconds : 3000; }

void SetSettingsLockTakenHookForTests(std::function<void()> hook) {
  const std::lock_guard<std::mutex> writing(Writing);
  LockTakenHook = std::move(hook);
}

}  // namespace qm
