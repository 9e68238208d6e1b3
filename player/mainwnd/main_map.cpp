// The main window's side of the map view: its place beside the grid, the Map
// button, and the view's messages.

#include "app/services/app_texts.h"
#include "app/services/message_box.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/map_place.h"
#include "mainwnd/map_view_messages.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "widgets/image_button.h"

namespace {

constexpr int kMapMinWidth = 320;

}  // namespace

MapAndGrid MapBesideGrid(const QRect& place) {
  int mapWidth = std::max(place.width() * 2 / 5, kMapMinWidth);
  mapWidth = std::max(std::min(mapWidth, place.width() - kMapMinWidth), 0);
  return {QRect(place.x(), place.y(), place.width() - mapWidth, place.height()),
          QRect(place.x() + place.width() - mapWidth, place.y(), mapWidth, place.height())};
}

bool IsMapMessage(unsigned message) {
  return message == WM_MAP_LOAD_FAILED || message == WM_MAP_MARKER_CLICK || message == WM_MAP_LOADED;
}

void CLumo_PlayerDlg::SetMapView(QWidget* view) {
  m_mapView = view;
  m_mapShown = m_settings.Int(kMapShownKey) != 0;
  PlaceMap();
}

void CLumo_PlayerDlg::ToggleMap() {
  if (!m_mapView) return;
  if (m_mapFailed) {
    ShowAppMessage(AppText(Text::MapFailed));
    return;
  }
  m_mapShown = !m_mapShown;
  m_settings.Write({{&kMapShownKey, m_mapShown ? "1" : "0"}});  // a failed write only forgets the choice
  PlaceMap();
}

void CLumo_PlayerDlg::PlaceMap() {
  if (m_destroyed || !m_mapView || !m_grid) return;
  const QRect place = GridPlace(m_viewMode, m_clientSize.width(), m_clientSize.height());
  // A grid window filling the whole window (the full view) keeps its place.
  if (m_grid->Root()->geometry() != rect()) m_grid->Root()->setGeometry(GridRect());
  m_mapView->setGeometry(MapShown() ? MapBesideGrid(place).map : QRect());
  m_mapView->setVisible(MapShown() && !Button(IDC_MODE_LIVE)->isHidden());
}

LRESULT CLumo_PlayerDlg::OnMapMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_MAP_LOAD_FAILED:
      m_mapFailed = true;
      PlaceMap();  // hidden, with an empty place
      update();
      break;
    case WM_MAP_LOADED:
      emit mapPageLoaded();
      break;
    case WM_MAP_MARKER_CLICK:
      if (wParam) emit mapMarkerClicked(QString::fromUtf8(reinterpret_cast<const char*>(wParam)));
      break;
  }
  return 0;
}
