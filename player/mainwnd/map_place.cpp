#include "mainwnd/map_place.h"

#include <QWidget>
#include <algorithm>

#include "app/services/app_texts.h"
#include "app/services/message_box.h"
#include "app/services/settings.h"
#include "mainwnd/map_view_messages.h"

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

void MapPlace::SetView(QWidget* view) {
  m_view = view;
  m_shown = m_settings.Int(kMapShownKey) != 0;
}

bool MapPlace::Toggle() {
  if (!m_view) return false;
  if (m_failed) {
    ShowAppMessage(AppText(Text::MapFailed));
    return false;
  }
  m_shown = !m_shown;
  m_settings.Write({{&kMapShownKey, m_shown ? "1" : "0"}});  // a failed write only forgets the choice
  return true;
}

QRect MapPlace::GridIn(const QRect& gridPlace) const { return Shown() ? MapBesideGrid(gridPlace).grid : gridPlace; }

void MapPlace::Place(const QRect& gridPlace, bool controlsShown) {
  if (!m_view) return;
  m_view->setGeometry(Shown() ? MapBesideGrid(gridPlace).map : QRect());
  ShowWithControls(controlsShown);
}

void MapPlace::ShowWithControls(bool controlsShown) {
  if (m_view) m_view->setVisible(controlsShown && Shown());
}
