/*
 * Opens the About window through the main window's menu action and reads its caption, labels and
 * layout from inside its modal run, then clicks the home page label and the close button. The
 * checks after it compare these values with the product version and the language form's texts.
 */
#include "ui/about/about_window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "platform/product_version.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/modal_answer.h"
#include "tests/ui/opened_urls.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"

namespace {

TEST(AboutWindow, ShowsTheVersionAndOpensTheHomePageFromItsLink) {
  uitest::ResetProfile();
  uitest::StartMainWindow();
  Form9 = new TForm9();
  uitest::OpenedUrls opened;
  QString caption, version, date;
  int imageWidth = -1, nameLeft = -2, gap = -1, height = 0;
  // The lambda runs while Form9 is shown modally, so every value is captured there and checked
  // only once the window has closed.
  uitest::ModalAnswer answer(Form9, [&] {
    caption = Form9->windowTitle();
    version = Form9->Label3->text();
    date = Form9->Label5->text();
    imageWidth = Form9->Image1->width();
    nameLeft = Form9->Label1->x();
    // Vertical space from the bottom of Label12 to the top of Bevel1, expected to be 40.
    gap = Form9->Bevel1->y() - (Form9->Label12->y() + Form9->Label12->height());
    height = Form9->height();
    QTest::mouseClick(Form9->Label12, Qt::LeftButton, {}, Form9->Label12->rect().center());
    QTest::mouseClick(Form9->BitBtn1, Qt::LeftButton);
  });
  Form1->About1->trigger();
  EXPECT_EQ(answer.count, 1);
  const QString own = QString::fromStdString(qm::ProductVersion());
  EXPECT_EQ(caption, "About Quillmere " + own + " Veln");
  EXPECT_EQ(version, own);
  EXPECT_EQ(date, LangForm->Edit52->text());
  EXPECT_GT(imageWidth, 0);
  // The name label starts at the x where the image ends.
  EXPECT_EQ(nameLeft, imageWidth);
  EXPECT_EQ(gap, 40);
  EXPECT_GT(height, Form9->BitBtn1->y() + Form9->BitBtn1->height());
  // The single label click must have opened exactly the home page URL.
  EXPECT_EQ(opened.urls, std::vector<std::string>{LangForm->Edit54->text().toStdString()});
  EXPECT_FALSE(Form9->isVisible());
  delete Form9;
  Form9 = nullptr;
  uitest::StopMainWindow();
}

}  // namespace
