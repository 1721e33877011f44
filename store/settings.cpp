/*
 * Reads and writes typed settings through the platform settings store, under "Settings" unless a
 * subkey is given. Reads go through ReadSettingValue and fall back to the caller's default on a
 * missing value or a mismatched kind. Booleans and integers also accept text holding a decimal.
 * Secrets are stored as binary blobs from qm::Protect, and date-times as the eight bytes of a
 * double in little-endian order.
 */
#include "store/settings.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/data_protection.h"
#include "platform/settings_store.h"
#include "store/decimal_text.h"

namespace {

const char kSettings[] = "Settings";

std::optional<qm::SettingValue> ReadOfKind(const std::string& subkey, const std::string& name,
                                           qm::SettingKind kind) {
  std::optional<qm::SettingValue> v = qm::ReadSettingValue(subkey, name);
  // A value of another kind is reported exactly like a missing one, so callers fall back to their
  // default.
  if (v && v->kind != kind) return std::nullopt;
  return v;
}

// An integer as the store writes it, or a plain decimal that a person or
// another program wrote into the file (the file cannot tell it from a text).
std::optional<int32_t> ReadInteger(const std::string& subkey, const std::string& name) {
  const std::optional<qm::SettingValue> v = qm::ReadSettingValue(subkey, name);
  if (!v) return std::nullopt;
  if (v->kind == qm::SettingKind::Integer) return v->integer;
  int32_t n = 0;
  // Text "42" reads as 42; text that is not a decimal gives nothing, and hence the caller's
  // default.
  if (v->kind == qm::SettingKind::Text && TryDecimalToInt32(v->bytes, n)) return n;
  return std::nullopt;
}

}  // namespace

bool ReadBoolSetting(const std::string& name, bool defaultValue) {
  return ReadSubkeyBool(kSettings, name, defaultValue);
}

bool ReadSubkeyBool(const std::string& subkey, const std::string& name, bool defaultValue) {
  const auto v = ReadInteger(subkey, name);
  // Any nonzero integer is true, so 2 and -1 both read as true.
  return v ? *v != 0 : defaultValue;
}

int32_t ReadIntSetting(const std::string& name, int32_t defaultValue) {
  return ReadInteger(kSettings, name).value_or(defaultValue);
}

std::string ReadStringSetting(const std::string& name, const std::string& defaultValue) {
  return ReadSubkeyString(kSettings, name, defaultValue);
}

std::string ReadSubkeyString(const std::string& subkey, const std::string& name,
                             const std::string& defaultValue) {
  const auto v = ReadOfKind(subkey, name, qm::SettingKind::Text);
  return v ? v->bytes : defaultValue;
}

void WriteBoolSetting(const std::string& name, bool value) { WriteSubkeyBool(kSettings, name, value); }

void WriteSubkeyBool(const std::string& subkey, const std::string& name, bool value) {
  // Stored as the integer 1 or 0, which ReadSubkeyBool reads back through ReadInteger.
  qm::WriteSettingInteger(subkey, name, value ? 1 : 0);
}

void WriteIntSetting(const std::string& name, int32_t value) {
  qm::WriteSettingInteger(kSettings, name, value);
}

void WriteStringSetting(const std::string& name, const std::string& value) {
  WriteSubkeyString(kSettings, name, value);
}

void WriteSubkeyString(const std::string& subkey, const std::string& name, const std::string& value) {
  qm::WriteSettingText(subkey, name, value);
}

std::string ReadProtectedStringSetting(const std::string& name, const std::string& defaultValue) {
  const std::optional<qm::SettingValue> v = qm::ReadSettingValue(kSettings, name);
  // An integer cannot hold a secret, so it gives the default.
  if (!v || v->kind == qm::SettingKind::Integer) return defaultValue;
  if (v->kind == qm::SettingKind::Text) {
    // Left in clear by an older version: it is not left so once it is known.
    WriteProtectedStringSetting(name, v->bytes);
    return v->bytes;
  }
  // An empty binary value is what an empty secret is stored as, so it is returned without calling
  // Unprotect.
  if (v->bytes.empty()) return v->bytes;
  const std::optional<std::string> clear = qm::Unprotect(v->bytes);
  return clear ? *clear : defaultValue;
}

bool WriteProtectedStringSetting(const std::string& name, const std::string& value) {
  // An empty secret is stored as an empty binary value without protection, matching the read side.
  if (value.empty()) return qm::WriteSettingBinary(kSettings, name, std::string());
  // Without protection the secret is not stored at all, never in clear.
  const std::optional<std::string> blob = qm::Protect(value);
  return blob && qm::WriteSettingBinary(kSettings, name, *blob);
}

bool CanProtectStringSetting(const std::string& value, std::string* reason) {
  // An empty value needs no protection, so it always passes.
  return value.empty() || qm::Protect(value, reason).has_value();
}

std::optional<TDateTime> ReadDateTimeSetting(const std::string& name) {
  const auto v = ReadOfKind(kSettings, name, qm::SettingKind::Binary);
  if (!v || v->bytes.size() != sizeof(uint64_t)) return std::nullopt;
  uint64_t bits = 0;
  // Rebuilds the bits least significant byte first, independent of the machine's byte order:
  // bytes[0] ends in the low 8 bits and bytes[7] in the high 8.
  for (size_t i = sizeof(bits); i-- > 0;) bits = (bits << 8) | static_cast<unsigned char>(v->bytes[i]);
  double value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  // NaN and infinities are treated as if the value were missing.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

void WriteDateTimeSetting(const std::string& name, TDateTime value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  std::string bytes(sizeof(bits), '\0');
  // Byte i takes bits 8i to 8i+7, so bytes[0] is the least significant, the order
  // ReadDateTimeSetting expects.
  for (size_t i = 0; i < sizeof(bits); ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  qm::WriteSettingBinary(kSettings, name, bytes);
}
