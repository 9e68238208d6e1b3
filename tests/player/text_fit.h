#pragma once

// Texts that do not fit their controls: every shown label, button and check box of a
// window (and its children) whose text needs more width than the control has, as
// Qt's font metrics measure it (the control's size hint), every drop-down list and
// date or time field narrower than its text, and every group box whose title is
// wider than the box. Each is named "objectName: text" for the failure.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

inline QStringList CutTexts(QWidget& window) {
  QStringList cut;
  const auto name = [](const QWidget* widget, const QString& text) { return widget->objectName() + ": " + text; };
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window)) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (!label->wordWrap() && !label->text().isEmpty() && label->sizeHint().width() > label->width())
        cut << name(label, label->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      // Buttons that paint themselves (the skin's) have no size hint: their text alone.
      const int needed = button->sizeHint().isValid()
                             ? button->sizeHint().width()
                             : button->fontMetrics().horizontalAdvance(button->text().section('\n', 0, 0).trimmed());
      if (!button->text().isEmpty() && needed > button->width()) cut << name(button, button->text());
    } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
      if (box->count() > 0 && box->sizeHint().width() > box->width()) cut << name(box, box->currentText());
    } else if (auto* field = qobject_cast<QAbstractSpinBox*>(widget)) {
      if (field->sizeHint().width() > field->width()) cut << name(field, field->text());
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      if (group->fontMetrics().horizontalAdvance(group->title()) > group->width()) cut << name(group, group->title());
    }
  }
  return cut;
}
