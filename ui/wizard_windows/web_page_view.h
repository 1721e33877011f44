#pragma once
// TForm7, "Resource as a Web Page": a browser above the other windows, below a bar
// whose only button closes it. Callers show it and send it to a page with
// Navigate; the browser refuses every other navigation, so a click on the
// page shown leads nowhere.
#include <QDialog>

#include "ui_WebPageView.h"

class QUrl;
class QWebEngineView;

class TForm7 : public QDialog, public Ui::TForm7 {
  Q_OBJECT

 public:
  explicit TForm7(QWidget* parent = nullptr);
  ~TForm7() override;

  // The window's browser on the program's profile, made on first use so
  // that a run that never shows the window starts no engine; null where no
  // engine is available.
  QWebEngineView* WebBrowser1();
  // Loads the address; nothing else the browser is asked to load passes.
  void Navigate(const QUrl& url);
  // Shows the window owned by the wizard that opens it: under a modal
  // wizard a window of no owner takes no input, and it goes with the
  // wizard's close instead of staying above later windows.
  void ShowFor(QDialog* wizard);

  void ToolButton1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWebEngineView* WebBrowser1_ = nullptr;
};

extern TForm7* Form7;
