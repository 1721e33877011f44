#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "common/language_state.h"
#include "tests/ui/opened_urls.h"
#include "ui/app_hint_unit.h"
#include "ui/unit10.h"

namespace {

TEST(HintWindow, ShowsTheCallersTextAndReportsTheBoxAfterClose) {
  TAppHintForm1 hint;
  hint.Memo1->clear();
  hint.Memo1->appendPlainText("Could not access the resource.");
  hint.CheckBox1->setVisible(true);
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(hint.CheckBox1, Qt::LeftButton);
    QTest::mouseClick(hint.ToolButton1, Qt::LeftButton);
  });
  hint.exec();
  EXPECT_FALSE(hint.isVisible());
  EXPECT_TRUE(hint.CheckBox1->isChecked());
  EXPECT_TRUE(hint.Memo1->isReadOnly());
  EXPECT_EQ(hint.Memo1->toPlainText().toStdString(), "Could not access the resource.");
}

TEST(LanguageSelectionLink, OpensOnlyWebAddresses) {
  qmtest::ResetLanguageState();
  TForm10 form;
  form.show();
  uitest::OpenedUrls opened;
  struct Case {
    const char* text;
    bool opens;
  };
  for (const Case& c : {Case{"https://www.brindlecot.example/quillmere/languages/", true},
                        Case{"http://www.brindlecot.example/", true}, Case{"file:///etc/passwd", false},
                        Case{"javascript:alert(1)", false}}) {
    SCOPED_TRACE(c.text);
    opened.urls.clear();
    form.Label3->setText(c.text);
    QTest::mouseClick(form.Label3, Qt::LeftButton, {}, form.Label3->rect().center());
    EXPECT_EQ(opened.urls, c.opens ? std::vector<std::string>{c.text} : std::vector<std::string>{});
  }
}

}  // namespace
