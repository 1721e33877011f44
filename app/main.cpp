#include <QCoreApplication>

#include "app/start_up_forms.h"
#include "app/termination.h"
#include "browser/browser_layer.h"
#include "recognition/html/thread_kept.h"
#include "sync/get_document_from_url.h"
#include "ui/single_instance.h"
#include "ui/start_up.h"

int main(int argc, char** argv) {
  // The allocator is set for the whole process, before any thread starts.
  qm::SetProgramAllocator();
  // The browser engine shares its OpenGL contexts; asked for before the
  // application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TApplication app(argc, argv);
  if (!StartAsTheDataFoldersProgram()) return 0;
  InitDocumentDownloads();
  InstallBrowserLayer();
  RouteTerminationSignalsToExit();
  EndProcess(RunProgram(StartUpForms()));
}
