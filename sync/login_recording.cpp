/*
 * Turns a reported form submission into an authorization record. CollectFormInputs copies each
 * input's name and value, flagging the inputs whose value differs from their default.
 * FillSubmitRecord calls it first, and adds the form index and page address only when it succeeds.
 */
#include "sync/login_recording.h"

using HookAuthorizeInternal::FormInfo;
using HookAuthorizeInternal::FormSubmitInfo;
using HookAuthorizeInternal::TOnSubmitParams;
using HookAuthorizeInternal::TSubmittedInput;

bool CollectFormInputs(const TOnSubmitParams& params, FormInfo& out) {
  out.Inputs.clear();
  // Inputs are cleared before this check, so a rejected form leaves no inputs from an earlier
  // record.
  if (params.FormIndex < 0) return false;
  out.FormName = params.FormName;
  out.Inputs.reserve(params.Inputs.size());
  for (const TSubmittedInput& input : params.Inputs)
    out.Inputs.push_back({input.Name, input.Value, static_cast<uint8_t>(input.DefaultValue != input.Value)});
  return true;
}

bool FillSubmitRecord(const TOnSubmitParams& params, const std::string& pageURL, FormSubmitInfo& record) {
  if (!CollectFormInputs(params, record.Form)) return false;
  record.FormIndex = params.FormIndex;
  record.PageURL = pageURL;
  return true;
}
