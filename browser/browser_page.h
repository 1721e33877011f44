#pragma once
// The page of every browser of the program, on the one profile. Main thread.
#include <QWebEnginePage>

class QAuthenticator;

namespace qm {

// Answers the proxy's login with the stored one, once: a refused login (asked
// again) and a proxy without login are cancelled.
void AnswerProxyLogin(QAuthenticator* authenticator, bool* given);

// Every page of the program shows no page dialog: alerts vanish, confirms
// and prompts are declined (leaving a page is allowed, so a page cannot hold
// its browser), no file is chosen; windows a page asks for are refused.
class TBrowserPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // Call only where BrowserProfile() is not null.
  explicit TBrowserPage(QObject* parent = nullptr);
  ~TBrowserPage() override;

 protected:
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;
};

// A page that shows a copy of a downloaded page from a local file: none of
// the page's own scripts run (the program's, in the application world, do),
// and the document reaches no other local file and reads nothing remote.
void MakeLocalCopyPage(QWebEnginePage* page);

}  // namespace qm

// The hidden browser: no view, no images or plugins, no sound, scripts on,
// and nothing that would wait for a user: no dialog, no other window, no
// permission, no file, no login but the proxy's, no doubtful certificate.
class TWebBrowserHookInvoke : public qm::TBrowserPage {
  Q_OBJECT
 public:
  explicit TWebBrowserHookInvoke(QObject* parent = nullptr);

 private:
  bool proxyLoginGiven_ = false;
};
