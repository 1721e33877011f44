#pragma once
// What a submitted login form becomes in "authorization.data". The browser
// reports the form as the page held it at the moment of the submission; the
// record is filled here, apart from the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "sync/authorization_data.h"

namespace HookAuthorizeInternal {

// One input element of the submitted form, as UTF-8 bytes.
struct TSubmittedInput {
  std::string Name;
  std::string Value;
  std::string DefaultValue;  // the value the page was delivered with
};

// A submission as the document reported it: the form's position among the
// document's forms (-1 when it is not one of them), its name and its input
// elements in order.
struct TOnSubmitParams {
  int32_t FormIndex = -1;
  std::string FormName;
  std::vector<TSubmittedInput> Inputs;
};

}  // namespace HookAuthorizeInternal

// Fills the form part of a record: the inputs are replaced, each changed by
// the user when its value differs from its default in any byte. False, the
// inputs emptied and the name kept, when the form is not among the forms.
bool CollectFormInputs(const HookAuthorizeInternal::TOnSubmitParams& params,
                       HookAuthorizeInternal::FormInfo& out);

// The whole record of a submission on the page at pageURL; false, as
// CollectFormInputs, when the form is not among the document's forms.
bool FillSubmitRecord(const HookAuthorizeInternal::TOnSubmitParams& params, const std::string& pageURL,
                      HookAuthorizeInternal::FormSubmitInfo& record);
