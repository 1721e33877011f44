#pragma once
// The settings as a fresh reader finds them on the disk: a store object of
// this process, or QSettings' own cache, could answer from what it read before.
#include <QSettings>
#include <QString>
#include <QVariant>
#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "platform/paths.h"

namespace qmtest {

// The value under `key` (a group's keys as "Group/name") in settings text
// `bytes`, read from a copy under a name no reader of this process has read
// before; `status` gets the reader's verdict.
inline QVariant SettingInText(const std::string& bytes, const std::string& key,
                              QSettings::Status* status = nullptr) {
  static int copies = 0;
  const std::string copy = qm::ConfigFolderPath() + "on-disk-" + std::to_string(++copies) + ".ini";
  WriteFileBytes(copy, bytes);
  QVariant value;
  {
    QSettings read(QString::fromStdString(copy), QSettings::IniFormat);
    // The whole file read, so that the status tells of a damage anywhere.
    read.allKeys();
    value = read.value(QString::fromStdString(key));
    if (status) *status = read.status();
  }
  std::filesystem::remove(copy);
  return value;
}

// The same for the file at `path`; nothing where it does not exist.
inline QVariant SettingInFile(const std::string& path, const std::string& key) {
  if (!std::filesystem::exists(path)) return {};
  return SettingInText(ReadFileBytes(path), key);
}

}  // namespace qmtest
