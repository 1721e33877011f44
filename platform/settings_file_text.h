#pragma once
// The settings file's text: the INI format QSettings reads and writes, made
// here so that the store writes the file through qm::AtomicFileWriter, whose
// every write is checked (QSettings replaces the file also when its last
// bytes could not be written). The text is the one QSettings writes for the
// same values, sections and keys in name order.
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qm {

// Every value by its whole key ("Settings/F1w"; a key without "/" belongs to
// no section), in QString's order.
using TSettingsValues = std::map<QString, QVariant>;

// Gives the text to `write` in order, in pieces of about a mebibyte, so that
// no copy of a large file's whole text is made; false as soon as `write`
// gives false.
bool WriteSettingsFileText(const TSettingsValues& values, const std::function<bool(std::string_view)>& write);

// The whole text.
std::string SettingsFileText(const TSettingsValues& values);

}  // namespace qm
