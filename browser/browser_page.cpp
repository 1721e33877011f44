/*
 * Sets up the program's browser pages so that no page waits on a user: the base page silences
 * dialogs, refuses new windows and file choice, rejects certificate errors and reports its making
 * and end to the engine. The hidden-browser subclass turns off images, plugins and sound, denies
 * permissions, file-system access and site logins, and answers the proxy login through
 * AnswerProxyLogin with a per-page flag.
 */
#include "browser/browser_page.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

#include "browser/browser_engine.h"

namespace qm {

TBrowserPage::TBrowserPage(QObject* parent) : QWebEnginePage(BrowserProfile(), parent) {
  // Pairs with BrowserPageGone in the destructor, so the engine is told of every page made and
  // gone.
  BrowserPageMade();
  // A page opens a window only for the user's own click.
  settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  connect(this, &QWebEnginePage::certificateError,
          [](QWebEngineCertificateError error) { error.rejectCertificate(); });
}

TBrowserPage::~TBrowserPage() { BrowserPageGone(); }

void TBrowserPage::javaScriptAlert(const QUrl&, const QString&) {}

// Only the engine's own leave-page question, matched by its translated text, is accepted; a page's
// confirm with any other text is declined.
bool TBrowserPage::javaScriptConfirm(const QUrl&, const QString& msg) {
  // The engine asks about leaving a page through the same question, in its
  // own words; declining would keep the browser on the page.
  return msg == QCoreApplication::translate(
                    "QWebEnginePage",
                    "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

bool TBrowserPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) { return false; }

QWebEnginePage* TBrowserPage::createWindow(WebWindowType) { return nullptr; }

QStringList TBrowserPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
  return {};
}

void MakeLocalCopyPage(QWebEnginePage* page) {
  QWebEngineSettings* s = page->settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
}

// A default-constructed QAuthenticator cancels the login; the flag is set before the credentials
// go out, so a refused login asked again is cancelled instead of looping.
void AnswerProxyLogin(QAuthenticator* authenticator, bool* given) {
  const TProxyServerInfo proxy = EngineProxy();
  if (*given || !proxy.UseProxy || !proxy.ProxyAuthRequired) {
    *authenticator = QAuthenticator();
    return;
  }
  *given = true;
  authenticator->setUser(QString::fromStdString(proxy.ProxyUsername));
  authenticator->setPassword(QString::fromStdString(proxy.ProxyPasswrd));
}

}  // namespace qm

TWebBrowserHookInvoke::TWebBrowserHookInvoke(QObject* parent) : qm::TBrowserPage(parent) {
  QWebEngineSettings* s = settings();
  s->setAttribute(QWebEngineSettings::AutoLoadImages, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
  setAudioMuted(true);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  connect(this, &QWebEnginePage::permissionRequested,
          [](const QWebEnginePermission& permission) { permission.deny(); });
#else
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });
#endif
  connect(this, &QWebEnginePage::fileSystemAccessRequested,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::authenticationRequired,
          [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
  // The proxy's login is answered once; a refused one must not loop.
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
            qm::AnswerProxyLogin(authenticator, &proxyLoginGiven_);
          });
}
