#pragma once
// The forms the main window works with, made and ended as the program does.
#include <gtest/gtest.h>

#include "common/delete_forms.h"
#include "platform/main_thread.h"
#include "tests/ui/resources_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/non_visual_unit.h"

namespace uitest {

// Makes the forms in start-up order and shows the main window until its
// first showing's work has run.
inline void StartMainWindow() {
  NonVisual = new TNonVisual();
  Form1 = new TForm1();
  LangForm = new TLangForm();
  AppHintForm1 = new TAppHintForm1();
  Form1->show();
  ASSERT_TRUE(WaitUntil([] { return Form1->Shown(); }));
}

// The real close, then the forms go, last made first.
inline void StopMainWindow() {
  if (!Form1) return;
  Form1->close();
  qmtest::DeleteForms(AppHintForm1, LangForm, Form1, NonVisual);
  qm::ReopenAfterShutdown();
}

}  // namespace uitest
