#pragma once
// Checks the store's tests make on written files.
#include <sys/types.h>

#include <string>

namespace qmtest {

// Empty when a second XML parser (xmllint) reads the file as well-formed,
// otherwise its complaint.
std::string XmllintComplaint(const std::string& path);

// The file's inode number: an atomic save replaces it, so an unchanged number
// shows the file was not rewritten.
ino_t FileInode(const std::string& path);

}  // namespace qmtest
