/*
 * Checks FillSubmitRecord, which copies a submitted form's inputs into a FormSubmitInfo record
 * with a changed flag per input. A value is changed when its bytes differ from its default. When
 * the call returns false, the record keeps its page address, form name and index, but its inputs
 * are emptied. Once the parameters identify the form, the same call overwrites every field.
 */
#include "sync/login_recording.h"

#include <gtest/gtest.h>

namespace {

using HookAuthorizeInternal::FormSubmitInfo;
using HookAuthorizeInternal::InputInfo;
using HookAuthorizeInternal::TOnSubmitParams;

// The comparison is on raw bytes, with no case folding, trimming or Unicode normalisation. Any
// difference sets changed to 1, including an empty value against a non-empty default.
TEST(LoginRecording, AnInputCountsAsChangedWhenAnyByteDiffersFromItsDefault) {
  const struct {
    const char* value;
    const char* defaultValue;
    uint8_t changed;
  } cases[] = {
      {"ann", "ann", 0},
      {"", "", 0},
      {"Ann", "ann", 1},                   // letter case counts
      {"caf\xC3\xA9", "cafe\xCC\x81", 1},  // the same text in another normal form
      {"ann ", "ann", 1},
      {"", "guest", 1},
  };
  for (const auto& c : cases) {
    TOnSubmitParams params;
    params.FormIndex = 0;
    params.Inputs.push_back({"user", c.value, c.defaultValue});
    FormSubmitInfo record;
    // With FormIndex 0 the form is found, so each case reaches the per-input comparison.
    ASSERT_TRUE(FillSubmitRecord(params, "http://127.0.0.1/login", record));
    ASSERT_EQ(record.Form.Inputs.size(), 1u);
    EXPECT_EQ(record.Form.Inputs[0], (InputInfo{"user", c.value, c.changed}))
        << c.value << "|" << c.defaultValue;
  }
}

TEST(LoginRecording, AFormMissingFromTheDocumentLeavesTheRecordAsItWasButItsInputs) {
  FormSubmitInfo record;
  record.PageURL = "http://127.0.0.1/old";
  record.Form.FormName = "old";
  record.Form.Inputs.push_back({"user", "ann", 1});
  record.FormIndex = 2;
  TOnSubmitParams params;
  params.FormName = "new";
  params.Inputs.push_back({"user", "bob", ""});
  // FormIndex has not been set on these parameters, so the call fails, yet the record's inputs are
  // already gone.
  EXPECT_FALSE(FillSubmitRecord(params, "http://127.0.0.1/new", record));
  EXPECT_EQ(record.PageURL, "http://127.0.0.1/old");
  EXPECT_EQ(record.Form.FormName, "old");
  EXPECT_TRUE(record.Form.Inputs.empty());
  EXPECT_EQ(record.FormIndex, 2);

  params.FormIndex = 1;
  // With only the index set, the same parameters succeed and replace the address, name, inputs and
  // index.
  ASSERT_TRUE(FillSubmitRecord(params, "http://127.0.0.1/new", record));
  EXPECT_EQ(record.PageURL, "http://127.0.0.1/new");
  EXPECT_EQ(record.Form.FormName, "new");
  EXPECT_EQ(record.Form.Inputs, (std::vector<InputInfo>{{"user", "bob", 1}}));
  EXPECT_EQ(record.FormIndex, 1);
  EXPECT_EQ(record.Form.Flag, 0);
}

}  // namespace
