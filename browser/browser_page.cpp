#include "browser/browser_page.h"

#include <QAuthenticator>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "browser/browser_engine.h"

namespace qm {

TBrowserPage::TBrowserPage(QObject* parent) : QWebEnginePage(BrowserProfile(), parent) {
  BrowserPageMade();
  connect(this, &QWebEnginePage::certificateError,
          [](QWebEngineCertificateError error) { error.rejectCertificate(); });
}

TBrowserPage::~TBrowserPage() { BrowserPageGone(); }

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
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
  setAudioMuted(true);
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });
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

void TWebBrowserHookInvoke::javaScriptAlert(const QUrl&, const QString&) {}

bool TWebBrowserHookInvoke::javaScriptConfirm(const QUrl&, const QString&) { return false; }

bool TWebBrowserHookInvoke::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
  return false;
}

QWebEnginePage* TWebBrowserHookInvoke::createWindow(WebWindowType) { return nullptr; }

QStringList TWebBrowserHookInvoke::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
  return {};
}
