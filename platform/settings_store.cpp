#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QLockFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <cstdlib>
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

// QSettings writes under a lock file beside its file and waits for it without
// end: a lock that something other than a file stands for never comes free,
// a held one only once it is old. Another run's write holds it far shorter.
constexpr int kLockWaitMs = 3000;

// A batch's store. QSettings writes its changes from the event loop on its
// own; a batch's are written only when it ends.
class TBatchSettings : public QSettings {
 public:
  TBatchSettings() : QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication) {}

 protected:
  bool event(QEvent* event) override {
    return event->type() == QEvent::UpdateRequest || QSettings::event(event);
  }
};

// Keeps a batch's store object for the process's life: gone, it would write
// what it holds (waiting for the lock, or reading what stands at the file's
// place). Reachable to the end, so no leak check takes it for lost.
void Leave(std::unique_ptr<TBatchSettings> settings) {
  static auto* left = new std::vector<std::unique_ptr<TBatchSettings>>();
  if (settings) left->push_back(std::move(settings));
}

// The calling thread's batch. Its store is opened at the batch's first use:
// a new store object reads the file and writes what is pending, so the
// thread's reads inside the batch use this one too.
struct TThreadBatch {
  int Depth = 0;
  bool Changed = false;
  QSettings* Settings = nullptr;  // Owned, or the kept store
  std::unique_ptr<TBatchSettings> Owned;
  std::optional<SettingsWriteFailure> Failure;  // of a change the batch could not take
};
thread_local TThreadBatch Batch;

// The store objects of all threads share what is pending in the process:
// every use of one goes under this lock, so what is pending is known.
std::recursive_mutex Guard;
// The shared store holds changes that its file has not: a new store object
// would write them, and wait for the file's lock to do so.
bool Unwritten = false;
// While the lock cannot be taken and changes are pending, reads go to a
// store object kept from then (made before, it writes nothing on its own).
QSettings* Kept = nullptr;
// The lock file found held past the wait: not waited for again while it stands.
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Changed{};
};
std::optional<TFileId> StuckLock;
std::optional<SettingsWriteFailure> LastFailure;
std::function<void(const SettingsWriteFailure&)> FailureHandler;

std::atomic<int> FileWrites{0};

TFileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_ctim}; }

bool SameFile(const TFileId& a, const TFileId& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Changed.tv_sec == b.Changed.tv_sec &&
         a.Changed.tv_nsec == b.Changed.tv_nsec;
}

SettingsWriteFailure FileFailure(bool lock, const std::string& path, int error) {
  return {lock, path, SystemErrorText(error)};
}

// Something other than a regular file stands at the path.
SettingsWriteFailure NoFileFailure(bool lock, const std::string& path) {
  struct stat st;
  return FileFailure(lock, path, ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

// Nothing when the store's own lock will be taken at once or after a short
// wait; otherwise what stops it. A missing lock is made by the store, which
// fails at once on what stops that.
std::optional<SettingsWriteFailure> LockProblem() {
  const std::string path = SettingsFilePath() + ".lock";
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return NoFileFailure(true, path);
  if (StuckLock && SameFile(*StuckLock, IdOf(st))) return FileFailure(true, path, EWOULDBLOCK);
  // The store's own wait, bounded; it also takes a lock left by a run that
  // was killed.
  QLockFile probe(QString::fromStdString(path));
  if (probe.tryLock(kLockWaitMs)) {
    probe.unlock();
    StuckLock.reset();
    return std::nullopt;
  }
  // A lock that cannot even be looked at fails the store's own at once.
  if (probe.error() != QLockFile::LockFailedError) return std::nullopt;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) StuckLock = IdOf(st);
  return FileFailure(true, path, EWOULDBLOCK);
}

// The error that stops a new file beside the settings file (the store
// writes one and renames it over the old), or 0.
int NewFileError() {
  std::string probe = SettingsFilePath() + ".XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  // A full disk still gives a name, not the blocks.
  const std::string block(4096, '\n');
  if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
    error = errno != 0 ? errno : ENOSPC;
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

// Why the file could not be written: what stops opening it for writing
// (which changes nothing), else what stops a new file beside it, else the
// error the write left.
SettingsWriteFailure WriteFailure(int leftError) {
  const std::string file = SettingsFilePath();
  int error = 0;
  if (const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); fd >= 0)
    ::close(fd);
  else if (errno != ENOENT && errno != ENOTDIR)
    error = errno;
  if (error == 0) error = NewFileError();
  if (error == 0) error = leftError != 0 ? leftError : EIO;
  return FileFailure(false, file, error);
}

// What was pending went to the file with the store object's making or sync,
// or not. Under Guard.
void WroteOrNot(const QSettings& settings) { Unwritten = settings.status() != QSettings::NoError; }

// The object to read from instead of a new one, when a new one would wait
// for the lock to write what is pending; `none` when there is none to read
// from then. Under Guard.
QSettings* InsteadOfNew(bool& none) {
  none = false;
  if (!Unwritten || !LockProblem()) return nullptr;
  none = Kept == nullptr;
  return Kept;
}

// The batch's store: nothing outside a batch, and when no store object can
// be had without writing. Under Guard.
QSettings* BatchSettings() {
  if (Batch.Depth == 0) return nullptr;
  if (!Batch.Settings) {
    bool none = false;
    Batch.Settings = InsteadOfNew(none);
    if (none) return nullptr;
    if (!Batch.Settings) {
      Batch.Owned = std::make_unique<TBatchSettings>();
      WroteOrNot(*Batch.Owned);
      Batch.Settings = Batch.Owned.get();
    }
  }
  return Batch.Settings;
}

// False with the cause when the file could not be written. Under Guard.
bool WriteFile(QSettings& settings, std::optional<SettingsWriteFailure>& failure) {
  errno = 0;
  settings.sync();
  const int error = errno;
  ++FileWrites;
  WroteOrNot(settings);
  if (!Unwritten) return true;
  failure = WriteFailure(error);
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

// Applies the change to the batch's store, or to a store of its own that
// writes at once; false when the store cannot be written. A batch tells its
// failure at its end.
template <class Change>
bool Modify(Change change) {
  std::optional<SettingsWriteFailure> failure;
  {
    const std::lock_guard<std::recursive_mutex> hold(Guard);
    if (!StoreUsable()) {
      failure = NoFileFailure(false, SettingsFilePath());
    } else if (Batch.Depth > 0) {
      QSettings* batch = BatchSettings();
      if (batch && batch->isWritable()) {
        change(*batch);
        Batch.Changed = true;
        Unwritten = true;
        return true;
      }
      if (!batch) failure = LockProblem();
      if (!failure) failure = WriteFailure(0);
      if (!Batch.Failure) Batch.Failure = failure;
      return false;
    } else if (!(failure = LockProblem())) {
      QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
      if (settings.isWritable()) {
        change(settings);
        if (WriteFile(settings, failure)) return true;
      } else {
        WroteOrNot(settings);
        failure = WriteFailure(0);
      }
    }
    if (Batch.Depth > 0) {
      if (!Batch.Failure) Batch.Failure = failure;
      return false;
    }
  }
  return Failed(*failure);
}

bool Write(const std::string& subkey, const std::string& name, const QVariant& value) {
  return Modify([&](QSettings& settings) { settings.setValue(KeyOf(subkey, name), value); });
}

// Runs the read on the batch's store, or on one of its own; `none` when no
// store object can be read from without writing.
template <class Read, class Result>
Result Look(Read read, Result none) {
  const std::lock_guard<std::recursive_mutex> hold(Guard);
  if (Batch.Depth > 0) {
    QSettings* batch = BatchSettings();
    return batch ? read(*batch) : none;
  }
  bool nothing = false;
  if (QSettings* kept = InsteadOfNew(nothing)) return read(*kept);
  if (nothing) return none;
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  WroteOrNot(settings);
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
  return Modify([&](QSettings& settings) { settings.remove(GroupOf(subkey)); });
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

TSettingsBatch::TSettingsBatch() {
  const std::lock_guard<std::recursive_mutex> hold(Guard);
  ++Batch.Depth;
}

TSettingsBatch::~TSettingsBatch() { End(); }

bool TSettingsBatch::End() {
  if (std::exchange(Ended_, true)) return true;
  std::optional<SettingsWriteFailure> failure;
  {
    const std::lock_guard<std::recursive_mutex> hold(Guard);
    if (--Batch.Depth > 0) return true;
    QSettings* settings = std::exchange(Batch.Settings, nullptr);
    std::unique_ptr<TBatchSettings> owned = std::move(Batch.Owned);
    failure = std::exchange(Batch.Failure, std::nullopt);
    if (std::exchange(Batch.Changed, false)) {
      std::optional<SettingsWriteFailure> lock;
      if (!StoreUsable()) {
        // Something other than a file took the file's place meanwhile: the
        // store object would read it as it goes, so it is left as it is.
        Leave(std::move(owned));
        failure = NoFileFailure(false, SettingsFilePath());
      } else if ((lock = LockProblem())) {
        // Reads go to it while the lock stands.
        if (!Kept) Kept = owned.get();
        Leave(std::move(owned));
        failure = lock;
      } else {
        // A change the batch could not take is told before the write's own.
        std::optional<SettingsWriteFailure> written;
        if (!WriteFile(*settings, written) && !failure) failure = written;
      }
    }
    if (!failure) return true;
  }
  return Failed(*failure);
}

int SettingsFileWritesForTests() { return FileWrites; }

}  // namespace qm
