#pragma once
// The visible browser of a resource page: it shows topic pages on the one
// profile, tells its owner about navigations, the committed document, the
// finished load, the user's scrolling and the pointer entering the page, and
// keeps the document's scroll position as the page last reported it, so that
// the position can be read at once when the user leaves a topic. Main thread.
#include <QUrl>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <string>

#include "browser/browser_page.h"
#include "store/resource_topic.h"

class QWebChannel;

// What a page browser carries for the topic it shows.
struct TWBAttachedData {
  bool UserScrolledDuringLoading = false;
  TResourceTopic Topic;
};

// The page of a page browser: silent (no page dialog, no certificate
// question, no site login); the proxy's login is answered once per page with
// the stored one, and a refused one cancels. It shows no local file.
class TPageBrowserPage : public qm::TBrowserPage {
  Q_OBJECT
 public:
  explicit TPageBrowserPage(QObject* parent = nullptr);

  // Called for every navigation of the main frame before it starts; false
  // cancels it.
  std::function<bool(const QUrl&, QWebEnginePage::NavigationType)> BeforeNavigate;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  bool proxyLoginGiven_ = false;
};

// The document's reports, received over the page's web channel.
class TPageBrowserBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::function<void(int docTop, int bodyTop, bool hasBody)> Committed;
  std::function<void(int docTop, int bodyTop, bool hasBody, bool complete, bool byScroll)> Scrolled;
  std::function<void()> MouseEntered;

 public slots:
  void committed(int docTop, int bodyTop, bool hasBody) {
    if (Committed) Committed(docTop, bodyTop, hasBody);
  }
  void scrolled(int docTop, int bodyTop, bool hasBody, bool complete, bool byScroll) {
    if (Scrolled) Scrolled(docTop, bodyTop, hasBody, complete, byScroll);
  }
  void mouseEntered() {
    if (MouseEntered) MouseEntered();
  }
};

class TPageBrowser : public QWebEngineView {
  Q_OBJECT
 public:
  // Call only where qm::BrowserProfile() is not null.
  explicit TPageBrowser(QWidget* parent = nullptr);
  ~TPageBrowser() override;

  // The owner's handlers. OnUserScroll runs for a scroll of the document
  // while the scroll watch is attached; its false detaches the watch until
  // the next document.
  // OnBeforeNavigate answers whether it changed the engine's proxy.
  std::function<bool()> OnBeforeNavigate;
  std::function<void()> OnNavigateComplete;
  std::function<void()> OnDocumentComplete;
  std::function<bool()> OnUserScroll;
  std::function<void()> OnMouseEnter;

  // The attached data; null before AttachData and after FreeData.
  TWBAttachedData* Data() const { return data_.get(); }
  void AttachData() { data_ = std::make_unique<TWBAttachedData>(); }
  void FreeData() { data_.reset(); }

  // Loads an http or https address; false, nothing loaded, for any other.
  // proxyChanged: the engine's proxy was changed since the last load. Until
  // the load it starts has committed its document, DocumentIsRequested() is
  // false.
  bool Navigate(const std::string& url, bool proxyChanged = false);
  bool DocumentIsRequested() const { return committedSinceNavigate_; }

  // The committed document's address; "" before the first.
  std::string LocationURL() const;
  // Whether the document has finished loading (its ready state "complete").
  bool DocumentComplete() const { return complete_; }

  // The position as the document last reported it: over the document
  // element when that is scrolled, else over the body (also at 0), else none.
  TScrollPosition ReadScrollPosition() const;
  // Scrolls the document element or the body to the pixels when its scroll
  // height is at least that; done(false) when it is not, or without setter.
  void ApplyScrollPosition(const TScrollPosition& position, const std::function<void(bool)>& done = {});
  // Focuses the view and the document's window; false without a document.
  bool FocusDocument();

 private:
  void Committed(int docTop, int bodyTop, bool hasBody);
  void Finished();
  void Scrolled(int docTop, int bodyTop, bool hasBody, bool complete, bool byScroll);

  TPageBrowserPage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  TPageBrowserBridge* bridge_ = nullptr;
  std::unique_ptr<TWBAttachedData> data_;
  int navigation_ = 0;
  int loads_ = 0;
  bool awaitingStart_ = false;
  bool started_ = false;
  bool committedSinceNavigate_ = false;
  bool hasDocument_ = false;
  bool loadCommitted_ = false;
  bool finishPending_ = false;
  bool complete_ = false;
  bool scrollWatch_ = false;
  int docTop_ = 0;
  int bodyTop_ = 0;
  bool hasBody_ = false;
};

// Qt reports the load events of the main frame only, so every event that
// reaches a page browser's handlers concerns its top-level document.
inline bool IsTopLevelBrowserEvent(const TPageBrowser* /*browser*/) { return true; }

// Gives the keyboard focus to the document shown in the browser; false
// without browser or document.
bool FocusBrowserDocument(TPageBrowser* browser);
