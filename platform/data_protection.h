#pragma once
// Per-user data protection: only the same user on the same machine (who can
// read the key file) can unprotect what was protected. The key is 32 random
// bytes in a file of mode 0600 in the program's configuration folder, made
// the first time something is protected. A key file that is a link, belongs
// to another user or can be read by others is refused (and never replaced):
// protecting and unprotecting then fail.
#include <optional>
#include <string>

namespace qm {

// The protected blob (nonce followed by the authenticated ciphertext), or
// nothing when the key cannot be read or made.
std::optional<std::string> Protect(const std::string& bytes);
// The same; on failure `reason` says why, for the user (no secret in it).
std::optional<std::string> Protect(const std::string& bytes, std::string* reason);

// The original bytes, or nothing when the key is missing or the blob is too
// short, damaged or protected under another key.
std::optional<std::string> Unprotect(const std::string& blob);

// Full path of the key file.
std::string DataProtectionKeyPath();

}  // namespace qm
