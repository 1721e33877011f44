/*
 * Loads numbered pictures into a vector once and hands them out by index, empty outside the range.
 */
#include "ui/image_list.h"

TImageList::TImageList(const QString& folder, int count, int size) : size_(size, size) {
  for (int i = 0; i < count; ++i)
    pixmaps_.emplace_back(QString("%1/%2.png").arg(folder).arg(i, 2, 10, QChar('0')));
}

QPixmap TImageList::Pixmap(int index) const {
  return index >= 0 && index < Count() ? pixmaps_[index] : QPixmap();
}

QIcon TImageList::Icon(int index) const {
  const QPixmap pixmap = Pixmap(index);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}
