#pragma once
// The program's settings: named values under the subkeys of the program's
// key ("Settings", "Lists", "Scheduler", "SearchCheckedResources"). Each
// write writes the file for itself outside a qm::TSettingsBatch. A read
// returns the caller's default when the subkey or value is missing or holds
// a value of another type (a text that is a plain decimal reads as that
// integer); a read never creates anything. A write creates the subkey; a
// store that cannot be written goes to the settings store's failure handler.
#include <cstdint>
#include <optional>
#include <string>

#include "store/time_stamp.h"

bool ReadBoolSetting(const std::string& name, bool defaultValue);
bool ReadSubkeyBool(const std::string& subkey, const std::string& name, bool defaultValue);
int32_t ReadIntSetting(const std::string& name, int32_t defaultValue);
std::string ReadStringSetting(const std::string& name, const std::string& defaultValue);
std::string ReadSubkeyString(const std::string& subkey, const std::string& name,
                             const std::string& defaultValue);

void WriteBoolSetting(const std::string& name, bool value);
void WriteSubkeyBool(const std::string& subkey, const std::string& name, bool value);
void WriteIntSetting(const std::string& name, int32_t value);
void WriteStringSetting(const std::string& name, const std::string& value);
void WriteSubkeyString(const std::string& subkey, const std::string& name, const std::string& value);

// A secret in "Settings": written protected for this user as a binary value;
// read back unprotected. A text value left in clear by an older version is
// returned as it is and rewritten protected (it stays in clear only when
// protection fails); a value that cannot be unprotected gives the default.
std::string ReadProtectedStringSetting(const std::string& name, const std::string& defaultValue);
// False when the value was not stored: protection failed (nothing goes in
// clear) or the store could not be written.
bool WriteProtectedStringSetting(const std::string& name, const std::string& value);
// Whether the value could be stored protected now; when not, `reason` says
// why. Writes nothing, so a caller can refuse before it stores anything.
bool CanProtectStringSetting(const std::string& value, std::string* reason);

// A date and time in "Settings", kept as 8 bytes: the day count as a
// little-endian double. Nothing for a missing value and for one that is not
// 8 bytes or no finite number.
std::optional<TDateTime> ReadDateTimeSetting(const std::string& name);
void WriteDateTimeSetting(const std::string& name, TDateTime value);
