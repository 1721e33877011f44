#include <QApplication>
#include <QMainWindow>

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
  QApplication app(argc, argv);
  InitDocumentDownloads();
  QApplication::setApplicationName("Quillmere");
  QApplication::setApplicationDisplayName("Quillmere");
  TForm1 form;
  Form1 = &form;
  form.show();
  return app.exec();
}
