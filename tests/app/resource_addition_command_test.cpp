/*
 * Drives the started program through its Resources menu and checks that choosing the new-resource
 * item shows Form3 as a modal wizard in mode 0 with an empty target. A polling timer watches for
 * the wizard, records its state and presses Button3 to close it, so the blocking menu command can
 * return.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "app/start_up_forms.h"
#include "common/language_state.h"
#include "common/menu_item.h"
#include "ui/main_window/main_window.h"
#include "wizards/resource_addition_wizard.h"

namespace {

TEST(ResourceAdditionCommandTest, TheResourcesMenuShowsTheWizardModallyForANewResource) {
  qmtest::ResetLanguageState();
  bool shownModally = false;
  int mode = -1;
  QString target = "-";
  QTimer poll;
  int polls = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!Form3 || !Form3->isVisible()) return;
    // The wizard's first page is prepared while it shows; the modal loop
    // follows.
    shownModally = QApplication::activeModalWidget() == Form3;
    // Waits up to 400 polls, about two seconds at 5 ms, for the modal loop, then records anyway so
    // a non-modal wizard fails rather than hangs.
    if (!shownModally && ++polls < 400) return;
    poll.stop();
    mode = Form3->WizardMode();
    target = Form3->TargetResourceIDText();
    QTest::mouseClick(Form3->Button3, Qt::LeftButton);
  });
  QTimer::singleShot(0, [&] {
    QMenuBar* bar = Form1->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(Form1->Resource1->menuAction()).center());
    ASSERT_TRUE(Form1->Resource1->isVisible());
    EXPECT_TRUE(Form1->AddaNewResource1->isEnabled());
    // Started before choosing the item because the command blocks until the wizard closes, and
    // only this timer closes it.
    poll.start(5);
    qmtest::ChooseMenuItem(Form1->Resource1, Form1->AddaNewResource1);
    // The command returns once the wizard has closed.
    EXPECT_FALSE(Form3->isVisible());
    // Closing the main form ends RunProgram, letting the test check its exit code.
    Form1->close();
  });
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  EXPECT_TRUE(shownModally);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(target, "");
  qmtest::ResetLanguageState();
}

}  // namespace
