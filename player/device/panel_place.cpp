/*
 * Stretches panel over place, which must not have a layout yet.
 */
#include "device/panel_place.h"

#include <QVBoxLayout>

void FillPlace(QWidget* place, QWidget* panel) {
  auto* layout = new QVBoxLayout(place);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
}
