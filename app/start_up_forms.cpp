#include "app/start_up_forms.h"

#include "ui/about/unit9.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/unit1.h"
#include "ui/non_visual_unit.h"
#include "ui/processing/my_splash_form.h"
#include "ui/processing/progress_bar_unit.h"
#include "ui/processing/unit4.h"
#include "ui/scheduler/scheduler_unit.h"
#include "ui/search/unit14.h"
#include "ui/settings/unit11.h"
#include "ui/site_search/other_resources_searching_unit.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/unit10.h"
#include "ui/unit5.h"
#include "ui/unit6.h"
#include "ui/update_check/new_version_available_unit.h"
#include "ui/update_check/no_new_version_available_unit.h"
#include "ui/wizard_windows/unit7.h"
#include "ui/wizard_windows/unit8.h"
#include "wizards/export_resources_unit.h"
#include "wizards/unit12.h"
#include "wizards/unit3.h"

// One line per form, in creation order: the data module first (it loads the
// stored language, so every later form appears in it), then the main window,
// then the message texts. A new window adds its line at its place in that
// order, and its texts to Languages/German.sib.
const std::vector<StartUpForm>& StartUpForms() {
  static const std::vector<StartUpForm> forms = {
      MakeStartUpForm("NonVisual", NonVisual),
      MakeStartUpForm("Form1", Form1),
      MakeStartUpForm("LangForm", LangForm),
      MakeStartUpForm("Form2", Form2),
      MakeStartUpForm("Form3", Form3),
      MakeStartUpForm("Form4", Form4),
      MakeStartUpForm("Form5", Form5),
      MakeStartUpForm("Form6", Form6),
      MakeStartUpForm("Form7", Form7),
      MakeStartUpForm("Form8", Form8),
      MakeStartUpForm("Form9", Form9),
      MakeStartUpForm("Form10", Form10),
      MakeStartUpForm("AppHintForm1", AppHintForm1),
      MakeStartUpForm("Form11", Form11),
      MakeStartUpForm("Form12", Form12),
      // Form13 (Similar Resource Addition Wizard),
      MakeStartUpForm("NewVersionAvailableForm", NewVersionAvailableForm),
      MakeStartUpForm("NoNewVersionAvailableForm", NoNewVersionAvailableForm),
      MakeStartUpForm("Form14", Form14),
      MakeStartUpForm("ExportResourcesForm", ExportResourcesForm),
      MakeStartUpForm("MySplashWnd", MySplashWnd),
      MakeStartUpForm("SchedulerForm", SchedulerForm),
      MakeStartUpForm("OtherResourcesSearchingForm", OtherResourcesSearchingForm),
      MakeStartUpForm("ProgressBarForm", ProgressBarForm),
  };
  return forms;
}
