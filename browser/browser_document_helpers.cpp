#include "browser/browser_document_helpers.h"

#include <QEvent>
#include <QPointer>
#include <QVariantList>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cmath>
#include <memory>
#include <optional>

#include "browser/browser_engine.h"
#include "browser/browser_job.h"
#include "platform/main_thread.h"

namespace {

const char kScrollEventsName[] = "qmScrollEvents";
const char kMouseEnterName[] = "qmMouseEnter";

// The script's result, or nothing when none came within the limit.
std::optional<QVariant> RunPageScript(QWebEngineView* view, const QString& script) {
  if (!view || !view->page() || view->url().isEmpty()) return std::nullopt;
  struct TAnswer {
    bool Done = false;
    QVariant Result;
  };
  auto answer = std::make_shared<TAnswer>();
  view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant& result) {
    answer->Result = result;
    answer->Done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + qm::BrowserLimits().Script;
  qm::WaitServingEvents([&] { return answer->Done || std::chrono::steady_clock::now() >= deadline; });
  if (!answer->Done) return std::nullopt;
  return answer->Result;
}

bool SetOver(QWebEngineView* view, const char* element, int pixels) {
  const QString script =
      QStringLiteral(
          "(function (e, px) {"
          "  if (!e || e.scrollHeight < px) return false;"
          "  e.scrollTop = px;"
          "  if (e === document.body && e.scrollTop !== px && document.scrollingElement &&"
          "      document.scrollingElement !== e) document.scrollingElement.scrollTop = px;"
          "  return true;"
          "})(%1, %2)")
          .arg(QLatin1String(element))
          .arg(pixels);
  const std::optional<QVariant> result = RunPageScript(view, script);
  return result && result->toBool();
}

// Holds a replaced handler's state as a child of the view, so that it goes
// with the view and a new one replaces it.
QObject* FreshChild(QWebEngineView* view, const char* name) {
  delete view->findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
  auto* child = new QObject(view);
  child->setObjectName(QLatin1String(name));
  return child;
}

class TEnterFilter : public QObject {
 public:
  TEnterFilter(QWebEngineView* view, TMouseEnterCallback callback) : QObject(view), callback_(callback) {
    setObjectName(QLatin1String(kMouseEnterName));
    view->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) callback_(static_cast<QWebEngineView*>(watched));
    return false;
  }

 private:
  TMouseEnterCallback callback_;
};

}  // namespace

TScrollPosition ReadScrollPosition(QWebEngineView* view) {
  const std::optional<QVariant> result =
      RunPageScript(view, QStringLiteral("(function () {"
                                         "  var d = document.documentElement, b = document.body;"
                                         "  if (d && d.scrollTop) return [1, d.scrollTop];"
                                         "  if (b) return [2, b.scrollTop];"
                                         "  return null;"
                                         "})()"));
  if (!result) return {};
  const QVariantList pair = result->toList();
  if (pair.size() != 2) return {};
  const int pixels = static_cast<int>(std::lround(pair[1].toDouble()));
  return {pixels, pair[0].toInt() == 1 ? TScrollPosition::SetOverDocElement : TScrollPosition::SetOverBody};
}

bool SetOverDocElement(QWebEngineView* view, int pixels) {
  return SetOver(view, "document.documentElement", pixels);
}

bool SetOverBody(QWebEngineView* view, int pixels) { return SetOver(view, "document.body", pixels); }

bool ApplyScrollPosition(QWebEngineView* view, int pixels, TScrollPosition::TSetter setter) {
  switch (setter) {
    case TScrollPosition::SetOverDocElement:
      return SetOverDocElement(view, pixels);
    case TScrollPosition::SetOverBody:
      return SetOverBody(view, pixels);
    case TScrollPosition::none:
      break;
  }
  return false;
}

void AttachScrollEvents(QWebEngineView* view, TScrollCallback callback) {
  if (!view || !view->page() || !callback) return;
  QObject* events = FreshChild(view, kScrollEventsName);
  auto forgotten = std::make_shared<bool>(false);
  QPointer<QWebEngineView> target(view);
  QObject::connect(view->page(), &QWebEnginePage::scrollPositionChanged, events,
                   [target, callback, forgotten](const QPointF&) {
                     if (*forgotten || !target) return;
                     if (!callback(target)) *forgotten = true;
                   });
}

void DetachScrollEvents(QWebEngineView* view) {
  if (view) delete view->findChild<QObject*>(QLatin1String(kScrollEventsName), Qt::FindDirectChildrenOnly);
}

bool SetOnMouseEnter(QWebEngineView* view, TMouseEnterCallback callback) {
  if (!view || !callback) return false;
  const std::optional<QVariant> html = RunPageScript(
      view, QStringLiteral("document instanceof HTMLDocument && /^(text\\/html|application\\/xhtml\\+xml)$/"
                           ".test(document.contentType)"));
  if (!html || !html->toBool()) return false;
  delete view->findChild<QObject*>(QLatin1String(kMouseEnterName), Qt::FindDirectChildrenOnly);
  new TEnterFilter(view, callback);
  return true;
}
