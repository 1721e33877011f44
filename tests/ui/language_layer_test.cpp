/*
 * Tests the language layer: reading a language file line by line, applying each property to its
 * kind of control, applying a loaded language to linked forms, and choosing the language at
 * start-up from the stored setting. Each LanguageLayerTest case writes its file into a temporary
 * folder set as the languages folder and links a ProbeForm, whose object names make up the file's
 * Form.Control.Property keys. The StoredLanguageTest cases build the start-up forms in the
 * program's order and check their texts in English and German, including a message joined from two
 * parts. Language state is reset around each test so a loaded file does not carry over.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "platform/language.h"
#include "store/settings.h"
#include "ui/app_hint_unit.h"
#include "ui/apply_language.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/language_selection.h"
#include "ui/message_dialogs.h"
#include "ui/non_visual_unit.h"

namespace {

// A form with one control of each kind a language file can reach.
class ProbeForm : public QWidget {
 public:
  // Every control is named because keys address controls by object name. The menu and action are
  // children of the form outside the layout, and the tab page sits inside the tab widget, so
  // findChild still reaches each of them.
  ProbeForm() {
    setObjectName("Probe");
    setWindowTitle("Probe window");
    auto* layout = new QVBoxLayout(this);
    auto add = [&](QWidget* w, const char* name) {
      w->setObjectName(name);
      layout->addWidget(w);
      return w;
    };
    // add returns QWidget*, so each result is cast back to the type just made.
    label = static_cast<QLabel*>(add(new QLabel("one"), "Label1"));
    button = static_cast<QPushButton*>(add(new QPushButton("Press"), "Button1"));
    check = static_cast<QCheckBox*>(add(new QCheckBox("Tick"), "CheckBox1"));
    group = static_cast<QGroupBox*>(add(new QGroupBox("Group"), "GroupBox1"));
    tabs = static_cast<QTabWidget*>(add(new QTabWidget, "PageControl1"));
    page = new QWidget;
    page->setObjectName("TabSheet1");
    tabs->addTab(page, "Page");
    edit = static_cast<QLineEdit*>(add(new QLineEdit("typed"), "Edit1"));
    memo = static_cast<QPlainTextEdit*>(add(new QPlainTextEdit("memo"), "Memo1"));
    combo = static_cast<QComboBox*>(add(new QComboBox, "ComboBox1"));
    // With two items, Items.1 is the last valid index and Items.2 is out of range.
    combo->addItems({"Hour", "Day"});
    list = static_cast<QListWidget*>(add(new QListWidget, "ListBox1"));
    list->addItems({"first", "second"});
    tree = static_cast<QTreeWidget*>(add(new QTreeWidget, "VirtualStringTree1"));
    // With three columns, Columns.2 is the last one and Columns.3 is past the end.
    tree->setHeaderLabels({"Resource", "New", "Changed"});
    menu = new QMenu("File", this);
    menu->setObjectName("File1");
    action = new QAction("Exit", this);
    action->setObjectName("Exit1");
  }
  QLabel* label;
  QPushButton* button;
  QCheckBox* check;
  QGroupBox* group;
  QTabWidget* tabs;
  QWidget* page;
  QLineEdit* edit;
  QPlainTextEdit* memo;
  QComboBox* combo;
  QListWidget* list;
  QTreeWidget* tree;
  QMenu* menu;
  QAction* action;
};

class LanguageLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder becomes the languages folder, so loads read the files the test wrote;
    // QTemporaryDir removes the folder along with the fixture.
    ASSERT_TRUE(folder_.isValid());
    qm::SetLanguagesFolderPath(folder_.path().toStdString());
  }
  void TearDown() override { qmtest::ResetLanguageState(); }

  // Returns the full path, ready to pass to LoadLanguage; if the file cannot be opened, this is
  // reported but the path is still returned.
  std::string WriteLanguage(const std::string& fileName, const QByteArray& bytes) {
    const QString path = folder_.filePath(QString::fromStdString(fileName));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path.toStdString();
  }

  QTemporaryDir folder_;
};

struct ReaderCase {
  const char* name;
  QByteArray file;
  QString expected;  // Label1's text after loading
};

TEST_F(LanguageLayerTest, ReaderAppliesEachLineAsWritten) {
  const std::vector<ReaderCase> cases = {
      {"plain", "Probe.Label1.Caption=Eins\n", "Eins"},
      {"byte order mark", "\xEF\xBB\xBFProbe.Label1.Caption=Eins\n", "Eins"},
      {"line break", "Probe.Label1.Caption=a\\nb", "a\nb"},
      {"backslash", "Probe.Label1.Caption=a\\\\b\\\\n", "a\\b\\n"},
      {"other backslash kept", "Probe.Label1.Caption=C:\\temp", "C:\\temp"},
      {"blanks kept", "Probe.Label1.Caption= Danke. \n", " Danke. "},
      {"carriage return dropped", "Probe.Label1.Caption=crlf \r\nProbe.Button1.Caption=x\r\n", "crlf "},
      {"equals sign in the text", "Probe.Label1.Caption=a=b", "a=b"},
      {"hash in the text", "Probe.Label1.Caption=#1", "#1"},
      {"comment", "# Probe.Label1.Caption=no\n  #Probe.Label1.Caption=no", "one"},
      {"no equals sign", "Probe.Label1.Caption no", "one"},
      {"key of two parts", "Probe.Label1=no", "one"},
      {"unknown control then a good line", "Probe.Nothing.Caption=x\nProbe.Label1.Caption=after", "after"},
      {"unknown form", "Other.Label1.Caption=no", "one"},
      {"unknown property", "Probe.Label1.Colour=no", "one"},
      {"later line wins", "Probe.Label1.Caption=a\nProbe.Label1.Caption=b", "b"},
      {"broken UTF-8", "Probe.Label1.Caption=a\xFF", QString("a") + QChar(0xFFFD)},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case, linked before loading, so only that case's file has touched it.
    ProbeForm form;
    LinkFormToLanguage(&form);
    ASSERT_TRUE(qm::LoadLanguage(WriteLanguage("Probe.sib", c.file)));
    EXPECT_EQ(form.label->text(), c.expected);
    // The file is unloaded before the next case writes a file under the same name.
    qm::UnloadLanguage();
  }
}

TEST_F(LanguageLayerTest, EachKindOfControlTakesItsProperty) {
  struct Case {
    const char* control;
    const char* property;
    bool accepted;
    std::function<QString(ProbeForm&)> shown;
  };
  // Items.N and Columns.N count from zero. An index past the end, a property the control lacks and
  // a non-numeric index are rejected and leave what the control shows unchanged. Hint sets the
  // tool tip, and Caption on the form sets its window title.
  const std::vector<Case> cases = {
      {"Probe", "Caption", true, [](ProbeForm& f) { return f.windowTitle(); }},
      {"Label1", "Caption", true, [](ProbeForm& f) { return f.label->text(); }},
      {"Label1", "Text", true, [](ProbeForm& f) { return f.label->text(); }},
      {"Button1", "Caption", true, [](ProbeForm& f) { return f.button->text(); }},
      {"Button1", "Hint", true, [](ProbeForm& f) { return f.button->toolTip(); }},
      {"CheckBox1", "Caption", true, [](ProbeForm& f) { return f.check->text(); }},
      {"GroupBox1", "Caption", true, [](ProbeForm& f) { return f.group->title(); }},
      {"TabSheet1", "Caption", true, [](ProbeForm& f) { return f.tabs->tabText(0); }},
      {"Edit1", "Text", true, [](ProbeForm& f) { return f.edit->text(); }},
      {"Memo1", "Text", true, [](ProbeForm& f) { return f.memo->toPlainText(); }},
      {"ComboBox1", "Items.1", true, [](ProbeForm& f) { return f.combo->itemText(1); }},
      {"ComboBox1", "Items.2", false, [](ProbeForm& f) { return QString::number(f.combo->count()); }},
      {"ListBox1", "Items.0", true, [](ProbeForm& f) { return f.list->item(0)->text(); }},
      {"VirtualStringTree1", "Columns.2", true, [](ProbeForm& f) { return f.tree->headerItem()->text(2); }},
      {"VirtualStringTree1", "Columns.3", false,
       [](ProbeForm& f) { return QString::number(f.tree->columnCount()); }},
      {"File1", "Caption", true, [](ProbeForm& f) { return f.menu->title(); }},
      {"Exit1", "Caption", true, [](ProbeForm& f) { return f.action->text(); }},
      {"Exit1", "Hint", true, [](ProbeForm& f) { return f.action->toolTip(); }},
      {"Edit1", "Caption", false, [](ProbeForm& f) { return f.edit->text(); }},
      {"Label1", "Items.x", false, [](ProbeForm& f) { return f.label->text(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + "." + c.property);
    ProbeForm form;
    // "Probe" names the form itself, which findChild does not return since it searches only
    // children.
    QObject* control = std::string(c.control) == "Probe" ? &form : form.findChild<QObject*>(c.control);
    ASSERT_NE(control, nullptr);
    const QString before = c.shown(form);
    // The return value tells whether the property was taken; on rejection, the shown value must
    // equal what it was before.
    EXPECT_EQ(SetControlText(control, c.property, "Neu"), c.accepted);
    EXPECT_EQ(c.shown(form), c.accepted ? QString("Neu") : before);
  }
}

TEST_F(LanguageLayerTest, FormsMadeLaterAppearInTheLoadedLanguageAndAClosedFormIsLeftAlone) {
  ProbeForm early;
  LinkFormToLanguage(&early);
  // This form is linked and then destroyed before any file loads, so loading must pass over it.
  auto gone = std::make_unique<ProbeForm>();
  LinkFormToLanguage(gone.get());
  gone.reset();
  ASSERT_TRUE(qm::LoadLanguage(WriteLanguage("Probe.sib", "Probe.Label1.Caption=Eins")));
  EXPECT_EQ(early.label->text(), "Eins");
  ProbeForm later;
  // A form made after loading keeps its own texts until it is linked, and takes the loaded text as
  // soon as it is.
  EXPECT_EQ(later.label->text(), "one");
  LinkFormToLanguage(&later);
  EXPECT_EQ(later.label->text(), "Eins");
}

TEST_F(LanguageLayerTest, AnUnreadableFileChangesNothing) {
  ProbeForm form;
  LinkFormToLanguage(&form);
  ASSERT_TRUE(qm::LoadLanguage(WriteLanguage("Probe.sib", "Probe.Label1.Caption=Eins")));
  // A folder with the .sib name and a file that does not exist both fail to load, and neither
  // changes the texts or the path of the language loaded before.
  ASSERT_TRUE(QDir(folder_.path()).mkdir("Folder.sib"));
  EXPECT_FALSE(qm::LoadLanguage(folder_.filePath("Folder.sib").toStdString()));
  EXPECT_FALSE(qm::LoadLanguage(folder_.filePath("Missing.sib").toStdString()));
  EXPECT_EQ(form.label->text(), "Eins");
  EXPECT_EQ(qm::LoadedLanguagePath(), folder_.filePath("Probe.sib").toStdString());
}

// The forms that exist at start-up, made after the data module as the
// program makes them.
struct StartedForms {
  // The forms are made in the program's order, data module first; the checks that follow show that
  // the stored language is applied during this construction.
  StartedForms() {
    NonVisual = new TNonVisual();
    LangForm = new TLangForm();
    Form10 = new TForm10();
    AppHintForm1 = new TAppHintForm1();
  }
  // The forms are deleted in reverse order, and each global is cleared only after all of them are
  // gone.
  ~StartedForms() {
    delete AppHintForm1;
    delete Form10;
    delete LangForm;
    delete NonVisual;
    AppHintForm1 = nullptr;
    Form10 = nullptr;
    LangForm = nullptr;
    NonVisual = nullptr;
  }
};

// The question is joined from two texts around the resource name, so both halves must be
// translated for the whole to read in German.
QString MarkAllAsReadQuestion(const QString& name) {
  return LangForm->Edit5->text() + name + LangForm->Edit6->text();
}

class StoredLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { qmtest::ResetLanguageState(); }
  void TearDown() override { qmtest::ResetLanguageState(); }
};

TEST_F(StoredLanguageTest, TheStoredLanguageDecidesWhetherAFileLoadsAtStart) {
  struct Case {
    std::optional<std::string> stored;
    bool loads;
  };
  // Only a stored German, in any letter case, loads a file; a missing value, English in any case,
  // and French all keep the built-in English texts.
  const std::vector<Case> cases = {
      {std::nullopt, false}, {"english", false}, {"ENGLISH", false},
      {"French", false},     {"German", true},   {"german", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(missing)"));
    qmtest::ResetLanguageState();
    if (c.stored) WriteStringSetting("Language", *c.stored);
    // Answers any message box with Ok, so none can block start-up, and counts them; none may
    // appear.
    qmtest::MessageBoxAnswerer boxes(QMessageBox::Ok);
    {
      StartedForms forms;
      EXPECT_EQ(!qm::LoadedLanguagePath().empty(), c.loads);
      EXPECT_EQ(LangForm->Edit36->text().toStdString(), c.loads ? "Alle Ressourcen" : "All Resources");
      EXPECT_EQ(LangForm->ButtonYes->text().toStdString(), c.loads ? "&Ja" : "&Yes");
      EXPECT_EQ(Form10->windowTitle().toStdString(), c.loads ? "Sprachauswahl" : "Language Selection");
      EXPECT_EQ(
          AppHintForm1->CheckBox1->text().toStdString(),
          c.loads ? "Diesen Hinweis künftig nicht mehr anzeigen" : "Don't show this hint in the future");
      // Pending events run while the forms still exist, before the end of the block deletes them.
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(boxes.count, 0);
  }
}

TEST_F(StoredLanguageTest, JoinedMessageComesOutTranslatedAfterStartUp) {
  WriteStringSetting("Language", "German");
  StartedForms forms;
  EXPECT_EQ(MarkAllAsReadQuestion("Forum").toStdString(),
            "Möchten Sie alle Themen der Ressource „Forum“ als gelesen markieren?");
}

// With nothing stored, the forms start in English. ApplyLanguage then switches them while running,
// and the dialog's text, title and buttons all follow.
TEST_F(StoredLanguageTest, JoinedMessageAndDialogSpeakTheLanguageAppliedAtRunTime) {
  StartedForms forms;
  EXPECT_EQ(MarkAllAsReadQuestion("Forum").toStdString(),
            "Do you want to mark all topics of the resource \"Forum\" as read?");
  ApplyLanguage("German");
  // The answerer records the box that AskYesNo shows and answers Yes, so AskYesNo returns true.
  qmtest::MessageBoxAnswerer seen(QMessageBox::Yes);
  EXPECT_TRUE(AskYesNo(MarkAllAsReadQuestion("Forum")));
  EXPECT_EQ(seen.text.toStdString(), "Möchten Sie alle Themen der Ressource „Forum“ als gelesen markieren?");
  EXPECT_EQ(seen.title.toStdString(), "Bestätigung");
  EXPECT_TRUE(seen.buttons.contains("&Ja"));
  EXPECT_TRUE(seen.buttons.contains("&Nein"));
  // English changes nothing now; it takes effect at the next start.
  ApplyLanguage("English");
  EXPECT_EQ(LangForm->Edit36->text().toStdString(), "Alle Ressourcen");
}

}  // namespace
