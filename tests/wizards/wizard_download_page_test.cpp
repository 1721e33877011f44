#include <gtest/gtest.h>

#include <QRadioButton>
#include <string>

#include "addition_wizard_fixture.h"
#include "download_failures.h"
#include "store/resource_properties.h"
#include "tests/ui/modal_answer.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"

namespace wiztest {
namespace {

using DownloadPageTest = AdditionWizardTest;

TEST_F(DownloadPageTest, TheTypedAddressIsFetchedWithASchemeOnlyWhereItHasNone) {
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(server_.port());
  struct TCase {
    std::string typed;
    std::string fetched;  // the address in the box and in "BaseURL"
    bool succeeds;
  };
  const TCase cases[] = {
      {hostAndPort + "/list", "http://" + hostAndPort + "/list", true},
      {"HTTP://" + hostAndPort + "/list", "HTTP://" + hostAndPort + "/list", true},
      // Kept as typed; the plain server does not speak TLS.
      {"https://" + hostAndPort + "/list", "https://" + hostAndPort + "/list", false},
      {"http://" + hostAndPort + "/missing", "http://" + hostAndPort + "/missing", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    Open();
    TypeAddress(c.typed);
    if (!c.succeeds) AnswerNextModal();  // the access error
    Next();
    ASSERT_EQ(Page(), 6);
    EXPECT_EQ(form_->Edit1->text().toStdString(), c.fetched);
    EXPECT_EQ(ConvertedFileName(), "convfile.htm");
    // Before its clicks a teaching page moves nowhere, and a page that did
    // not come has nothing to teach.
    EXPECT_FALSE(form_->Button1->isEnabled());
    qm::TResourceProperties properties(WorkFolder() + "Properties.xml");
    EXPECT_EQ(qm::GetResourceURLsValue(properties, "BaseURL", "-"), c.succeeds ? c.fetched : "-");
    EXPECT_EQ(qm::GetGeneralValue(properties, "Charset", "-"), c.succeeds ? "0" : "-");
    if (c.succeeds) {
      EXPECT_EQ(form_->Label12->text(), "Click the first of the two topics...");
    } else {
      EXPECT_TRUE(form_->Label12->text().startsWith(LangForm->Edit188->text()));
    }
    form_->done(QDialog::Rejected);
  }
}

// A page that failed once comes with the next try from page 0, whose
// address stays as it was fetched.
TEST_F(DownloadPageTest, PreviousAndNextAfterAFailedDownloadDownloadAgain) {
  failures_ = 1;
  Open();
  TypeAddress(ListURL());
  AnswerNextModal();  // the access error
  Next();
  ASSERT_EQ(Page(), 6);
  EXPECT_EQ(fetched_, 1);
  EXPECT_FALSE(form_->Button1->isEnabled());
  Next();  // off: nothing to teach, nothing fetched
  EXPECT_EQ(fetched_, 1);
  const size_t steps = form_->State().WizardStepHistory.size();

  Previous();
  ASSERT_EQ(Page(), 0);
  EXPECT_EQ(form_->Edit1->text().toStdString(), ListURL());
  Next();
  EXPECT_EQ(Page(), 6);
  EXPECT_EQ(fetched_, 2);
  EXPECT_EQ(form_->State().WizardStepHistory.size(), steps);
  EXPECT_EQ(form_->Label12->text(), "Click the first of the two topics...");
  EXPECT_FALSE(form_->Button1->isEnabled());
  qm::TResourceProperties properties(WorkFolder() + "Properties.xml");
  EXPECT_EQ(qm::GetResourceURLsValue(properties, "BaseURL", "-"), ListURL());
  ClickPair(6, "Alpha topic", "Beta topic");
  EXPECT_EQ(Page(), 7);
}

// The access error says why the page did not come, after its own text.
TEST_F(DownloadPageTest, AFailedDownloadNamesItsCause) {
  qmtest::DownloadFailures failures;
  ASSERT_TRUE(failures.Start());
  for (const qmtest::TDownloadFailureRow& row : failures.Rows()) {
    SCOPED_TRACE(row.name);
    Open();
    TypeAddress(row.url);
    QString shown;
    const auto answer = uitest::AnswerHint(&shown);
    Next();
    EXPECT_EQ(answer->count, 1);
    EXPECT_EQ(shown.toStdString(), row.advice + "\nCause: " + row.cause);
    EXPECT_EQ(Page(), 6);
    EXPECT_EQ(form_->Label12->text().toStdString(),
              LangForm->Edit188->text().toStdString() + "\nCause: " + row.cause);
    EXPECT_FALSE(form_->Button1->isEnabled());
    form_->done(QDialog::Rejected);
  }
}

TEST_F(DownloadPageTest, ShownAgainItFetchesIntoTheNextConvertedFileAndDetectsTheCharsetAgain) {
  Open();
  TeachTitles();
  const int before = fetched_;
  page_ =
      "<html><head><meta http-equiv=Content-Type content=\"text/html; "
      "charset=koi8-r\"><title>T</title></head><body><p>x</p><p>y</p></body></html>";
  Previous();
  ASSERT_EQ(Page(), 6);
  EXPECT_EQ(fetched_, before + 1);
  EXPECT_EQ(ConvertedFileName(), "convfile2.htm");
  EXPECT_EQ(form_->State().WizardStepHistory.back().Charset, 2);
  qm::TResourceProperties properties(WorkFolder() + "Properties.xml");
  EXPECT_EQ(qm::GetGeneralValue(properties, "Charset", "-"), "2");
}

}  // namespace
}  // namespace wiztest
