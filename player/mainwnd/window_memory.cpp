/*
 * Loads and stores the main window's remembered state and sets the output volume. Reading treats
 * each value by itself, so one bad entry does not cost the others, and passes a large enough
 * rectangle through FitPlaceToScreens with the screens present now. Writing stores a null place as
 * empty text, which ParseGeometry turns back into a null rectangle.
 */
#include "mainwnd/window_memory.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/services/settings.h"
#include "mainwnd/window_place.h"
#include "platform/wave.h"

namespace {

// "x,y,width,height" of a normal window; null when text is empty or not four numbers.
QRect ParseGeometry(const std::string& text) {
  // Empty parts are kept, so "1,,2,3" still counts four and fails at the number test below.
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
  // FitPlaceToScreens falls back to the front of this list, so the order matters.
  if (const QScreen* primary = QGuiApplication::primaryScreen()) areas.append(primary->availableGeometry());
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen != QGuiApplication::primaryScreen()) areas.append(screen->availableGeometry());
  return areas;
}

}  // namespace

void SetSoundVolume(int percent) {
  // 50 percent gives 50 * 65535 / 100 = 32767. Multiplying first keeps the precision, and the
  // largest product, 6553500, fits a DWORD.
  const DWORD level = static_cast<DWORD>(std::clamp(percent, 0, 100)) * 0xFFFF / 100;
  // The low word is the left channel and the high word the right one.
  waveOutSetVolume(nullptr, level | level << 16);
}

KeptWindow ReadKeptWindow(CSettings& settings) {
  KeptWindow kept;
  const int split = settings.Int(kSplitKey);
  kept.split = split == 8 || split == 9 || split == 16 ? split : 4;
  kept.sound = settings.Int(kSoundKey);
  kept.volume = std::clamp(settings.Int(kVolumeKey), 0, 100);
  const QRect saved = ParseGeometry(settings.Text(kGeometryKey));
  // Unreadable text gives a null rectangle of width 0, which fails here too and leaves the place
  // null.
  if (saved.width() >= kMinimumWindowWidth && saved.height() >= kMinimumWindowHeight)
    kept.place = FitPlaceToScreens(saved, AvailableScreenAreas());
  return kept;
}

bool WriteKeptWindow(CSettings& settings, const KeptWindow& kept) {
  const QRect& place = kept.place;
  const std::string geometryText =
      place.isNull()
          ? std::string()
          : QString("%1,%2,%3,%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height()).toStdString();
  // One call writes all four, so a single result covers them. A negative sound entry is stored as
  // 0.
  const bool written = settings.Write({{&kSplitKey, std::to_string(kept.split)},
                                       {&kSoundKey, std::to_string(std::max(kept.sound, 0))},
                                       {&kVolumeKey, std::to_string(kept.volume)},
                                       {&kGeometryKey, geometryText}});
  if (!written)
    std::fprintf(stderr, "lumo_player: the window's settings were not saved in %s: %s\n", settings.File().c_str(),
                 settings.Error().c_str());
  return written;
}
