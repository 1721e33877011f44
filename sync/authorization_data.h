#pragma once
// The recorded login of a resource, "authorization.data" in its folder: the
// page that held the form, the form and the values the user submitted. Other
// installations read the same bytes (export archives carry the file), so the
// layout is fixed: little-endian, strings as an int32 byte count and bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace HookAuthorizeInternal {

struct InputInfo {
  std::string Name;
  std::string Value;
  // 1 when the user changed the value from the page's default; replay
  // sets only those.
  uint8_t ChangedByUser = 0;

  bool operator==(const InputInfo& o) const {
    return Name == o.Name && Value == o.Value && ChangedByUser == o.ChangedByUser;
  }
};

struct FormInfo {
  std::string FormName;
  std::vector<InputInfo> Inputs;
  uint8_t Flag = 0;  // kept as read; nothing sets it

  bool operator==(const FormInfo& o) const {
    return FormName == o.FormName && Inputs == o.Inputs && Flag == o.Flag;
  }
};

struct FormSubmitInfo {
  std::string PageURL;
  FormInfo Form;
  int32_t FormIndex = 0;

  bool operator==(const FormSubmitInfo& o) const {
    return PageURL == o.PageURL && Form == o.Form && FormIndex == o.FormIndex;
  }
};

}  // namespace HookAuthorizeInternal

// Replaces the file as a whole (a failure keeps the old one), readable by its
// owner only: the recorded password is in clear. True when all was written.
bool WriteAuthorizationData(const std::string& path, const HookAuthorizeInternal::FormSubmitInfo& info);

// No recorded login form comes near this; a larger file is refused as damaged.
constexpr unsigned long long kMaxAuthorizationDataBytes = 4ull << 20;

// False when the file is no regular file, is larger than
// kMaxAuthorizationDataBytes, cannot be read or ends before the form index; the
// fields read up to there stay in `info`, which the caller must not use then.
// Bytes after the form index are ignored.
bool ReadAuthorizationData(const std::string& path, HookAuthorizeInternal::FormSubmitInfo& info);
