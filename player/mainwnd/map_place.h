#pragma once

// The map's place beside the grid: the map view (made by the map panel, a child of
// the main window) shown with the Map button as the settings remember, on the right
// of the grid's place, which the grid and the map then share; hidden for good once
// its page reported failure. GUI thread.

#include <QRect>

class CSettings;
class QWidget;

struct MapAndGrid {
  QRect grid;
  QRect map;
};

// The map takes 40 % of the place's width, at least 320 pixels while the grid
// keeps 320.
MapAndGrid MapBesideGrid(const QRect& gridPlace);

// The messages of the map view that the main window handles.
bool IsMapMessage(unsigned message);

class MapPlace {
 public:
  // settings outlives the place.
  explicit MapPlace(CSettings& settings) : m_settings(settings) {}

  // The map panel's view, shown or not as the settings remember.
  void SetView(QWidget* view);
  // The Map button: shown or hidden, the choice kept in the settings; a map whose
  // page failed says so instead. False when nothing changed.
  bool Toggle();
  // The view's page reported failure.
  void MarkFailed() { m_failed = true; }
  // The grid's part of gridPlace.
  QRect GridIn(const QRect& gridPlace) const;
  // The view at its part of gridPlace; visible when shown and the mode's controls are.
  void Place(const QRect& gridPlace, bool controlsShown);
  // The view follows the mode's controls (hidden with them, as the full view does).
  void ShowWithControls(bool controlsShown);

  QWidget* View() const { return m_view; }
  bool Shown() const { return m_view && m_shown && !m_failed; }
  bool Failed() const { return m_failed; }

 private:
  CSettings& m_settings;
  QWidget* m_view = nullptr;  // the map panel's view, once installed
  bool m_shown = false;       // the Map button's choice
  bool m_failed = false;      // the map page reported failure
};
