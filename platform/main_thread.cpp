#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace qm {

bool IsMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void ServeMainThreadEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

}  // namespace qm
