#pragma once
// Most-recently-used lists shown in combo boxes; the list rules and the
// stored values live in store/mru_list.h.
#include <string>

class QComboBox;

// Puts the text in front of the combo box's items unless an item equals it
// ignoring letter case, keeps at most 15 items, and stores them as the list.
// The text being edited in the combo box stays as it is. An empty text
// changes nothing.
void AddToMruComboBox(QComboBox* comboBox, const std::string& text, const std::string& listName);

// Replaces the combo box's items with the stored list.
void LoadMruComboBox(QComboBox* comboBox, const std::string& listName);
