#include "app/start_up_forms.h"
#include "sync/get_document_from_url.h"
#include "ui/start_up.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  InitDocumentDownloads();
  return RunProgram(StartUpForms());
}
