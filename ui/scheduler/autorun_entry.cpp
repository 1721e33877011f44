#include "ui/scheduler/autorun_entry.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"

namespace qm {

namespace {

// An argument in double quotes, as the desktop-entry rules read it: inside
// the quotes '"', '`', '$' and '\' are escaped with '\', and '%' starts a
// field code unless doubled.
std::string QuotedArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

// The value as a string of the entry file, whose own escapes are read before
// the quoting above.
std::string EscapedValue(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string AutorunEntryPath() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (config.isEmpty()) return {};
  return config.toStdString() + "/autostart/quillmere.desktop";
}

std::string AutorunEntryText(const std::string& programPath) {
  return "[Desktop Entry]\nType=Application\nName=Quillmere\nExec=" +
         EscapedValue(QuotedArgument(programPath) + " /Minimized") + "\n";
}

void WriteAutorunEntry() {
  const std::string path = AutorunEntryPath();
  // Without a configuration folder there is nowhere to put the entry.
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) return;
  WriteFileAtomically(path, AutorunEntryText(QCoreApplication::applicationFilePath().toStdString()));
}

void RemoveAutorunEntryFile() {
  const std::string path = AutorunEntryPath();
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::remove(path, error);
}

}  // namespace qm
