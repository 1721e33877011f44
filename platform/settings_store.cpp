#include "platform/settings_store.h"

#include <sys/stat.h>

#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <limits>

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

bool Write(const std::string& subkey, const std::string& name, const QVariant& value) {
  if (!StoreUsable()) return false;
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  if (!settings.isWritable()) return false;
  settings.setValue(KeyOf(subkey, name), value);
  settings.sync();
  return settings.status() == QSettings::NoError;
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
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  const QVariant v = settings.value(KeyOf(subkey, name));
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
  if (GroupOf(subkey).isEmpty() || !StoreUsable()) return false;
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  if (!settings.isWritable()) return false;
  settings.remove(GroupOf(subkey));
  settings.sync();
  return settings.status() == QSettings::NoError;
}

std::vector<std::string> SettingValueNames(const std::string& subkey) {
  if (!StoreUsable()) return {};
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  settings.beginGroup(GroupOf(subkey));
  std::vector<std::string> names;
  for (const QString& k : settings.childKeys()) names.push_back(k.toStdString());
  return names;
}

}  // namespace qm
