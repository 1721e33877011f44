#pragma once
// Driving a real browser view as a user would: waits that serve events,
// scripts whose result is awaited, and mouse clicks on elements of the page.
#include <QCoreApplication>
#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <optional>

namespace qmtest {

inline bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Serves events for a while, for what must not happen.
inline void ServeEvents(int ms) {
  WaitFor([] { return false; }, ms);
}

// Runs apart from the page's own scripts, as the program's do, so it runs
// also where the page's are off; the document is the same.
inline QVariant RunScript(QWebEnginePage* page, const QString& script, int ms = 60000) {
  QVariant result;
  bool done = false;
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  WaitFor([&] { return done; }, ms);
  return result;
}

// The centre of the first element the selector finds, in the view's
// coordinates, brought into sight first. Quote inside the selector with ".
inline std::optional<QPoint> ElementCentre(QWebEngineView* view, const QString& selector) {
  const QVariant r =
      RunScript(view->page(), QStringLiteral("(function(){var e=document.querySelector('%1');"
                                             "if(!e)return null;e.scrollIntoView({block:'center'});"
                                             "var r=e.getBoundingClientRect();"
                                             "return [r.left+r.width/2,r.top+r.height/2];})()")
                                  .arg(selector));
  const QVariantList xy = r.toList();
  if (xy.size() != 2) return std::nullopt;
  return QPoint(static_cast<int>(xy[0].toDouble()), static_cast<int>(xy[1].toDouble()));
}

// A left press and release at a point of the page shown.
inline void MouseClickAt(QWebEngineView* view, QPoint at) {
  QWidget* content = view->focusProxy() ? view->focusProxy() : view;
  QTest::mouseClick(content, Qt::LeftButton, {}, at);
}

inline bool ClickElement(QWebEngineView* view, const QString& selector) {
  const std::optional<QPoint> at = ElementCentre(view, selector);
  if (!at) return false;
  MouseClickAt(view, *at);
  return true;
}

// Clicks the element until done() holds: the engine drops input that comes
// before it has shown the page's first frame, which a loaded machine delays.
inline bool ClickElementUntil(QWebEngineView* view, const QString& selector,
                              const std::function<bool()>& done, int attempts = 5) {
  for (int i = 0; i < attempts; ++i) {
    if (!ClickElement(view, selector)) return false;
    if (WaitFor(done, 5000)) return true;
  }
  return false;
}

}  // namespace qmtest
