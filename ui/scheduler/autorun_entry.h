#pragma once
// The entry that starts the program with the desktop session: the XDG
// autostart file "quillmere.desktop" in the autostart folder of the user's
// configuration ($XDG_CONFIG_HOME, by default ~/.config).
#include <string>

namespace qm {

// "<config>/autostart/quillmere.desktop".
std::string AutorunEntryPath();

// The entry's text for the program at this path: it runs the program with
// "/Minimized". The path is quoted and escaped so that it reads back as it
// is whatever it holds.
std::string AutorunEntryText(const std::string& programPath);

// Writes the entry for the running program, atomically; removes it. Both
// fail silently: a desktop without the folder just has no autostart.
void WriteAutorunEntry();
void RemoveAutorunEntryFile();

}  // namespace qm
