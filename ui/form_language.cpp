/*
 * Maps a language file's property names onto Qt controls. SetControlText dispatches on the
 * property name, and each setter tries the control's types in turn, returning false when none
 * fits. LinkFormToLanguage hands SetControlText to the language system for one form.
 */
#include "ui/form_language.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include "platform/language.h"

namespace {

// The tab widget that shows the page as one of its tabs, if any.
QTabWidget* TabWidgetOfPage(QWidget* page, int* index) {
  // A tab page's parent is the QStackedWidget inside its QTabWidget, so both casts must succeed.
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  if (!tabs) return nullptr;
  *index = tabs->indexOf(page);
  // indexOf gives -1 for a widget that is not one of the tabs.
  return *index >= 0 ? tabs : nullptr;
}

bool SetCaption(QObject* control, const QString& text) {
  // The comma runs the setter, then yields true. Actions come first because a QAction is not a
  // QWidget.
  if (auto* a = qobject_cast<QAction*>(control)) return a->setText(text), true;
  auto* w = qobject_cast<QWidget*>(control);
  if (!w) return false;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->setText(text), true;
  if (auto* l = qobject_cast<QLabel*>(w)) return l->setText(text), true;
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->setTitle(text), true;
  if (auto* m = qobject_cast<QMenu*>(w)) return m->setTitle(text), true;
  int index = -1;
  // A tab page gets its tab's text before the window check; a plain child widget falls through to
  // false.
  if (QTabWidget* tabs = TabWidgetOfPage(w, &index)) return tabs->setTabText(index, text), true;
  if (w->isWindow()) return w->setWindowTitle(text), true;
  return false;
}

bool SetText(QObject* control, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(control)) return e->setText(text), true;
  if (auto* p = qobject_cast<QPlainTextEdit*>(control)) return p->setPlainText(text), true;
  if (auto* t = qobject_cast<QTextEdit*>(control)) return t->setPlainText(text), true;
  // A QLabel takes both "Caption" and "Text".
  if (auto* l = qobject_cast<QLabel*>(control)) return l->setText(text), true;
  return false;
}

bool SetHint(QObject* control, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(control)) return a->setToolTip(text), true;
  // Every widget takes a tool tip, so "Hint" fails only for objects that are neither widgets nor
  // actions.
  if (auto* w = qobject_cast<QWidget*>(control)) return w->setToolTip(text), true;
  return false;
}

bool SetItem(QObject* control, int index, const QString& text) {
  if (auto* c = qobject_cast<QComboBox*>(control)) {
    // IndexAfter never yields a negative index, so only the upper bound is checked; items the
    // control lacks are skipped with false.
    if (index >= c->count()) return false;
    c->setItemText(index, text);
    return true;
  }
  if (auto* l = qobject_cast<QListWidget*>(control)) {
    if (index >= l->count()) return false;
    l->item(index)->setText(text);
    return true;
  }
  if (auto* t = qobject_cast<QTreeWidget*>(control)) {
    if (index >= t->topLevelItemCount()) return false;
    t->topLevelItem(index)->setText(0, text);
    return true;
  }
  return false;
}

bool SetColumn(QObject* control, int index, const QString& text) {
  if (auto* t = qobject_cast<QTreeWidget*>(control)) {
    if (index >= t->columnCount()) return false;
    t->headerItem()->setText(index, text);
    return true;
  }
  if (auto* t = qobject_cast<QTableWidget*>(control)) {
    // A column without a header item is skipped rather than created.
    if (index >= t->columnCount() || !t->horizontalHeaderItem(index)) return false;
    t->horizontalHeaderItem(index)->setText(text);
    return true;
  }
  return false;
}

// "Items.3" -> 3; -1 unless the property is prefix + a decimal index.
int IndexAfter(const std::string& property, const std::string& prefix) {
  // With prefix "Items.", "Items.12" gives 12. A bare "Items.", "Items.1a", or more than six
  // digits gives -1. Six digits, at most 999999, keep index within int.
  if (property.compare(0, prefix.size(), prefix) != 0 || property.size() == prefix.size() ||
      property.size() > prefix.size() + 6)
    return -1;
  int index = 0;
  for (size_t i = prefix.size(); i < property.size(); ++i) {
    if (property[i] < '0' || property[i] > '9') return -1;
    index = index * 10 + (property[i] - '0');
  }
  return index;
}

}  // namespace

bool SetControlText(QObject* control, const std::string& property, const QString& text) {
  if (!control) return false;
  if (property == "Caption") return SetCaption(control, text);
  if (property == "Text") return SetText(control, text);
  if (property == "Hint") return SetHint(control, text);
  // Names other than the five forms return false, so a language file's unknown entries change
  // nothing.
  if (int i = IndexAfter(property, "Items."); i >= 0) return SetItem(control, i, text);
  if (int i = IndexAfter(property, "Columns."); i >= 0) return SetColumn(control, i, text);
  return false;
}

void LinkFormToLanguage(QObject* form) { qm::LinkToLanguage(form, &SetControlText); }
