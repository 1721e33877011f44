// The two gates of the wizard's browsers as tables: what a navigation request
// of a teaching (click) or capture browser becomes, without the engine.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "wizards/wizard_browser_page.h"

namespace {

using Nav = QWebEnginePage::NavigationType;
using qm::TWizardOutcome;
// Short names for the engine's navigation types, so each table row fits on a few lines.
constexpr Nav kLink = QWebEnginePage::NavigationTypeLinkClicked;
constexpr Nav kForm = QWebEnginePage::NavigationTypeFormSubmitted;
constexpr Nav kTyped = QWebEnginePage::NavigationTypeTyped;
constexpr Nav kReload = QWebEnginePage::NavigationTypeReload;
constexpr Nav kRedirect = QWebEnginePage::NavigationTypeRedirect;
constexpr Nav kOther = QWebEnginePage::NavigationTypeOther;
constexpr Nav kBackForward = QWebEnginePage::NavigationTypeBackForward;

// One table row: a navigation request, the browser's state around it, and the decision the gate is
// expected to return. The `mark` field is the shown document's CRC text for the click gate and the
// last captured address for the capture gate. A row leaves `start` and `end` at zero unless it
// expects a click.
struct GateCase {
  const char* what;
  std::string url;
  Nav type;
  bool mainFrame;
  bool flag;
  bool ownLoadRunning;
  std::optional<std::string> mark;  // shown document (click) or last captured (capture)
  bool current;                     // the page is shown, no transition runs
  bool userInput;                   // a click or key reached the view just before
  // expected
  bool accept;
  TWizardOutcome outcome;
  bool flagAfter;
  int32_t start = 0;
  int32_t end = 0;
};

// Only the request fields go into the navigation. The mark travels separately as the gate's own
// argument, and the capture gate also takes the browser's location.
qm::TWizardNavigation Request(const GateCase& c) {
  qm::TWizardNavigation r;
  r.Url = c.url;
  r.Type = c.type;
  r.MainFrame = c.mainFrame;
  r.PassNextNavigation = c.flag;
  r.OwnLoadRunning = c.ownLoadRunning;
  r.PageCurrent = c.current;
  r.UserInput = c.userInput;
  return r;
}

// SCOPED_TRACE names the failing row, since every row runs in one loop. Outcomes are compared as
// ints so that a mismatch prints as a number. Offsets are checked only for rows expecting a click,
// because other decisions carry no run.
void Check(const GateCase& c, const qm::TWizardGateDecision& d) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(d.Accept, c.accept);
  EXPECT_EQ(static_cast<int>(d.Outcome), static_cast<int>(c.outcome));
  EXPECT_EQ(d.PassNextNavigation, c.flagAfter);
  if (c.outcome == TWizardOutcome::Click) {
    EXPECT_EQ(d.Start, c.start);
    EXPECT_EQ(d.End, c.end);
  }
}

// `shown` and `same` hold identical bytes, so they share one mark; `changed` differs. The asserted
// value is the standard CRC-32 check value for "123456789", which pins the mark to the CRC-32 in
// upper-case hex.
TEST(WizardBrowserGates, ClickGate) {
  const std::string dir = qmtest::MakeTempDir("gates") + "/";
  const std::string shown = dir + "convfile.htm";
  const std::string same = dir + "convfile2.htm";
  const std::string changed = dir + "convfile3.htm";
  qmtest::WriteFileBytes(shown, "123456789");
  qmtest::WriteFileBytes(same, "123456789");
  qmtest::WriteFileBytes(changed, "<html>changed</html>");
  const std::string crc = FileCRC32Text(shown);
  ASSERT_EQ(crc, "CBF43926");
  // A run address ends in two comma-separated numbers after the last slash or backslash. The gate
  // reads these as the start and end offsets, so this path gives start 12 and end 40.
  const std::string run = dir + "12,40";
  const auto N = TWizardOutcome::Nothing;
  const auto C = TWizardOutcome::Click;
  // In rows with the flag set, a main-frame load is accepted only when it would change what is
  // shown. That covers a first document, a file whose CRC differs from the mark, and about:blank.
  // Identical content or a missing file is refused. Every such row clears the flag except
  // about:blank and a subframe request. A user click is reported only for a main-frame link on the
  // current page, with user input, whose address parses. Even then the navigation itself is
  // refused.
  const std::vector<GateCase> cases = {
      // The wizard's own loads (the flag set just before).
      {"blank passes and keeps the flag", "about:blank", kTyped, true, true, false, crc, true, true, true, N,
       true},
      {"first document loads", shown, kTyped, true, true, false, std::nullopt, true, true, true, N, false},
      {"same content keeps the view", same, kTyped, true, true, false, crc, true, true, false, N, false},
      {"new content loads", changed, kTyped, true, true, false, crc, true, true, true, N, false},
      {"missing file is not loaded", dir + "gone.htm", kTyped, true, true, false, crc, true, true, false, N,
       false},
      {"own load also when the page is not current", changed, kTyped, true, true, false, crc, false, true,
       true, N, false},
      {"a frame does not take the flag", run, kLink, false, true, false, crc, true, true, false, N, true},
      {"redirect of the own load passes", changed, kRedirect, true, false, true, crc, true, true, true, N,
       false},
      // The user's clicks.
      {"click on a run", run, kLink, true, false, false, crc, true, true, false, C, false, 12, 40},
      {"three numbers give the first two", dir + "12,40,77", kLink, true, false, false, crc, true, true,
       false, C, false, 12, 40},
      {"backslash ends the path too", "C:\\work\\5,9", kLink, true, false, false, crc, true, true, false, C,
       false, 5, 9},
      {"no comma: no run", dir + "t1.html", kLink, true, false, false, crc, true, true, false, N, false},
      {"not numbers: ignored", dir + "12,4x", kLink, true, false, false, crc, true, true, false, N, false},
      {"beyond 32 bits: ignored", dir + "99999999999,1", kLink, true, false, false, crc, true, true, false, N,
       false},
      {"one number: ignored", dir + "12,", kLink, true, false, false, crc, true, true, false, N, false},
      {"frame link", run, kLink, false, false, false, crc, true, true, false, N, false},
      {"a frame's own document loads", dir + "frame.htm", kOther, false, false, false, crc, true, false, true,
       N, false},
      {"page not current", run, kLink, true, false, false, crc, false, true, false, N, false},
      {"form submission is no click", run, kForm, true, false, false, crc, true, true, false, N, false},
      {"refresh or script redirect", run, kRedirect, true, false, false, crc, true, true, false, N, false},
      {"reload", run, kReload, true, false, false, crc, true, true, false, N, false},
      {"script navigation", run, kOther, true, false, false, crc, true, true, false, N, false},
      {"script's navigation to a run", run, kLink, true, false, false, crc, true, false, false, N, false},
      {"typed without the flag", run, kTyped, true, false, false, crc, true, true, false, N, false},
      {"history", run, kBackForward, true, false, false, crc, true, true, false, N, false},
  };
  // Each row's mark stands for the document the teaching browser currently shows.
  for (const GateCase& c : cases) Check(c, qm::ClickGate(Request(c), c.mark));
}

// In the capture gate, a link or form to an address other than the last captured one, made by the
// user on the current page's main frame, is reported as a capture and refused. The same address
// again, a reload, a redirect, script navigation and history all yield nothing.
TEST(WizardBrowserGates, CaptureGate) {
  // These addresses are never fetched; the gate decides from the text alone.
  const std::string list = "http://127.0.0.1:8080/list.php?f=1";
  const std::string next = "http://127.0.0.1:8080/list.php?f=1&start=20";
  const std::string other = "http://127.0.0.1:8080/list.php?f=1&start=40";
  const auto N = TWizardOutcome::Nothing;
  const auto P = TWizardOutcome::Capture;
  // location: what the browser shows (the start page unless said).
  struct CaptureCase {
    GateCase c;
    std::string location;
  };
  // The "already there" row refuses the wizard's own load because the location already equals the
  // target. The "start page loads" row accepts the same target while the browser shows
  // about:blank.
  const std::vector<CaptureCase> cases = {
      {{"blank passes and keeps the flag", "about:blank", kTyped, true, true, false, std::nullopt, true, true,
        true, N, true},
       list},
      {{"start page loads", list, kTyped, true, true, false, std::nullopt, true, true, true, N, false},
       "about:blank"},
      {{"already there: kept", list, kTyped, true, true, false, std::nullopt, true, true, false, N, false},
       list},
      {{"start page redirected", next, kRedirect, true, false, true, std::nullopt, true, true, true, N,
        false},
       "about:blank"},
      {{"link to the next page", next, kLink, true, false, false, std::nullopt, true, true, false, P, false},
       list},
      {{"go-to-page form", next, kForm, true, false, false, std::nullopt, true, true, false, P, false}, list},
      {{"same link again", next, kLink, true, false, false, next, true, true, false, N, false}, list},
      {{"another link after a capture", other, kLink, true, false, false, next, true, true, false, P, false},
       list},
      {{"frame link", next, kLink, false, false, false, std::nullopt, true, true, false, N, false}, list},
      {{"frame form", next, kForm, false, false, false, std::nullopt, true, true, false, N, false}, list},
      {{"a frame's own document loads", next, kOther, false, false, false, std::nullopt, true, false, true, N,
        false},
       list},
      {{"page not current", next, kLink, true, false, false, std::nullopt, false, true, false, N, false},
       list},
      {{"meta refresh", next, kRedirect, true, false, false, std::nullopt, true, true, false, N, false},
       list},
      {{"script's navigation to the next page", next, kLink, true, false, false, std::nullopt, true, false,
        false, N, false},
       list},
      {{"reload", list, kReload, true, false, false, std::nullopt, true, true, false, N, false}, list},
      {{"script navigation", next, kOther, true, false, false, std::nullopt, true, true, false, N, false},
       list},
      {{"history", next, kBackForward, true, false, false, std::nullopt, true, true, false, N, false}, list},
  };
  // The location is passed besides the request, because the capture gate compares the target
  // against what is on screen.
  for (const CaptureCase& cc : cases) Check(cc.c, qm::CaptureGate(Request(cc.c), cc.location, cc.c.mark));
}

// Local files become their plain path, which is what the click gate parses runs from. Other
// addresses keep their URL text, with a space percent-encoded as %20.
TEST(WizardBrowserGates, AddressesBecomeTextAndFilesTheirPath) {
  EXPECT_EQ(qm::NavigationText(QUrl::fromLocalFile("/tmp/RES1/convfile.htm")), "/tmp/RES1/convfile.htm");
  EXPECT_EQ(qm::NavigationText(QUrl("file:///tmp/RES1/12,40")), "/tmp/RES1/12,40");
  EXPECT_EQ(qm::NavigationText(QUrl("http://h/list.php?f=1&t=a b")), "http://h/list.php?f=1&t=a%20b");
  EXPECT_EQ(qm::NavigationText(QUrl("about:blank")), "about:blank");
  // The mark of a completed document: only a local file has one.
  const std::string dir = qmtest::MakeTempDir("marks") + "/";
  // The mark is the CRC-32 text of the file's bytes, the same value as FileCRC32Text gives above.
  // Addresses that are not local files get an empty mark.
  qmtest::WriteFileBytes(dir + "page.htm", "123456789");
  EXPECT_EQ(qm::ShownDocumentMarkOf(dir + "page.htm"), "CBF43926");
  EXPECT_EQ(qm::ShownDocumentMarkOf("about:blank"), "");
  EXPECT_EQ(qm::ShownDocumentMarkOf("http://h/page.htm"), "");
  // With nothing shown yet, any document differs. An empty mark matches a non-file address,
  // because such an address also has an empty mark. A local file with content does not match an
  // empty mark.
  EXPECT_TRUE(qm::DocumentDiffersFromShown(std::nullopt, "http://h/"));
  EXPECT_FALSE(qm::DocumentDiffersFromShown(std::string(""), "http://h/"));
  EXPECT_TRUE(qm::DocumentDiffersFromShown(std::string(""), dir + "page.htm"));
}

}  // namespace
