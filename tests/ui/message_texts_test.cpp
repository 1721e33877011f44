/*
 * Checks that the language form TLangForm holds every English message text exactly, each in a
 * QLineEdit whose object name is "Edit" followed by the text's number, and that it holds no other
 * edit. The table kMessageTexts feeds a value-parameterised suite: one form is built before the
 * suite's first case and shared by all cases, and each case finds its own edit by name and
 * compares its text. A separate test builds its own form, compares the whole set of edit names
 * with the table, pins their count at 174, and checks the form's three tab pages and its object
 * name.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabWidget>
#include <set>
#include <string>
#include <vector>

#include "ui/lang_unit.h"

namespace {

// Pairs a number with the text expected in that edit. The numbers are neither consecutive nor all
// in order (126 is followed by 145–149 and then 127), and only the numbers listed here may have an
// edit.
struct MessageText {
  // Formatted into the edit name, so 38 selects "Edit38"; the same number also names the generated
  // test case.
  int number;
  // Compared as one whole string, so a fragment such as entry 5 or 6 must match exactly as that
  // fragment, opening or closing quote included.
  const char* text;
};

// Every message text exactly as the program shows it in English: blanks at
// either end, quote characters and the typographic apostrophe belong to it.
const std::vector<MessageText> kMessageTexts = {
    {1, "New And Changed Topics Only"},
    {2, "Last 50 Topics"},
    {3, "Last 100 Topics"},
    {4, "All Downloaded Topics"},
    {5, "Do you want to mark all topics of the resource \""},
    {6, "\" as read?"},
    {7,
     "At least one resource (or resource folder) should be selected in the My Resources tree to start "
     "synchronization."},
    {8, "Downloading the resource data..."},
    {9, "HTML recognition..."},
    {10, "Extracting topics..."},
    {11, "Finished"},
    {12, "Started..."},
    {13, "No topic selected."},
    {14, "All synchronization tasks are finished"},
    {15, "Performing synchronization... Tasks in queue: "},
    {16, "Accessing the resource page..."},
    {17, "Displaying the resource page..."},
    {18, "Extracting the resource data..."},
    {19, "error accessing the resource"},
    {20, "synchronizing..."},
    {21, "Remove the \""},
    {22, "Are you sure you want to remove the item named "},
    {24, "Click the first of the two topics not previously retrieved..."},
    {25, "\" Item"},
    {27, "Topic"},
    {28, "Now click the second topic not previously retrieved ..."},
    {29, "Rename the \""},
    {30, "Click the first of the two topics..."},
    {31, "Now click the second topic..."},
    {32, "Thank you. The remaining resource topics will be shown now..."},
    {33, "Click the first of the two elements..."},
    {34, "Now click the second element..."},
    {35, "Thank you. "},
    {36, "All Resources"},
    {37, "Click the first of the two elements of the field NOT previously retrieved..."},
    {38, "Now click the second element that wasn’t retrieved earlier..."},
    {39, "Replies"},
    {40, "Matches found: "},
    {41, "new topics: "},
    {42, "changed topics: "},
    {43, "no new or changed topics"},
    {44, " - synchronization started..."},
    {45, " - partially synchronized"},
    {46, "Analyzing the resource structure..."},
    {47, "Yes, add another information field"},
    {48, "finished synchronizing ("},
    {49, "All queued resources has been synchronized"},
    {50, "New Resource Folder"},
    {51, "About Quillmere"},
    {52, "October 9, 2008"},
    {53, "Changes will not be reflected until the next time the program is executed. Restart now?"},
    {54, "https://www.brindlecot.example/quillmere/"},
    {55, " Loading topic..."},
    {56,
     "Could not access the resource. Please check your Internet connection and firewall settings, if "
     "applicable."},
    {57, " Load complete"},
    {58, " The topic is almost loaded..."},
    {59,
     "Could not access the server to check for updates. Please check your Internet connection and firewall "
     "settings, if applicable."},
    {60, "Are you sure you want to reset the settings to its default values?"},
    {61, " Preparing for scrolling..."},
    {62, "Checking for Quillmere updates..."},
    {63, "Specify the proxy server address. "},
    {64, "New Resource"},
    {65, "Error occured."},
    {66, " No other resources found."},
    {68, "Error while checking for updates: Could not connect to the server"},
    {69, "https://www.brindlecot.example/quillmere/download/"},
    {70, "Do not notify me about this version"},
    {71, "Check for Quillmere updates successfully completed"},
    {72, "Automatically check for updates"},
    {73, "Select the resource or folder and press \"Synchronize\" to start the synchronization"},
    {74, "Searching the resource: "},
    {75, "Search finished. Matches found: "},
    {76, "Search terminated"},
    {77, "The search string cannot be blank."},
    {78, "Resource"},
    {79, " Autoscroll cancelled"},
    {80,
     "The resource of this result was removed or relearned after the search. Search again to find its "
     "topics."},
    {94, "Export in progress..."},
    {95, "The specified resource(s) has been exported to the file:"},
    {96, "Error occurred."},
    {97, "Importing the resource(s) from the specified file..."},
    {98, "Imported"},
    {99, "The following resource(s) has been imported:"},
    {100, "Quillmere.chm"},
    {101, "Inactive. The resources are not automatically synchronizing."},
    {102, "Waiting for the next synchronization ("},
    {103, " sec remaining)."},
    {104, "Performing synchronization of the selected resource(s)."},
    {105, "Hour"},
    {106, "3 Hours"},
    {107, "Day"},
    {108, "Sorting topics..."},
    {109, "Inactive. No resources are selected for automatic synchronization."},
    {110, "in "},
    {111, " resource(s)."},
    {112, "Quillmere - performing automatic synchronization..."},
    {113, "Quillmere - no new or changed topics"},
    {114,
     "When the scheduler is enabled, information about new and changed topics for the selected resource(s) "
     "will appear here."},
    {115,
     "You may close the Quillmere window. The program will minimize to the tray and continue to work, "
     "periodically synchronizing the selected resource(s) and notifying you about new and changed topics."},
    {117, "No, I’m done adding information fields"},
    {118, "(recommended)"},
    {119,
     "Now Quillmere can recognize the topics of the resource being added, so you can use the program to "
     "monitor new topics in the resource. "},
    {120, "Now Quillmere can recognize the topics of the resource being added and"},
    {121, "additional information field(s)."},
    {122, "The data is being prepared for display..."},
    {123, "Please wait..."},
    {124, "Show Details >>"},
    {125, "<< Hide Details"},
    {126,
     "To show the My Resource panel again, choose the corresponding command of the View submenu of the Main "
     "Menu."},
    {145, "error writing to the disk (is it full?)"},
    {146, "The file cannot be read."},
    {147, "The file is not a resource archive of this version."},
    {148, "The archive is damaged."},
    {149, "The archive could not be unpacked: writing to the disk failed (is it full?)."},
    {127, "Authorization successful."},
    {128, "Authorization failed due to an internal Quillmere error. Please contact support."},
    {129, "Authorization..."},
    {130, "Search for Other Resources from the Site \""},
    {132, "Quillmere can try to find the other resources from the site where \""},
    {133, "\" is located."},
    {134, "Stop"},
    {135, "Downloading data..."},
    {136, "Complete."},
    {137, "Stopped"},
    {138, "Close"},
    {139, "Other resources found"},
    {140, "Analyzing data..."},
    {141, "Stopping the operation..."},
    {142, "Waiting..."},
    {143, "Views"},
    {144, "<Unnamed column "},
    {150, "The page is too large or too deeply nested to be recognized."},
    {151, "The topic could not be saved, so its favorite mark is unchanged."},
    {152, "Quillmere is already running on this data folder and does not answer. Close it first:"},
    {153,
     "The settings file is not a regular file. Quillmere starts with its default settings and keeps no "
     "changes of them:"},
    {154, "Quillmere cannot lock its data folder and does not start:"},
    {155, "error writing to the disk: "},
    {156, "Cause: "},
    {157, "the server answered with the HTTP status "},
    {158, "the server refused the connection"},
    {159, "the server's name was not found"},
    {160, "the server did not answer in time"},
    {161, "no secure (TLS) connection could be established"},
    {162, "the page is larger than "},
    {180, "no connection to the server could be made"},
    {181, "the server's answer broke off or could not be read"},
    {182, "the proxy server could not be reached or did not pass the request on"},
    {183, "the address is malformed or does not begin with http:// or https://"},
    {184, "the download failed"},
    {185, "Quillmere Resource Files (*.qlm)"},
    {186, "Quillmere 1.x Resource Files (*.qlmres)"},
    {187, "All Files (*)"},
    {188,
     "The resource page could not be downloaded. Click \"< Previous\" until the first page shows, and "
     "correct "
     "the address there."},
    {192, "you have no permission to write there"},
    {193, "the file system is read-only"},
    {194, "the disk is full"},
    {195, "your disk quota is used up"},
    {196, "a part of the path is not a folder"},
    {197, "the folder does not exist"},
    {198, "a folder stands in its place"},
    {199, "it is not a regular file"},
    {200, "the file could not be written"},
    {201, "the server redirected too many times"},
    {221,
     "Could not access the resource. Please check its address; if the address is right, the server may be at "
     "fault: try again later."},
    {222, "the server redirected to an address that is malformed or does not begin with http:// or https://"},
    {223,
     "Quillmere's data folder is reached through a link that belongs to another user account, so Quillmere "
     "does not start:"},
    {224,
     "Quillmere's settings folder is reached through a link that belongs to another user account, so "
     "Quillmere does not start:"},
    {163,
     "The lock of the settings file is not a regular file or stays held by another program. Quillmere keeps "
     "the changed settings and saves them with its next save once the lock is gone:"},
    {164, "The settings could not be saved:"},
    {165,
     "Quillmere's data folder, or a folder on its way, belongs to another user account or is open to "
     "others, so Quillmere does not start:"},
    {210,
     "Quillmere's settings folder, or a folder on its way, belongs to another user account or is open to "
     "others, so Quillmere does not start:"},
    {211,
     "Quillmere's data folder was moved or replaced while Quillmere was running, so Quillmere saves nothing "
     "there any more. Close Quillmere and start it again:"},
    {212, "the data folder was moved or replaced"},
    {213, " - synchronization stopped: the resource was removed"},
};

// Fixture that shares one form among all parameter cases. gtest calls SetUpTestSuite once before
// the suite's first case and TearDownTestSuite once after its last, so the form is built once
// rather than for every entry. The cases only read from it; a case that changed an edit's text
// would affect the cases after it.
class MessageTextsTest : public ::testing::TestWithParam<MessageText> {
 protected:
  // The raw new here is matched by the delete in TearDownTestSuite, and the fixture alone holds
  // the pointer.
  static void SetUpTestSuite() { form_ = new TLangForm(); }
  // Deleting and then resetting to null leaves no dangling pointer, so a later run of the suite's
  // setup starts from the same null state.
  static void TearDownTestSuite() {
    delete form_;
    form_ = nullptr;
  }
  // Static so that SetUpTestSuite, which runs without a fixture object, can set it and every case
  // instance can read it.
  static TLangForm* form_;
};
// The out-of-class definition the static member needs; it stays null outside the suite's run.
TLangForm* MessageTextsTest::form_ = nullptr;

TEST_P(MessageTextsTest, EditHoldsTheTextExactly) {
  // findChild searches all descendants by object name, so the edit is found whichever tab page
  // holds it. It returns null when no child has that name or the child with that name is not a
  // QLineEdit.
  const auto* edit = form_->findChild<QLineEdit*>(QString("Edit%1").arg(GetParam().number));
  // ASSERT rather than EXPECT ends the case before the null pointer would be dereferenced on the
  // next line.
  ASSERT_NE(edit, nullptr);
  // toStdString yields UTF-8, so the texts with the typographic apostrophe (38 and 117) match only
  // when the literals here are UTF-8 as well. Any difference in blanks or quotes fails the case.
  EXPECT_EQ(edit->text().toStdString(), GetParam().text);
}

// Runs the case once per table entry under the name the lambda builds, so entry 38 shows up as
// LangForm/MessageTextsTest.EditHoldsTheTextExactly/Edit38. gtest rejects duplicate generated
// names, so a number listed twice in the table makes the suite fail.
INSTANTIATE_TEST_SUITE_P(LangForm, MessageTextsTest, ::testing::ValuesIn(kMessageTexts),
                         [](const auto& info) { return "Edit" + std::to_string(info.param.number); });

// Builds a local form of its own, independent of the fixture's shared one, and destroys it when
// the test ends.
TEST(MessageTextsForm, HoldsExactlyTheListedEditsOnItsThreePages) {
  TLangForm form;
  std::set<std::string> names;
  // findChildren also searches recursively, so edits on every page are collected, each under its
  // object name.
  for (const QLineEdit* edit : form.findChildren<QLineEdit*>())
    names.insert(edit->objectName().toStdString());
  // The expected names are built from the table the same way the parameterised case builds its
  // lookup name.
  std::set<std::string> expected;
  for (const MessageText& t : kMessageTexts) expected.insert("Edit" + std::to_string(t.number));
  // Equal sets catch both an edit that the table lacks and a table entry with no edit.
  EXPECT_EQ(names, expected);
  // Equal sets alone would still pass if an entry were dropped from both the table and the form,
  // so the count pins the total at 174.
  EXPECT_EQ(names.size(), 174u);

  // ASSERT stops the test here if the page count is wrong, so the caption checks below never run
  // against the wrong pages.
  ASSERT_EQ(form.PageControl1->count(), 3);
  // Captions are compared exactly as they stand; the first two are bare digits.
  EXPECT_EQ(form.PageControl1->tabText(0).toStdString(), "1");
  EXPECT_EQ(form.PageControl1->tabText(1).toStdString(), "3");
  EXPECT_EQ(form.PageControl1->tabText(2).toStdString(), "Resource Addition Wizard");
  // The form's own object name is checked as well.
  EXPECT_EQ(form.objectName().toStdString(), "LangForm");
}

}  // namespace
