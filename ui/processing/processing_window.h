#pragma once
// TForm4, the "Processing" window: a line of text, with or without a progress bar,
// shown while a wizard parses and recognises pages in the main thread.
#include <QDialog>

#include "ui_ProcessingWindow.h"

class TForm4 : public QDialog, public Ui::TForm4 {
  Q_OBJECT

 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;

  // Sizes the window for the text alone or for text and bar.
  void FormShow();

 public slots:
  // Escape and the close button: the step it shows is its owner's to end.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TForm4* Form4;

// Set by each use before the window is shown.
extern bool WithoutProgressBar;

// Shows the window over the owner (not modally) and paints it at once.
void ShowProcessingWindow(bool textOnly, const QString& text, QWidget* owner);
