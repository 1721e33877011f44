#pragma once
// Records the addresses the program asks the desktop to open, instead of
// opening them.
#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <string>
#include <vector>

namespace uitest {

class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  OpenedUrls() {
    for (const char* scheme : {"http", "https", "file", "javascript", "mailto"})
      QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~OpenedUrls() override {
    for (const char* scheme : {"http", "https", "file", "javascript", "mailto"})
      QDesktopServices::unsetUrlHandler(scheme);
  }
  std::vector<std::string> urls;

 public slots:
  void Open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

}  // namespace uitest
