#pragma once
// The program's one tray icon: put up or changed with an image and a tip,
// removed, and a notice shown beside it. Where the desktop has no tray,
// nothing is put up and no notice shows. What the icon shows is kept, so
// that it can be read back.
#include <QIcon>
#include <QObject>
#include <QString>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace qm {

// The product's name leads the tray's texts and titles its notices in every
// language.
inline const QString kProductName = QStringLiteral("Quillmere");

// The first count characters of the text, never splitting one.
QString CutToCharacters(const QString& text, int count);

class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TTrayIcon(QObject* parent = nullptr);
  ~TTrayIcon() override;

  // Whether the desktop offers a tray; tests may decide it for the process.
  static bool IsAvailable();
  static void SetAvailableForTests(std::optional<bool> available);

  // Puts the icon up or changes it: image (an index the caller chose, kept
  // for reading back) and tip, cut to 127 characters.
  void SetIcon(int image, const QIcon& icon, const QString& tip);
  // A notice with the icon's image: title cut to 63 characters, text to 255.
  // The icon keeps no tip afterwards.
  void ShowMessage(int image, const QIcon& icon, const QString& title, const QString& text);
  void Remove();
  void SetContextMenu(QMenu* menu);

  bool Visible() const { return Visible_; }
  int Image() const { return Image_; }
  QString Tip() const { return Tip_; }
  int MessageImage() const { return MessageImage_; }
  QString MessageTitle() const { return MessageTitle_; }
  QString MessageText() const { return MessageText_; }
  int MessageCount() const { return MessageCount_; }

 signals:
  // A left click on the icon.
  void Clicked();
  void MessageClicked();

 private:
  void EnsureIcon();

  QSystemTrayIcon* Icon_ = nullptr;
  QMenu* Menu_ = nullptr;
  bool Visible_ = false;
  int Image_ = -1;
  QString Tip_;
  int MessageImage_ = -1;
  QString MessageTitle_, MessageText_;
  int MessageCount_ = 0;
};

}  // namespace qm
