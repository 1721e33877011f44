/*
 * Fires the main window's export command once the program's loop runs. A 5 ms poll checks that the
 * export wizard is the active modal window and then clicks its Button3, after which the main
 * window closes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "app/start_up_forms.h"
#include "common/language_state.h"
#include "ui/main_window/main_window.h"
#include "wizards/export_resources_unit.h"

namespace {

TEST(ExportCommandTest, TheMainWindowsCommandShowsTheWizardModally) {
  qmtest::ResetLanguageState();
  bool enabled = false;
  bool shownModally = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!ExportResourcesForm || !ExportResourcesForm->isVisible()) return;
    poll.stop();
    shownModally = QApplication::activeModalWidget() == ExportResourcesForm;
    QTest::mouseClick(ExportResourcesForm->Button3, Qt::LeftButton);
  });
  // This is deferred so the command fires inside the running loop, and the poll keeps firing
  // within the wizard's modal loop.
  QTimer::singleShot(0, [&] {
    enabled = Form1->ExporttheResourcestoaFile1->isEnabled();
    poll.start(5);
    Form1->ExporttheResourcestoaFile1->trigger();
    // The command returns once the wizard has closed.
    EXPECT_FALSE(ExportResourcesForm->isVisible());
    Form1->close();
  });
  EXPECT_EQ(RunProgram(StartUpForms()), 0);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(shownModally);
  qmtest::ResetLanguageState();
}

}  // namespace
