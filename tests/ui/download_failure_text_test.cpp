// The words of every download failure's cause, in English and in German: the
// transfer's own (English) words only ever follow the program's.
#include "ui/download_failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/language_state.h"
#include "platform/language.h"
#include "ui/lang_unit.h"

namespace {

using qm::TDownloadFailure;

// The message texts of the test, made before any language, gone after it.
class CauseTextsTest : public ::testing::Test {
 protected:
  // Language state is reset before the form is made and again after it is gone, so a German file
  // loaded by one test does not carry into the next; the form is published through the global
  // LangForm while the test runs.
  void SetUp() override {
    qmtest::ResetLanguageState();
    form_ = new TLangForm();
    LangForm = form_;
  }
  void TearDown() override {
    // The global is cleared before the form is deleted so it never points at a freed form.
    LangForm = nullptr;
    delete form_;
    qmtest::ResetLanguageState();
  }
  // Builds a cause from its parts; an empty detail and a status of 0 are the defaults most rows
  // rely on.
  static std::string Text(TDownloadFailure failure, const std::string& detail = "", int status = 0) {
    qm::TDownloadCause cause;
    cause.Failure = failure;
    cause.Status = status;
    cause.Detail = detail;
    return DownloadCauseText(cause).toStdString();
  }
  TLangForm* form_ = nullptr;
};

struct TCauseRow {
  TDownloadFailure Failure;
  std::string Detail;
  std::string English, German;
};

// Where a row gives a detail, it follows the program's words in parentheses, in either language;
// with no detail, as in the second Other row, nothing is added, and None reads as empty in both
// languages.
TEST_F(CauseTextsTest, EveryCauseReadsInTheLoadedLanguageWithTheTransfersWordsAfter) {
  const std::string nothing = "Server returned nothing (no headers, no data)";
  const std::vector<TCauseRow> rows = {
      {TDownloadFailure::Refused, "", "the server refused the connection",
       "der Server hat die Verbindung abgelehnt"},
      {TDownloadFailure::NoConnection, "Couldn't connect to server",
       "no connection to the server could be made (Couldn't connect to server)",
       "es kam keine Verbindung zum Server zustande (Couldn't connect to server)"},
      {TDownloadFailure::BrokenAnswer, nothing,
       "the server's answer broke off or could not be read (" + nothing + ")",
       "die Antwort des Servers brach ab oder war nicht lesbar (" + nothing + ")"},
      {TDownloadFailure::Proxy, "Couldn't resolve proxy name",
       "the proxy server could not be reached or did not pass the request on (Couldn't resolve proxy name)",
       "der Proxyserver war nicht erreichbar oder hat die Anfrage nicht weitergeleitet (Couldn't resolve "
       "proxy name)"},
      {TDownloadFailure::BadAddress, "URL using bad/illegal format or missing URL",
       "the address is malformed or does not begin with http:// or https:// (URL using bad/illegal format "
       "or missing URL)",
       "die Adresse ist fehlerhaft oder beginnt nicht mit http:// oder https:// (URL using bad/illegal "
       "format or missing URL)"},
      {TDownloadFailure::Redirects, "Number of redirects hit maximum amount",
       "the server redirected too many times (Number of redirects hit maximum amount)",
       "der Server hat zu oft weitergeleitet (Number of redirects hit maximum amount)"},
      // A cause the program has no words of its own for.
      {TDownloadFailure::Other, "Unrecognized or bad HTTP Content or Transfer-Encoding",
       "the download failed (Unrecognized or bad HTTP Content or Transfer-Encoding)",
       "das Herunterladen ist fehlgeschlagen (Unrecognized or bad HTTP Content or Transfer-Encoding)"},
      {TDownloadFailure::Other, "", "the download failed", "das Herunterladen ist fehlgeschlagen"},
      {TDownloadFailure::None, "", "", ""},
  };
  // English runs first, before any file is loaded; German is loaded only on the second pass and
  // stays loaded to the end, so the two passes cannot be swapped.
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    if (german) {
      ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
    }
    for (const TCauseRow& row : rows) {
      SCOPED_TRACE(row.English);
      EXPECT_EQ(Text(row.Failure, row.Detail), german ? row.German : row.English);
    }
  }
}

// No kind of failure, one added later among them, is left without words of
// the language: each reads otherwise in German than in English.
TEST_F(CauseTextsTest, NoKindOfFailureIsLeftInEnglish) {
  std::vector<std::string> english;
  // Counts from 1 up to Other's value and leaves out kind 0, so each kind in between is reached
  // only if the kinds are numbered without gaps.
  const int last = static_cast<int>(TDownloadFailure::Other);
  for (int kind = 1; kind <= last; ++kind)
    english.push_back(Text(static_cast<TDownloadFailure>(kind), "", 404));
  ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + "German.sib"));
  for (int kind = 1; kind <= last; ++kind) {
    const std::string german = Text(static_cast<TDownloadFailure>(kind), "", 404);
    EXPECT_FALSE(german.empty()) << kind;
    // The English texts were stored at kind - 1, so kind 1 is compared with the first one stored.
    EXPECT_NE(german, english[static_cast<size_t>(kind - 1)]) << kind;
  }
}

}  // namespace
