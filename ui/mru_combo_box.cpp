/*
 * The combo boxes are kept in step with stored most-recently-used lists. Adding a text updates
 * both the items and the stored list, and loading replaces the items from the store. Neither
 * disturbs the text being edited.
 */
#include "ui/mru_combo_box.h"

#include <QComboBox>
#include <vector>

#include "store/mru_list.h"

namespace {

// Changing the items must not change the text the user is typing.
class EditTextKeeper {
 public:
  // The text is remembered only for editable boxes. The destructor puts it back if inserting,
  // removing or clearing items changed it.
  explicit EditTextKeeper(QComboBox* box)
      : box_(box), text_(box->isEditable() ? box->currentText() : QString()) {}
  ~EditTextKeeper() {
    if (box_->isEditable() && box_->currentText() != text_) box_->setEditText(text_);
  }
  EditTextKeeper(const EditTextKeeper&) = delete;
  EditTextKeeper& operator=(const EditTextKeeper&) = delete;

 private:
  QComboBox* box_;
  QString text_;
};

QString ToQString(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void AddToMruComboBox(QComboBox* comboBox, const std::string& text, const std::string& listName) {
  // Nothing was entered: the list and its stored values stay as they are.
  if (text.empty()) return;
  // The items are copied into a vector so InsertIntoMruList can work on them. When it returns
  // true, the text goes in at the top and the box is cut from the end back to the vector's length.
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(comboBox->count()));
  for (int i = 0; i < comboBox->count(); ++i) items.push_back(comboBox->itemText(i).toStdString());
  if (InsertIntoMruList(items, text)) {
    EditTextKeeper keep(comboBox);
    comboBox->insertItem(0, ToQString(text));
    while (comboBox->count() > static_cast<int>(items.size())) comboBox->removeItem(comboBox->count() - 1);
  }
  // The list is written even when InsertIntoMruList reported no change.
  WriteMruList(items, listName);
}

void LoadMruComboBox(QComboBox* comboBox, const std::string& listName) {
  EditTextKeeper keep(comboBox);
  // Clearing first makes the stored entries replace the old items instead of adding to them.
  comboBox->clear();
  for (const std::string& item : LoadMruList(listName)) comboBox->addItem(ToQString(item));
}
