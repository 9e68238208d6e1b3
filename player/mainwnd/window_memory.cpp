// What the main window keeps from one start to the next: the grid's layout, the
// window whose sound plays, the sound's volume and the window's place and size
// (settings.h, section WindowSet). Values read back are checked: a layout other than
// 4, 8, 9 or 16, a sound window beyond the layout or a place smaller than the window
// may be are replaced by the defaults; a place larger than the screen or off it is
// fitted to the screens there are now (window_place.h).

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSlider>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "mainwnd/local_playback.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/mode_parts.h"
#include "mainwnd/window_place.h"
#include "platform/wave.h"

namespace {

constexpr int kMinimumWidth = 800, kMinimumHeight = 600;

// "x,y,width,height" of a normal window; null when text is empty or not four numbers.
QRect ParseGeometry(const std::string& text) {
  const QStringList parts = QString::fromStdString(text).split(',');
  if (parts.size() != 4) return QRect();
  int values[4];
  for (int i = 0; i < 4; ++i) {
    bool number = false;
    values[i] = parts[i].trimmed().toInt(&number);
    if (!number) return QRect();
  }
  return QRect(values[0], values[1], values[2], values[3]);
}

// The screens' available areas, the primary first.
QList<QRect> AvailableScreenAreas() {
  QList<QRect> areas;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) areas.append(primary->availableGeometry());
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen != QGuiApplication::primaryScreen()) areas.append(screen->availableGeometry());
  return areas;
}

}  // namespace

void CLumo_PlayerDlg::SetVolume(int percent) {
  const DWORD level = static_cast<DWORD>(std::clamp(percent, 0, 100)) * 0xFFFF / 100;
  waveOutSetVolume(nullptr, level | level << 16);
}

void CLumo_PlayerDlg::RestoreWindowSettings() {
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  const int split = m_settings.Int(kSplitKey);
  SetSplitCount(split == 8 || split == 9 || split == 16 ? split : 4);
  const int sound = m_settings.Int(kSoundKey);
  QComboBox* selector = m_controls.AudioSelector();
  if (sound >= 0 && sound < selector->count()) {
    selector->setCurrentIndex(sound);
    if (m_parts) m_parts->Playback().Sound().Choose(sound);
  }
  m_controls.Volume()->setValue(std::clamp(m_settings.Int(kVolumeKey), 0, 100));
  SetVolume(m_controls.Volume()->value());

  const QRect saved = ParseGeometry(m_settings.Text(kGeometryKey));
  if (saved.width() < kMinimumWidth || saved.height() < kMinimumHeight) {
    MaximizeWindow();
    return;
  }
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  setGeometry(FitPlaceToScreens(saved, AvailableScreenAreas()));
}

void CLumo_PlayerDlg::SaveWindowSettings() {
  const QRect place = geometry();
  const std::string geometryText =
      isMaximized() || isMinimized()
          ? std::string()
          : QString("%1,%2,%3,%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height()).toStdString();
  const bool written = m_settings.Write({{&kSplitKey, std::to_string(m_splitCount)},
                                         {&kSoundKey, std::to_string(std::max(m_controls.AudioSelector()->currentIndex(), 0))},
                                         {&kVolumeKey, std::to_string(m_controls.Volume()->value())},
                                         {&kGeometryKey, geometryText}});
  // Nobody is left to tell at shut-down but the terminal.
  if (!written)
    std::fprintf(stderr, "lumo_player: the window's settings were not saved in %s: %s\n", m_settings.File().c_str(),
                 m_settings.Error().c_str());
}
