#pragma once
// A fixed list of same-sized pictures used by index, as trees, lists, tabs,
// buttons and the tray take them.
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <vector>

class TImageList {
 public:
  // Loads "<folder>/00.png" ... for count pictures of size by size pixels.
  TImageList(const QString& folder, int count, int size);

  int Count() const { return static_cast<int>(pixmaps_.size()); }
  QSize Size() const { return size_; }
  // An empty picture for an index outside the list.
  QPixmap Pixmap(int index) const;
  QIcon Icon(int index) const;

 private:
  QSize size_;
  std::vector<QPixmap> pixmaps_;
};
