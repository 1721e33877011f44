#include <QApplication>
#include <QMainWindow>

#include "browser/browser_engine.h"
#include "browser/browser_layer.h"
#include "sync/get_document_from_url.h"

// The main window; its real content comes with the main-window layer.
class TForm1 : public QMainWindow {
 public:
  TForm1() {
    setObjectName("Form1");
    setWindowTitle("Quillmere");
    resize(900, 600);
  }
};

TForm1* Form1 = nullptr;

int main(int argc, char** argv) {
  // The browser engine shares its OpenGL contexts; asked for before the
  // application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  InitDocumentDownloads();
  InstallBrowserLayer();
  QApplication::setApplicationName("Quillmere");
  QApplication::setApplicationDisplayName("Quillmere");
  TForm1 form;
  Form1 = &form;
  form.show();
  const int rc = app.exec();
  qm::CloseBrowserEngine();
  return rc;
}
