#include "app/start_up_forms.h"

#include "ui/about/about_window.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/language_selection.h"
#include "ui/main_window/main_window.h"
#include "ui/move_item_dialog.h"
#include "ui/new_folder_dialog.h"
#include "ui/non_visual_unit.h"
#include "ui/processing/my_splash_form.h"
#include "ui/processing/processing_window.h"
#include "ui/processing/progress_bar_unit.h"
#include "ui/scheduler/scheduler_unit.h"
#include "ui/search/search_window.h"
#include "ui/settings/settings_window.h"
#include "ui/site_search/other_resources_searching_unit.h"
#include "ui/sync_manager/sync_manager_form.h"
#include "ui/update_check/new_version_available_unit.h"
#include "ui/update_check/no_new_version_available_unit.h"
#include "ui/wizard_windows/presentation_window.h"
#include "ui/wizard_windows/web_page_view.h"
#include "wizards/export_resources_unit.h"
#include "wizards/resource_addition_wizard.h"
#include "wizards/resource_properties_window.h"
#include "wizards/similar_resource_wizard.h"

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
      MakeStartUpForm("Form13", Form13),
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
