#pragma once
// "Scheduler": the modal window in which the user switches the scheduler on
// and off, sets the interval in minutes, ticks the resources it synchronises
// and decides whether the program starts with the desktop session. Every
// change takes effect at once; the status line follows the scheduler every
// second while the window is shown.
#include <QDialog>
#include <QString>
#include <optional>

#include "ui/views/resources_tree_views.h"
#include "ui_SchedulerUnit.h"

class QTimer;
class TSchedulerData;

// An interval in seconds as minutes in the general form with 15 significant
// digits and the locale's decimal separator (150 gives "2.5").
QString SchedulerMinutesText(double minutes);
// Typed minutes in the locale's form; nothing when the text is no number.
std::optional<double> SchedulerMinutesOfText(const QString& text);

class TSchedulerForm : public QDialog, public Ui::TSchedulerForm {
  Q_OBJECT

 public:
  explicit TSchedulerForm(QWidget* parent = nullptr);
  ~TSchedulerForm() override;

  void FormShow();
  void FormClose();
  void StatusMessageUpdateTimerTimer();
  void Button1Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void Edit1Change();
  void UpDown1Click(bool up);
  void VirtualStringTree1Checked(QTreeWidgetItem* node);

  void UpdateSchedulerStatusText();
  void UpdateSchedulerControls();
  void AddAutorunEntry();
  void RemoveAutorunEntry();

  QTimer* StatusMessageUpdateTimer = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  // The main window's scheduler; null before it exists and after it ended.
  static TSchedulerData* Model();

  // Set while the window sets its controls itself: the handlers of the
  // switches, the interval and the tree's check marks then do nothing.
  bool Suppressed_ = false;
  // Set while check marks are carried up and down the tree.
  bool Propagating_ = false;
  TTreeCountThreads CountThreads_;
};

extern TSchedulerForm* SchedulerForm;
