#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addition_wizard_fixture.h"
#include "common/test_support.h"
#include "store/folders.h"

namespace wiztest {
namespace {

// The example path two clicks on the fixture's first two titles teach.
TTagsCollection TitlePath() {
  // Parses the fixture page and finds the text runs that start at the offsets of its first two
  // titles. Their tag paths are generalized into one path, the one page learning derives from the
  // same two clicks. Both titles must start a run in kListPage.
  TDocumentParsing parse(PageLinesFromBytes(kListPage));
  const auto a = OffsetsOf(kListPage, "Alpha topic");
  const auto b = OffsetsOf(kListPage, "Beta topic");
  const TTextStringFromDocument *first = nullptr, *second = nullptr;
  for (const auto& s : parse.TextStrings) {
    if (s.Start == a.first) first = &s;
    if (s.Start == b.first) second = &s;
  }
  TTagsCollection path;
  parse.GeneralizeTagPaths(first->TagPath, second->TagPath, path);
  return path;
}

// A one-tag path that can never equal TitlePath, used as a second example or as a second field's
// example.
TTagsCollection OtherPath(const std::string& tag) { return {TTagProperties{tag, 0, {}}}; }

TStandardInfoField Field(const std::string& name, std::vector<TTagsCollection> paths) {
  TStandardInfoField f;
  f.Name = name;
  f.ExamplePaths = std::move(paths);
  return f;
}

// Starting structures.
TInformationExtraction TitleOnly(int examples = 1) {
  // examples 0 leaves the title without examples, 1 gives it TitlePath, and 2 adds a "b" path, so
  // dropping one still leaves one.
  TInformationExtraction s;
  std::vector<TTagsCollection> paths{TitlePath()};
  if (examples == 0) paths.clear();
  if (examples == 2) paths.push_back(OtherPath("b"));
  s.StandardFields.push_back(Field("Topic", paths));
  return s;
}
// Title plus an unnamed second standard field, with one "i" example path when examples is non-zero
// and none otherwise.
TInformationExtraction WithField(int examples) {
  TInformationExtraction s = TitleOnly();
  s.StandardFields.push_back(
      Field("", examples ? std::vector<TTagsCollection>{OtherPath("i")} : std::vector<TTagsCollection>{}));
  return s;
}
// Adds count tabled fields at coefficients {1,1}, {1,2} and so on. standardFields 2 starts from
// WithField(1), so WithTabled(1, 2) has three fields in all and WithTabled(1) has two.
TInformationExtraction WithTabled(int count, int standardFields = 1) {
  TInformationExtraction s = standardFields == 2 ? WithField(1) : TitleOnly();
  for (int i = 0; i < count; ++i) {
    TTabledInfoField t;
    t.Coefficient = {1, i + 1};
    s.TabledFields.push_back(t);
  }
  return s;
}

// Rows whose second column holds numbers (numeric) or words.
std::vector<TDocumentItem> Rows(bool numeric, const TInformationExtraction& s) {
  // Two rows, each with a title under the first field's ID and a second string under "NUM". That
  // string is either the numbers 3 and 4 or the word "word" twice. The "3 done, a numeric column"
  // row expects "NUM" to become the changeable field.
  std::vector<TDocumentItem> rows(2);
  for (size_t r = 0; r < rows.size(); ++r) {
    rows[r].InfoFieldStrings.push_back({"title", s.StandardFields[0].GetID()});
    rows[r].InfoFieldStrings.push_back({numeric ? std::to_string(r + 3) : "word", "NUM"});
  }
  return rows;
}

using Controls = std::function<void(TForm3*)>;
using Check = std::function<void(const TWizardStep& before, const TWizardStep& after, TForm3*)>;

// A row names the case and gives the page it starts on, the structure of the placed step, a setter
// for the page's answer, the page expected in the pushed step and an optional check.
struct TTransition {
  const char* what;
  int page;
  TInformationExtraction structure;
  Controls controls;
  int next;  // -2: no step made
  Check check;
};

// Controls for pages that need no answer set.
void Nothing(TForm3*) {}
// Neither kind of field was added or removed.
void Same(const TWizardStep& before, const TWizardStep& after, TForm3*) {
  EXPECT_EQ(after.Structure.StandardFields.size(), before.Structure.StandardFields.size());
  EXPECT_EQ(after.Structure.TabledFields.size(), before.Structure.TabledFields.size());
}
// Counts the examples of the last standard field, the one being taught.
size_t Examples(const TWizardStep& s) { return s.Structure.StandardFields.back().ExamplePaths.size(); }
// Learning appends exactly one example, and CurrentFieldID becomes the CRC of that newly appended
// path.
Check LearnedOne = [](const TWizardStep& b, const TWizardStep& a, TForm3*) {
  EXPECT_EQ(Examples(a), Examples(b) + 1);
  EXPECT_EQ(a.CurrentFieldID, TagsCollectionCRC(a.Structure.StandardFields.back().ExamplePaths.back()));
};
// The "wrong" answer removes exactly one example from the field being taught.
Check DroppedExample = [](const TWizardStep& b, const TWizardStep& a, TForm3*) {
  EXPECT_EQ(Examples(a) + 1, Examples(b));
};
// A new standard field is appended, unnamed and with no examples yet.
Check AddedField = [](const TWizardStep& b, const TWizardStep& a, TForm3*) {
  ASSERT_EQ(a.Structure.StandardFields.size(), b.Structure.StandardFields.size() + 1);
  EXPECT_TRUE(a.Structure.StandardFields.back().ExamplePaths.empty());
  EXPECT_EQ(a.Structure.StandardFields.back().Name, "");
};
using GroupOfForm = QGroupBox* Ui::TForm3::*;
using RadioOfForm = QRadioButton* Ui::TForm3::*;
// A pointer to a Ui member lets a static table row name a group box before any form exists; it is
// resolved against the form under test. index is the radio to select within that group.
Controls Group(GroupOfForm group, int index) {
  return [group, index](TForm3* f) { SetRadioGroupIndex(f->*group, index); };
}
// Checks one radio button picked the same way by member pointer.
Controls Radio(RadioOfForm button) {
  return [button](TForm3* f) { (f->*button)->setChecked(true); };
}

// Built once on first use, because TitlePath parses the page. Other tests pick rows by position:
// index 2 is "1 learns".
const std::vector<TTransition>& Transitions() {
  static const std::vector<TTransition> table = {
      {"0 free access", 0, WithField(1), Group(&Ui::TForm3::RadioGroup5, 0), 6,
       [](const TWizardStep&, const TWizardStep& a, TForm3*) {
         // Free access from a two-field structure keeps only "Topic" and clears its examples, so
         // page 6 teaches the title afresh.
         ASSERT_EQ(a.Structure.StandardFields.size(), 1u);
         EXPECT_EQ(a.Structure.StandardFields[0].Name, "Topic");
         EXPECT_TRUE(a.Structure.StandardFields[0].ExamplePaths.empty());
         EXPECT_EQ(a.AlternativeMethod, 0);
       }},
      {"0 login", 0, TitleOnly(), Group(&Ui::TForm3::RadioGroup5, 1), 16, nullptr},
      {"1 learns", 1, WithField(0), Nothing, 2, LearnedOne},
      {"11 learns", 11, WithField(1), Nothing, 2, LearnedOne},
      {"6 learns", 6, TitleOnly(0), Nothing, 7, LearnedOne},
      {"8 learns", 8, TitleOnly(1), Nothing, 7, LearnedOne},
      {"2 all retrieved", 2, WithField(1), Radio(&Ui::TForm3::RadioButton3), 3,
       [](const TWizardStep&, const TWizardStep& a, TForm3* f) {
         // The pushed step takes the items extracted from the teaching page as its own.
         EXPECT_EQ(a.Items, f->State().ExtractedPageItems);
       }},
      {"2 some missing", 2, WithField(1), Radio(&Ui::TForm3::RadioButton2), 11, Same},
      {"2 wrong", 2, WithField(1),
       [](TForm3* f) {
         f->RadioButton1->setChecked(true);
         SetRadioGroupIndex(f->RadioGroup1, 2);
       },
       12,
       [](const TWizardStep& b, const TWizardStep& a, TForm3* f) {
         // Besides dropping an example, page 12's group is reset to its first answer.
         DroppedExample(b, a, f);
         EXPECT_EQ(RadioGroupIndex(f->RadioGroup1), 0);
       }},
      {"3 another field", 3, WithField(1), Group(&Ui::TForm3::RadioGroup4, 0), 1, AddedField},
      {"3 done, a numeric column", 3, WithField(1), Group(&Ui::TForm3::RadioGroup4, 1), 4,
       [](const TWizardStep&, const TWizardStep& a, TForm3*) { EXPECT_EQ(a.ChangeableFieldID, "NUM"); }},
      {"4 no address", 4, TitleOnly(), Nothing, 13, nullptr},
      {"4 captured earlier", 4, TitleOnly(),
       [](TForm3* f) { f->State().WizardStepHistory.back().CapturedPage2URL = "x"; }, 5, nullptr},
      {"5", 5, TitleOnly(), Nothing, 13, nullptr},
      {"7 all retrieved, tabled columns found", 7, TitleOnly(), Radio(&Ui::TForm3::RadioButton6), 14,
       [](const TWizardStep&, const TWizardStep& a, TForm3* f) {
         // On the fixture page, "all retrieved" finds two tabled columns and preselects the first
         // answer of page 10.
         EXPECT_EQ(a.Structure.TabledFields.size(), 2u);
         EXPECT_EQ(RadioGroupIndex(f->RadioGroup3), 0);
       }},
      {"7 some missing", 7, TitleOnly(), Radio(&Ui::TForm3::RadioButton5), 8, Same},
      {"7 wrong", 7, TitleOnly(2), Radio(&Ui::TForm3::RadioButton4), 9, DroppedExample},
      {"9 examples left", 9, TitleOnly(1), Nothing, 8, nullptr},
      {"9 none left", 9, TitleOnly(0), Nothing, 6, nullptr},
      {"10 add a field", 10, TitleOnly(), Group(&Ui::TForm3::RadioGroup3, 0), 1, AddedField},
      {"10 skip, words only, two fields", 10, WithField(1), Group(&Ui::TForm3::RadioGroup3, 1), 15,
       [](const TWizardStep&, const TWizardStep& a, TForm3*) { EXPECT_EQ(a.ChangeableFieldID, ""); }},
      {"10 skip, the title only", 10, TitleOnly(), Group(&Ui::TForm3::RadioGroup3, 1), 4,
       [](const TWizardStep&, const TWizardStep& a, TForm3*) {
         // With the title as the only field it becomes the changeable field and page 15 is
         // skipped. Two word-only fields instead go to 15 with none chosen.
         EXPECT_EQ(a.ChangeableFieldID, a.Structure.StandardFields[0].GetID());
       }},
      {"12 again with examples", 12, WithField(1), Group(&Ui::TForm3::RadioGroup1, 0), 11, Same},
      {"12 again without", 12, WithField(0), Group(&Ui::TForm3::RadioGroup1, 0), 1, Same},
      {"12 a different field", 12, WithField(1), Group(&Ui::TForm3::RadioGroup1, 1), 1,
       [](const TWizardStep& b, const TWizardStep& a, TForm3*) {
         // The field count stays the same, but the last field starts over with no examples.
         ASSERT_EQ(a.Structure.StandardFields.size(), b.Structure.StandardFields.size());
         EXPECT_TRUE(a.Structure.StandardFields.back().ExamplePaths.empty());
       }},
      {"12 stop", 12, WithField(1), Group(&Ui::TForm3::RadioGroup1, 2), 4,
       [](const TWizardStep& b, const TWizardStep& a, TForm3*) {
         // Stopping removes the field that was being taught.
         EXPECT_EQ(a.Structure.StandardFields.size() + 1, b.Structure.StandardFields.size());
       }},
      {"14 recognised, two fields", 14, WithTabled(1), Group(&Ui::TForm3::RadioGroup2, 0), 10, Same},
      {"14 recognised, three fields", 14, WithTabled(1, 2), Group(&Ui::TForm3::RadioGroup2, 0), 15, Same},
      {"14 not recognised", 14, WithTabled(2, 2), Group(&Ui::TForm3::RadioGroup2, 1), 10,
       [](const TWizardStep& b, const TWizardStep& a, TForm3*) {
         // "Not recognised" removes every tabled field but keeps the standard ones.
         EXPECT_TRUE(a.Structure.TabledFields.empty());
         EXPECT_EQ(a.Structure.StandardFields.size(), b.Structure.StandardFields.size());
       }},
      {"15 nothing chosen", 15, WithTabled(1, 2), [](TForm3* f) { f->ComboBox1->setCurrentIndex(-1); }, 4,
       [](const TWizardStep&, const TWizardStep& a, TForm3*) { EXPECT_EQ(a.ChangeableFieldID, ""); }},
      {"15 a standard field", 15, WithTabled(1, 2), [](TForm3* f) { f->ComboBox1->setCurrentIndex(1); }, 4,
       [](const TWizardStep&, const TWizardStep& a, TForm3*) {
         // Combo index 1 maps to the second standard field. Index 2, in the next row, maps to the
         // tabled field's ID. Place fills the combo, so the index counts, not the item's text.
         EXPECT_EQ(a.ChangeableFieldID, a.Structure.StandardFields[1].GetID());
       }},
      {"15 a tabled field", 15, WithTabled(1, 2), [](TForm3* f) { f->ComboBox1->setCurrentIndex(2); }, 4,
       [](const TWizardStep&, const TWizardStep& a, TForm3*) { EXPECT_EQ(a.ChangeableFieldID, "TOC:1-1"); }},
      {"16", 16, TitleOnly(), Nothing, 17, nullptr},
      {"17", 17, TitleOnly(), Nothing, 6, nullptr},
  };
  // Returned by reference: the rows live as long as the program.
  return table;
}

// Places the wizard on a row's page, as the comment below says, without opening the dialog.
class WizardTransitionsTest : public AdditionWizardTest {
 protected:
  // The wizard on the page with one step of that structure, the fixture's
  // page as its teaching page and two clicks on its first two titles.
  void Place(const TTransition& t) {
    // The history holds exactly one step, so a transition that makes a step leaves exactly two.
    form_->State().WizardStepHistory.clear();
    TWizardStep step;
    step.Page = t.page;
    step.Structure = t.structure;
    // Numeric rows only for cases whose name says "numeric"; every other row gets word rows.
    step.Items = Rows(std::string(t.what).find("numeric") != std::string::npos, t.structure);
    form_->State().WizardStepHistory.push_back(step);
    // The shown page decides whether ProcessWizardPage acts, so it must match the row's page.
    form_->PageControl1->setCurrentIndex(t.page);
    // A fresh folder per placement holds the fixture page as the teaching document. Learning pages
    // 1, 6, 8 and 11 can then learn TitlePath from clicks on its first two titles.
    const std::string folder = qmtest::MakeTempDir("teach") + "/";
    qmtest::WriteFileBytes(folder + "teaching_doc.html", kListPage);
    form_->State().TeachingDocumentFile = folder + "teaching_doc.html";
    const auto a = OffsetsOf(kListPage, "Alpha topic");
    const auto b = OffsetsOf(kListPage, "Beta topic");
    form_->State().FirstClick = {a.first, a.second};
    form_->State().SecondClick = {b.first, b.second};
    // Page 15 reads the combo's index, so the combo gets three entries, one per column of
    // WithTabled(1, 2).
    form_->ComboBox1->clear();
    form_->ComboBox1->addItems({"a", "b", "c"});
  }
};

// Runs every row in turn against the same form. Popping the pushed step stands in for "<
// Previous", and the earlier step must come back unchanged.
TEST_F(WizardTransitionsTest, EachPageAndAnswerLeadsToItsPageAndChange) {
  for (const TTransition& t : Transitions()) {
    SCOPED_TRACE(t.what);
    Place(t);
    t.controls(form_.get());
    // A copy, taken after the controls ran: some controls edit this step, and pushing onto the
    // history may reallocate the vector.
    const TWizardStep before = form_->State().WizardStepHistory.back();
    form_->ProcessWizardPage(t.page);
    const auto& history = form_->State().WizardStepHistory;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history.back().Page, t.next);
    if (t.check) t.check(before, history.back(), form_.get());
    // "< Previous" gives back the earlier step field for field.
    form_->State().WizardStepHistory.pop_back();
    const TWizardStep& restored = form_->State().WizardStepHistory.back();
    EXPECT_EQ(restored.Structure.StandardFields.size(), before.Structure.StandardFields.size());
    EXPECT_EQ(restored.ChangeableFieldID, before.ChangeableFieldID);
  }
}

// Asking to process page 13 while page 1 is shown makes no step. A learning whose first click
// covers no text run fails after a modal, and the history keeps its single step.
TEST_F(WizardTransitionsTest, OnlyTheShownPageMovesAndAFailedLearningKeepsTheHistory) {
  Place(Transitions()[2]);  // page 1
  form_->ProcessWizardPage(13);
  EXPECT_EQ(form_->State().WizardStepHistory.size(), 1u);
  form_->State().FirstClick = {1, 2};  // no text run there
  AnswerNextModal();
  form_->ProcessWizardPage(1);
  EXPECT_EQ(form_->State().WizardStepHistory.size(), 1u);
}

// A run's answers are its own: after a "not recognized" the next resource's
// wizard starts from the form's choices again.
TEST_F(WizardTransitionsTest, ASecondRunStartsWithTheAnswersReset) {
  // Records each radio's checked state at first open, then drives the wizard to page 10 through
  // "not recognised" and rejects it. After reopening, every radio must be back as first recorded,
  // with RadioGroup2 on its first answer again.
  Open();
  std::vector<std::pair<QRadioButton*, bool>> first;
  for (QRadioButton* answer : form_->findChildren<QRadioButton*>())
    first.emplace_back(answer, answer->isChecked());
  TeachTitles();
  Click(form_->RadioButton6);
  Next();
  ASSERT_EQ(Page(), 14);
  Click(form_->RadioGroup2Item1);
  ASSERT_TRUE(form_->RadioGroup2Item1->isChecked());
  Next();
  ASSERT_EQ(Page(), 10);
  form_->done(QDialog::Rejected);

  Open();
  ASSERT_EQ(Page(), 0);
  for (const auto& [answer, checked] : first)
    EXPECT_EQ(answer->isChecked(), checked) << answer->objectName().toStdString();
  EXPECT_TRUE(form_->RadioGroup2Item0->isChecked());
}

// Walks 7 → 8 → 7 to teach a second example, then "wrong" → 9 with one left. Previous must restore
// both examples, the field's ID and CurrentFieldID.
TEST_F(WizardTransitionsTest, PreviousRestoresDroppedExamplesTabledFieldsAndAddresses) {
  Open();
  TeachTitles();
  form_->RadioButton5->setChecked(true);
  Next();
  ASSERT_EQ(Page(), 8);
  ClickPair(8, "Beta topic", "Gamma topic");
  ASSERT_EQ(Page(), 7);
  const TWizardStep taught = form_->State().WizardStepHistory.back();
  ASSERT_EQ(Examples(taught), 2u);
  Click(form_->RadioButton4);
  Next();
  ASSERT_EQ(Page(), 9);
  EXPECT_EQ(Examples(form_->State().WizardStepHistory.back()), 1u);
  Previous();
  ASSERT_EQ(Page(), 7);
  const TWizardStep& back = form_->State().WizardStepHistory.back();
  ASSERT_EQ(back.Structure.StandardFields[0].ExamplePaths.size(), 2u);
  EXPECT_EQ(back.Structure.StandardFields[0].GetID(), taught.Structure.StandardFields[0].GetID());
  EXPECT_EQ(back.CurrentFieldID, taught.CurrentFieldID);

  // "All retrieved" on page 7 leads to 14 with tabled fields. "Not recognised" there clears them
  // on the way to 10, and Previous brings both back.
  Click(form_->RadioButton6);
  Next();
  ASSERT_EQ(Page(), 14);
  EXPECT_FALSE(form_->State().WizardStepHistory.back().Structure.TabledFields.empty());
  SetRadioGroupIndex(form_->RadioGroup2, 1);
  Next();
  ASSERT_EQ(Page(), 10);
  EXPECT_TRUE(form_->State().WizardStepHistory.back().Structure.TabledFields.empty());
  Previous();
  ASSERT_EQ(Page(), 14);
  EXPECT_EQ(form_->State().WizardStepHistory.back().Structure.TabledFields.size(), 2u);

  // An address captured on page 4 is forgotten by going back to it.
  SetRadioGroupIndex(form_->RadioGroup2, 0);
  // Recognised with two fields goes to 10, and skipping there with words only leads on to page 4.
  Next();
  SetRadioGroupIndex(form_->RadioGroup3, 1);
  Next();
  ASSERT_EQ(Page(), 4);
  // A captured address is stored in the step and moves the wizard on: 4 → 5 for the second page, 5
  // → 13 for the third.
  form_->DeliverCapturedAddress(4, "http://x/page2");
  ASSERT_EQ(Page(), 5);
  EXPECT_EQ(form_->State().WizardStepHistory.back().CapturedPage2URL, "http://x/page2");
  form_->DeliverCapturedAddress(5, "http://x/page3");
  ASSERT_EQ(Page(), 13);
  EXPECT_EQ(form_->State().WizardStepHistory.back().CapturedPage3URL, "http://x/page3");
  // Going back to a page clears the address that page captured.
  Previous();
  ASSERT_EQ(Page(), 5);
  EXPECT_EQ(form_->State().WizardStepHistory.back().CapturedPage3URL, "");
  Previous();
  ASSERT_EQ(Page(), 4);
  // On page 4 the check box enables Next without an address, which then leads to 13 as in "4 no
  // address".
  Click(form_->CheckBox1);
  EXPECT_TRUE(form_->Button1->isEnabled());
  EXPECT_EQ(form_->State().WizardStepHistory.back().CapturedPage2URL, "");
  Next();
  EXPECT_EQ(Page(), 13);
  Click(form_->CheckBox1);  // not on this page any more: nothing
}

}  // namespace
}  // namespace wiztest
