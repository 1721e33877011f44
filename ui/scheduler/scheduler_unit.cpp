/*
 * Runs the scheduler dialog over the main window's TSchedulerData. On each show the program asks
 * for, it fills its tree with check boxes and loads the enabled flag, the interval and the
 * scheduled IDs into the controls, with Suppressed_ keeping the handlers quiet; it then starts a
 * one-second timer that refreshes the status line. Ticking a node adds or removes every resource
 * under it, and typed minutes set the interval. The two check boxes write settings, switch the
 * model between idle and waiting, and write or remove the autostart entry. Every way out of the
 * dialog stops the timer and saves the IDs.
 */
#include "ui/scheduler/scheduler_unit.h"

#include <QLocale>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "store/settings.h"
#include "ui/form_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/scheduler/autorun_entry.h"
#include "ui/scheduler/scheduler_data.h"
#include "ui/tray_icon.h"

TSchedulerForm* SchedulerForm = nullptr;

namespace {

constexpr int kStatusUpdateMs = 1000;
constexpr int kEnableBalloonImage = 17;
// The hint balloon appears on at most six clicks of the enable box, counted in the SchedulerHint1
// setting.
constexpr int kEnableBalloonShowings = 6;

// Typed minutes as whole seconds within the scheduler's bounds.
int SecondsOfMinutes(double minutes) {
  // Example: 2.5 minutes gives 150 seconds; 0.001 gives 0.06, truncated to 0 and raised to 1; a
  // huge value or infinity is clamped before the int cast.
  const double seconds = std::trunc(minutes * 60);
  if (seconds < TSchedulerData::MinInterval) return TSchedulerData::MinInterval;
  if (seconds > TSchedulerData::MaxInterval) return TSchedulerData::MaxInterval;
  return static_cast<int>(seconds);
}

}  // namespace

QString SchedulerMinutesText(double minutes) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // Up to 15 significant digits, with no thousands separator and the locale's decimal sign, so the
  // text reads back through SchedulerMinutesOfText.
  return locale.toString(minutes, 'g', 15);
}

std::optional<double> SchedulerMinutesOfText(const QString& text) {
  bool ok = false;
  // Surrounding blanks are trimmed and NaN is rejected; any other parsed value is clamped later by
  // SecondsOfMinutes.
  const double minutes = QLocale().toDouble(text.trimmed(), &ok);
  if (!ok || std::isnan(minutes)) return std::nullopt;
  return minutes;
}

TSchedulerForm::TSchedulerForm(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  StatusMessageUpdateTimer = new QTimer(this);
  StatusMessageUpdateTimer->setObjectName("StatusMessageUpdateTimer");
  StatusMessageUpdateTimer->setInterval(kStatusUpdateMs);
  VirtualStringTree1->setColumnWidth(0, 250);

  connect(StatusMessageUpdateTimer, &QTimer::timeout, this, &TSchedulerForm::StatusMessageUpdateTimerTimer);
  connect(Button1, &QPushButton::clicked, this, &TSchedulerForm::Button1Click);
  connect(CheckBox1, &QCheckBox::toggled, this, &TSchedulerForm::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::toggled, this, &TSchedulerForm::CheckBox2Click);
  // Only typing changes the interval: a text the window or a language sets does not.
  connect(Edit1, &QLineEdit::textEdited, this, &TSchedulerForm::Edit1Change);
  connect(UpDown1Up, &QToolButton::clicked, this, [this] { UpDown1Click(true); });
  connect(UpDown1Down, &QToolButton::clicked, this, [this] { UpDown1Click(false); });
  // Counts arriving in the tree change data too; only check marks matter here.
  connect(VirtualStringTree1->model(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
            // Only a change of check mark in the first column reaches the handler.
            if (topLeft.column() == 0 && roles.contains(Qt::CheckStateRole))
              VirtualStringTree1Checked(VirtualStringTree1->itemFromIndex(topLeft));
          });
  LinkFormToLanguage(this);
}

TSchedulerForm::~TSchedulerForm() {
  CountThreads_.StopAll();
  // The global is cleared only when it points at this instance.
  if (SchedulerForm == this) SchedulerForm = nullptr;
}

// Null without a main window; every caller here checks for that.
TSchedulerData* TSchedulerForm::Model() { return Form1 ? Form1->SchedulerData.get() : nullptr; }

void TSchedulerForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TSchedulerForm::done(int result) {
  // accept, reject, Escape and the close button all end here, so the IDs are saved on every way
  // out.
  FormClose();
  QDialog::done(result);
}

void TSchedulerForm::FormShow() {
  // Display mode 2 is used without a main window.
  const int displayMode = Form1 ? Form1->ComboBox1->currentIndex() : 2;
  // Quiets the check and edit handlers while the tree and controls are set from stored values.
  Suppressed_ = true;
  FillResourcesTree(VirtualStringTree1, displayMode, CountThreads_);
  if (QTreeWidgetItem* root = VirtualStringTree1->topLevelItem(0)) VirtualStringTree1->setCurrentItem(root);
  const std::vector<QTreeWidgetItem*> nodes = TreeNodesInOrder(VirtualStringTree1);
  for (QTreeWidgetItem* node : nodes) {
    // Qt's own tristate is turned off; marks spread only through VirtualStringTree1Checked.
    node->setFlags((node->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
    node->setCheckState(0, Qt::Unchecked);
  }

  CheckBox1->setChecked(ReadBoolSetting("SchedulerEnabled", false));
  TSchedulerData* model = Model();
  const int interval = model ? model->GetInterval() : TSchedulerData::DefaultInterval;
  Edit1->setText(SchedulerMinutesText(interval / 60.0));

  // GetResourceIDs first drops resources gone from the tree, so ticks appear only for resources
  // that are still there.
  const std::vector<std::string> ids = model ? model->GetResourceIDs() : std::vector<std::string>{};
  for (QTreeWidgetItem* node : nodes) {
    node->setCheckState(0, Qt::Unchecked);
    const TResourcesTreeNodeData* record = NodeData(node);
    if (record && std::find(ids.begin(), ids.end(), record->ID) != ids.end())
      node->setCheckState(0, Qt::Checked);
  }
  Suppressed_ = false;

  UpdateSchedulerControls();
  UpdateSchedulerStatusText();
  StatusMessageUpdateTimer->start();
}

void TSchedulerForm::FormClose() {
  StatusMessageUpdateTimer->stop();
  // The ticked resources are kept at once, not only when the program ends.
  if (TSchedulerData* model = Model()) model->SaveResourceIDs();
}

void TSchedulerForm::StatusMessageUpdateTimerTimer() { UpdateSchedulerStatusText(); }

void TSchedulerForm::Button1Click() { accept(); }

void TSchedulerForm::UpdateSchedulerStatusText() {
  const TSchedulerData* model = Model();
  QString text;
  // 0xFF matches no state, so without a model the label is cleared.
  switch (model ? model->GetState() : 0xFF) {
    case TSchedulerData::Idle:
      // Idle with the box ticked and idle with it cleared get different texts.
      text = CheckBox1->isChecked() ? LangForm->Edit109->text() : LangForm->Edit101->text();
      break;
    case TSchedulerData::Waiting:
      // Past the deadline the run is about to start: never a negative count.
      text = LangForm->Edit102->text() + QString::number(std::max(0, model->SecondsLeft())) +
             LangForm->Edit103->text();
      break;
    case TSchedulerData::Synchronizing:
      text = LangForm->Edit104->text();
      break;
    default:
      break;
  }
  Label4->setText(text);
}

void TSchedulerForm::UpdateSchedulerControls() {
  // The flag is saved and restored, so a call from FormShow, which is already suppressed, stays
  // suppressed afterwards.
  const bool wasSuppressed = Suppressed_;
  Suppressed_ = true;
  const bool enabled = CheckBox1->isChecked();
  for (QWidget* control : {static_cast<QWidget*>(VirtualStringTree1), UpDown1, static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3)})
    control->setEnabled(enabled);
  CheckBox2->setEnabled(enabled);
  // The autorun box shows ticked only while the scheduler is on; CheckBox2Click is quiet here, so
  // the stored choice, true by default, is not overwritten.
  CheckBox2->setChecked(enabled && ReadBoolSetting("AutorunScheduler", true));
  Suppressed_ = wasSuppressed;
  // The entry follows the box on every call: turning the scheduler off removes it, and each show
  // writes it again.
  if (CheckBox2->isChecked())
    AddAutorunEntry();
  else
    RemoveAutorunEntry();
}

void TSchedulerForm::CheckBox1Click() {
  if (Suppressed_) return;
  UpdateSchedulerControls();
  const bool enabled = CheckBox1->isChecked();
  if (TSchedulerData* model = Model()) {
    // Waiting restarts the timer for the full interval: with 180 seconds, the first run comes 180
    // seconds after the tick.
    if (enabled && !model->GetResourceIDs().empty())
      model->SetState(TSchedulerData::Waiting);
    else
      model->SetState(TSchedulerData::Idle);
  }
  WriteBoolSetting("SchedulerEnabled", enabled);

  const int shown = ReadIntSetting("SchedulerHint1", 0);
  if (shown < kEnableBalloonShowings) {
    if (Form1) {
      Form1->ShowTrayBalloon(kEnableBalloonImage, qm::kProductName, LangForm->Edit114->text());
      Form1->LastBalloonResourceID.clear();
    }
    WriteIntSetting("SchedulerHint1", shown + 1);
  }
  if (Form1) {
    // Turning the scheduler on refreshes the tray tip; turning it off removes the tray icon.
    if (enabled)
      Form1->UpdateTrayTip();
    else
      Form1->DeleteTrayIcon();
  }
  UpdateSchedulerStatusText();
}

void TSchedulerForm::CheckBox2Click() {
  if (Suppressed_) return;
  const bool checked = CheckBox2->isChecked();
  WriteBoolSetting("AutorunScheduler", checked);
  if (checked)
    AddAutorunEntry();
  else
    RemoveAutorunEntry();
}

void TSchedulerForm::Edit1Change() {
  if (Suppressed_) return;
  const std::optional<double> minutes = SchedulerMinutesOfText(Edit1->text());
  TSchedulerData* model = Model();
  // Text that does not parse leaves the interval as it was.
  if (!minutes || !model) return;
  // While waiting, SetInterval restarts the countdown from now, so each keystroke that parses
  // resets it.
  model->SetInterval(SecondsOfMinutes(*minutes));
  UpdateSchedulerStatusText();
}

void TSchedulerForm::UpDown1Click(bool up) {
  const std::optional<double> minutes = SchedulerMinutesOfText(Edit1->text());
  if (!minutes) return;
  // Below a minute the arrows have nothing to step to.
  const double value = up ? *minutes + 1 : std::max(1.0, *minutes - 1);
  // Example: 2.5 up gives 3.5; 1.5 down gives 1; 0.5 down gives 1 as well, which is a step up.
  Edit1->setText(SchedulerMinutesText(value));
  // setText sends no textEdited, so the change is applied here by hand.
  Edit1Change();
  // The cursor is put at the end of the new text.
  Edit1->setCursorPosition(Edit1->text().size());
}

void TSchedulerForm::VirtualStringTree1Checked(QTreeWidgetItem* node) {
  // Propagating_ blocks the calls caused by the dataChanged signals that PropagateCheckState
  // itself sets off.
  if (!node || Propagating_) return;
  Propagating_ = true;
  PropagateCheckState(VirtualStringTree1, node);
  Propagating_ = false;
  TSchedulerData* model = Model();
  // While suppressed, marks still spread through the tree, but the model is left untouched.
  if (Suppressed_ || !model) return;

  // Each resource in the node's subtree follows its own mark; folders and the root are skipped.
  for (QTreeWidgetItem* below : SubtreeInOrder(node)) {
    const TResourcesTreeNodeData* record = NodeData(below);
    if (!record || record->Kind != kResourceNode) continue;
    if (below->checkState(0) == Qt::Checked)
      model->AddResource(record->ID);
    else
      model->RemoveResource(record->ID);
  }
  const uint8_t state = model->GetState();
  const bool scheduled = !model->GetResourceIDs().empty();
  // Unticking the last resource idles the scheduler, even during a run.
  if ((state == TSchedulerData::Waiting || state == TSchedulerData::Synchronizing) && !scheduled) {
    model->SetState(TSchedulerData::Idle);
    UpdateSchedulerStatusText();
    return;
  }
  // Ticking a first resource while the scheduler is on and idle starts the wait.
  if (state == TSchedulerData::Idle && CheckBox1->isChecked() && scheduled) {
    model->SetState(TSchedulerData::Waiting);
    UpdateSchedulerStatusText();
  }
}

void TSchedulerForm::AddAutorunEntry() { qm::WriteAutorunEntry(); }

void TSchedulerForm::RemoveAutorunEntry() { qm::RemoveAutorunEntryFile(); }
