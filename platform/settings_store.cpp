#include "platform/settings_store.h"

#include <sys/stat.h>

#include <QEvent>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <limits>
#include <memory>
#include <utility>

#include "platform/paths.h"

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

// The calling thread's batch. Its store is opened at the batch's first use:
// a new store object reads the file and writes what is pending, so the
// thread's reads inside the batch use this one too.
struct TThreadBatch {
  int Depth = 0;
  bool Changed = false;
  std::unique_ptr<TBatchSettings> Settings;
};
thread_local TThreadBatch Batch;

std::atomic<int> FileWrites{0};

// The batch's store, or nothing outside a batch.
QSettings* BatchSettings() {
  if (Batch.Depth == 0) return nullptr;
  if (!Batch.Settings) Batch.Settings = std::make_unique<TBatchSettings>();
  return Batch.Settings.get();
}

bool WriteFile(QSettings& settings) {
  settings.sync();
  ++FileWrites;
  return settings.status() == QSettings::NoError;
}

// Applies the change to the batch's store, or to a store of its own that
// writes at once; false when the store cannot be written.
template <class Change>
bool Modify(Change change) {
  if (!StoreUsable()) return false;
  if (QSettings* batch = BatchSettings()) {
    if (!batch->isWritable()) return false;
    change(*batch);
    Batch.Changed = true;
    return true;
  }
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  if (!settings.isWritable()) return false;
  change(settings);
  return WriteFile(settings);
}

bool Write(const std::string& subkey, const std::string& name, const QVariant& value) {
  return Modify([&](QSettings& settings) { settings.setValue(KeyOf(subkey, name), value); });
}

// Runs the read on the batch's store, or on one of its own.
template <class Read>
auto Look(Read read) {
  if (QSettings* batch = BatchSettings()) return read(*batch);
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  return read(settings);
}

}  // namespace

std::string SettingsFileProblem() {
  std::string path = ConfigFolderPath() + kApplication + ".conf";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};  // a missing file is a fresh start
  return path;
}

std::optional<SettingValue> ReadSettingValue(const std::string& subkey, const std::string& name) {
  if (!StoreUsable()) return std::nullopt;
  const QVariant v = Look([&](const QSettings& settings) { return settings.value(KeyOf(subkey, name)); });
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
  const QStringList keys = Look([&](QSettings& settings) {
    settings.beginGroup(GroupOf(subkey));
    QStringList found = settings.childKeys();
    settings.endGroup();
    return found;
  });
  std::vector<std::string> names;
  for (const QString& k : keys) names.push_back(k.toStdString());
  return names;
}

TSettingsBatch::TSettingsBatch() { ++Batch.Depth; }

TSettingsBatch::~TSettingsBatch() { End(); }

bool TSettingsBatch::End() {
  if (std::exchange(Ended_, true)) return true;
  if (--Batch.Depth > 0) return true;
  std::unique_ptr<TBatchSettings> settings = std::move(Batch.Settings);
  if (!std::exchange(Batch.Changed, false)) return true;
  if (!StoreUsable()) {
    // Something other than a file took the file's place meanwhile: the
    // store object would read it as it goes, so it is left as it is.
    [[maybe_unused]] QSettings* left = settings.release();
    return false;
  }
  return WriteFile(*settings);
}

int SettingsFileWritesForTests() { return FileWrites; }

}  // namespace qm
