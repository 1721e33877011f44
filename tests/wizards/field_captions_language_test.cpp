// The names the wizard gives fields itself ("Topic", "Replies", "Views") read
// in the loaded language in every list that shows them, while what is stored
// keeps them as they are.
#include <QComboBox>
#include <QListWidget>
#include <memory>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "platform/language.h"
#include "resource_properties_fixture.h"
#include "ui/views/resources_tree_views.h"
#include "wizards/similar_resource_wizard.h"

namespace proptest {
namespace {

using Names = std::vector<std::string>;

Names Captions(const QTreeWidget* list) {
  Names names;
  for (int i = 0; i < list->columnCount(); ++i) names.push_back(list->headerItem()->text(i).toStdString());
  return names;
}

Names Entries(const QComboBox* box) {
  Names names;
  for (int i = 0; i < box->count(); ++i) names.push_back(box->itemText(i).toStdString());
  return names;
}

Names Entries(const QListWidget* list) {
  Names names;
  for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
  return names;
}

struct TLanguageRow {
  const char* Language;  // "" for English, the forms' own
  Names Shown;
};

class FieldCaptionsTest : public ResourcePropertiesTest {
 protected:
  // The Similar wizard from the address to its check page, RES1 the similar resource.
  Names SimilarWizardCheckList() {
    auto wizard = std::make_unique<TForm13>();
    Form13 = wizard.get();
    wizard->show();
    wizard->Edit1->setText(QString::fromStdString(ListURL()));
    Click(wizard->Button1);
    QTreeWidgetItem* node = FindTreeNodeByResourceID(wizard->VirtualStringTree1, kID);
    EXPECT_NE(node, nullptr);
    if (node) wizard->VirtualStringTree1->setCurrentItem(node);
    Click(wizard->Button1);
    EXPECT_EQ(wizard->CurrentPage(), 2);
    EXPECT_EQ(wizard->ListView1->topLevelItemCount(), 3);
    Names shown = Captions(wizard->ListView1);
    wizard->done(QDialog::Rejected);
    wizard.reset();
    Form13 = nullptr;
    return shown;
  }
};

TEST_F(FieldCaptionsTest, TheWizardsFieldNamesReadInTheLanguageOfEveryList) {
  const qmtest::TLanguageStateReset language;
  const Names stored = {"Topic", "Replies", "Views"};
  for (const TLanguageRow& row :
       {TLanguageRow{"", stored}, TLanguageRow{"German.sib", {"Thema", "Antworten", "Aufrufe"}}}) {
    SCOPED_TRACE(*row.Language ? row.Language : "English");
    if (*row.Language) {
      ASSERT_TRUE(qm::LoadLanguage(qm::LanguagesFolderPath() + row.Language));
      Form1->ShowTextsOfLanguage();
    }

    // A resource's topics.
    Form1->OpenResourcePage(kID);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form1->TopicListFilling(kID); }, 20000));
    QTreeWidget* topics = Form1->FindTopicList(kID);
    ASSERT_NE(topics, nullptr);
    EXPECT_EQ(Captions(topics), row.Shown) << "topic list";

    // Resource Properties: its columns, the list to rename them and the one to tick them.
    delete form_;
    form_ = new TForm12();
    Form12 = form_;
    Open();
    ClickTab(form_->TabSheet2);
    EXPECT_EQ(Captions(form_->ListView2), row.Shown) << "Edit columns";
    EXPECT_EQ(Entries(form_->ComboBox2), row.Shown) << "Edit columns";
    ClickTab(form_->TabSheet3);
    EXPECT_EQ(Captions(form_->ListView1), row.Shown) << "changeable columns";
    EXPECT_EQ(Entries(form_->CheckListBox1), row.Shown) << "changeable columns";
    Click(form_->BitBtn2);  // OK
    EXPECT_FALSE(form_->isVisible());

    EXPECT_EQ(SimilarWizardCheckList(), row.Shown) << "Similar wizard's check page";

    // Read back from disk: the names stay as the wizard gave them.
    Names names;
    const TInformationExtraction structure = StoredStructure();
    for (const auto& f : structure.StandardFields) names.push_back(f.Name);
    for (const auto& f : structure.TabledFields) names.push_back(f.Name);
    EXPECT_EQ(names, stored);
  }
}

}  // namespace
}  // namespace proptest
