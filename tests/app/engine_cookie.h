#pragma once
// For a program run in a child process: once its main window is shown, a
// page on the program's browser profile (the engine opens its storage with
// its first page) and a persistent cookie set through it.
#include <QDateTime>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <functional>
#include <string>

#include "browser/browser_engine.h"
#include "ui/main_window/main_window.h"

namespace qmtest {

class TEngineCookie {
 public:
  // done runs once, the page gone: with "set" when the engine took the
  // cookie, "no engine", or "not taken" after half a minute.
  TEngineCookie(QByteArray name, QByteArray value, std::function<void(const std::string&)> done)
      : Name_(std::move(name)), Value_(std::move(value)), Done_(std::move(done)) {
    GiveUp_.setSingleShot(true);
    QObject::connect(&GiveUp_, &QTimer::timeout, [this] { Finish("not taken"); });
    QObject::connect(&Poll_, &QTimer::timeout, [this] { Set(); });
    Poll_.start(10);
  }
  ~TEngineCookie() { delete Page_; }
  TEngineCookie(const TEngineCookie&) = delete;
  TEngineCookie& operator=(const TEngineCookie&) = delete;

 private:
  void Set() {
    if (!Form1 || !Form1->Shown()) return;
    Poll_.stop();
    QWebEngineProfile* profile = qm::BrowserProfile();
    if (!profile) return Finish("no engine");
    Page_ = new QWebEnginePage(profile);
    Page_->load(QUrl(QStringLiteral("about:blank")));
    QObject::connect(profile->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     [this](const QNetworkCookie& cookie) {
                       if (cookie.name() == Name_) Finish("set");
                     });
    QNetworkCookie cookie(Name_, Value_);
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    profile->cookieStore()->setCookie(cookie, QUrl(QStringLiteral("http://127.0.0.1/")));
    GiveUp_.start(30000);
  }

  void Finish(const std::string& what) {
    if (Finished_) return;
    Finished_ = true;
    delete Page_;
    Page_ = nullptr;
    Done_(what);
  }

  QByteArray Name_;
  QByteArray Value_;
  std::function<void(const std::string&)> Done_;
  QTimer Poll_;
  QTimer GiveUp_;
  QWebEnginePage* Page_ = nullptr;
  bool Finished_ = false;
};

}  // namespace qmtest
