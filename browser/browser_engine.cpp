#include "browser/browser_engine.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QNetworkProxy>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "browser/browser_job.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "sync/cookie_share.h"

namespace {

std::atomic<bool> g_disabled{false};
QWebEngineProfile* g_profile = nullptr;
int g_pages = 0;
bool g_closing = false;
std::chrono::steady_clock::time_point g_lastCookie;
qm::TBrowserLimits g_limits;

std::mutex g_proxyLock;
TProxyServerInfo g_proxy;

void ReleaseProfile() {
  if (g_profile && g_pages == 0) {
    delete g_profile;
    g_profile = nullptr;
  }
}

void CloseEngineAtExit() { qm::CloseBrowserEngine(); }

}  // namespace

namespace qm {

void CloseBrowserEngine() {
  if (g_closing) return;
  g_closing = true;
  qm::EndBrowserJobs();
  // A page's engine side goes in the engine's own tasks, which run in the
  // application's events.
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  ReleaseProfile();
}

void AwaitBrowserStorageClosed(std::chrono::milliseconds limit) {
  std::string folder;
  try {
    folder = PinnedDataFolderPath() + "Browser";
  } catch (const std::exception&) {
    return;
  }
  std::error_code ec;
  const std::string inside = std::filesystem::weakly_canonical(folder, ec).string() + "/";
  if (ec) return;
  const auto storageOpen = [&inside] {
    std::error_code dirError;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", dirError)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(entry.path(), linkError).string().rfind(inside, 0) == 0) return true;
    }
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + limit;
  while (storageOpen() && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qm

namespace {

void PassCookie(const QNetworkCookie& cookie, bool removal) {
  const std::string line = qm::CookieToNetscapeLine(cookie, removal);
  if (!line.empty()) qm::SetSharedCookie(line);
}

bool Carriable(const QByteArray& bytes) {
  return !bytes.contains('\t') && !bytes.contains('\n') && !bytes.contains('\r');
}

}  // namespace

namespace qm {

void PrepareWindowForBrowsers(QWidget* window) {
  // Without OpenGL (the offscreen platform) windows never draw that way.
  static const bool openGL = [] {
    QOpenGLContext context;
    return context.create();
  }();
  if (!BrowserEngineAvailable() || !openGL) return;
  // A widget that draws through the graphics card, never shown: the window
  // is made for such children from its first showing.
  auto* marker = new QOpenGLWidget(window);
  marker->setObjectName(QStringLiteral("BrowserSurfaceMarker"));
  marker->setAttribute(Qt::WA_DontShowOnScreen);
  marker->hide();
}

bool BrowserEngineAvailable() {
  return !g_disabled && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void SetBrowserEngineDisabledForTesting(bool disabled) { g_disabled = disabled; }

QWebEngineProfile* BrowserProfile() {
  if (g_profile || g_closing || !BrowserEngineAvailable() || !IsMainThread()) return g_profile;
  std::string folder;
  try {
    // No profile is made in a tree put in place of the data folder claimed:
    // pages then run on the engine's own profile, which keeps nothing.
    if (!ClaimedDataFolderHolds(DataFolderPath() + "Browser")) return nullptr;
    // The engine writes its storage by name, now and then a new file: by a
    // name that leads to the folder claimed wherever it is moved, never into
    // a tree put in its place.
    folder = PinnedDataFolderPath() + "Browser";
  } catch (const std::exception&) {
    return nullptr;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (::chmod(folder.c_str(), 0700) != 0) return nullptr;
  g_profile = new QWebEngineProfile(QStringLiteral("Quillmere"));
  g_profile->setPersistentStoragePath(QString::fromStdString(folder));
  g_profile->setCachePath(QString::fromStdString(folder + "/Cache"));
  QWebEngineCookieStore* cookies = g_profile->cookieStore();
  QObject::connect(cookies, &QWebEngineCookieStore::cookieAdded, [](const QNetworkCookie& cookie) {
    g_lastCookie = std::chrono::steady_clock::now();
    PassCookie(cookie, false);
  });
  QObject::connect(cookies, &QWebEngineCookieStore::cookieRemoved,
                   [](const QNetworkCookie& cookie) { PassCookie(cookie, true); });
  cookies->loadAllCookies();
  return g_profile;
}

void BrowserPageMade() {
  ++g_pages;
  // Should the application end without CloseBrowserEngine, this must run
  // before the engine's own end, which registers itself on first use: the
  // routine added last runs first.
  qRemovePostRoutine(&CloseEngineAtExit);
  qAddPostRoutine(&CloseEngineAtExit);
}

int BrowserPageCount() { return g_pages; }

void BrowserPageGone() {
  if (--g_pages == 0 && g_closing) ReleaseProfile();
}

void ApplyEngineProxy(const TProxyServerInfo& proxy) {
  {
    std::lock_guard<std::mutex> lock(g_proxyLock);
    g_proxy = proxy;
  }
  if (!proxy.UseProxy) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    return;
  }
  bool numeric = false;
  const uint port = QString::fromStdString(proxy.ProxyPort).toUInt(&numeric);
  QNetworkProxy::setApplicationProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(proxy.ProxyAddress),
                    static_cast<quint16>(numeric && port <= 65535 ? port : 0)));
}

TProxyServerInfo EngineProxy() {
  std::lock_guard<std::mutex> lock(g_proxyLock);
  return g_proxy;
}

std::string CookieToNetscapeLine(const QNetworkCookie& cookie, bool removal) {
  const QByteArray name = cookie.name();
  const QByteArray value = cookie.value();
  std::string domain = cookie.domain().toStdString();
  std::string path = cookie.path().toStdString();
  if (name.isEmpty() || domain.empty() || !Carriable(name) || !Carriable(value) ||
      domain.find_first_of("\t\r\n") != std::string::npos ||
      path.find_first_of("\t\r\n") != std::string::npos)
    return {};
  const bool hostOnly = domain[0] != '.';
  if (path.empty()) path = "/";
  std::string expiry = "0";
  if (removal) {
    expiry = "1";
  } else if (!cookie.isSessionCookie()) {
    expiry = std::to_string(std::max<qint64>(1, cookie.expirationDate().toSecsSinceEpoch()));
  }
  return (cookie.isHttpOnly() ? "#HttpOnly_" : "") + domain + "\t" + (hostOnly ? "FALSE" : "TRUE") + "\t" +
         path + "\t" + (cookie.isSecure() ? "TRUE" : "FALSE") + "\t" + expiry + "\t" + name.toStdString() +
         "\t" + value.toStdString();
}

std::chrono::steady_clock::time_point LastEngineCookieChange() { return g_lastCookie; }

bool EngineCookiesSettled(std::chrono::steady_clock::time_point completedAt) {
  const auto now = std::chrono::steady_clock::now();
  const TBrowserLimits& limits = BrowserLimits();
  const auto quietSince = std::max(completedAt, g_lastCookie);
  return now - quietSince >= limits.CookieQuiet || now - completedAt >= limits.CookieSettle;
}

const TBrowserLimits& BrowserLimits() { return g_limits; }
void SetBrowserLimitsForTesting(const TBrowserLimits& limits) { g_limits = limits; }

}  // namespace qm
