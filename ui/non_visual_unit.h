#pragma once
// The data module: the shared image lists, and the interface language, which
// it applies when it is made, before any window exists.
#include <QObject>

#include "ui/image_list.h"

class TNonVisual : public QObject {
  Q_OBJECT

 public:
  explicit TNonVisual(QObject* parent = nullptr);
  ~TNonVisual() override;

  // 16 by 16: 0 tree root, 1 resource, 2 selected resource, 3 folder, 4 unread
  // topic, 5 read topic, 6 favourite topic, 7 favourite, 8 previous unread,
  // 9 next unread, 10 topic beginning, 11 open in the external browser,
  // 12 running task, 13 waiting task, 14 "Latest Topics", 15 resource topics,
  // 16 tray with results waiting, 17 tray idle, 18 tray synchronising.
  TImageList ImageList1;
  // The program's own picture in ImageList1, also its window icon.
  static constexpr int kProgramImage = 17;
  // 25 by 25, the main toolbar: 0 add resource, 1 synchronize, 2 add similar,
  // 3 search, 4 settings, 5 scheduler.
  TImageList ImageList2;

  void DataModuleCreate();
};

extern TNonVisual* NonVisual;
