#pragma once

// Where the map goes when it is shown: on the right of the grid's place, which the
// grid and the map then share.

#include <QRect>

struct MapAndGrid {
  QRect grid;
  QRect map;
};

// The map takes 40 % of the place's width, at least 320 pixels while the grid
// keeps 320.
MapAndGrid MapBesideGrid(const QRect& gridPlace);

// The messages of the map view that the main window handles.
bool IsMapMessage(unsigned message);
