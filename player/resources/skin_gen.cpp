// lumo_skin_gen: draws the player's skin pictures (the "bmp" folder) into the folder
// named on the command line. The pictures are vector drawings, so the skin is made
// at build time instead of being kept as binary files.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Pictures are saved without transparency, so what a drawing leaves uncovered shows this colour.
// It has to equal kWindowBackColor in widgets/colors.h, also (40, 40, 50), or rounded corners
// would stand out against the window.
const QColor kBack(40, 40, 50);         // the window background
const QColor kAccent(58, 140, 210);     // the highlight of pressed and active states
const QColor kAccentDark(30, 80, 140);
const QColor kIcon(225, 230, 238);

QString g_folder;
int g_failures = 0;

// Makes one picture: fills it with kBack, runs draw on it and writes it under g_folder. The folder
// must already exist, because saving does not create it.
void Save(const char* name, int width, int height, const std::function<void(QPainter&)>& draw) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kBack);
  {
    // The inner scope ends the painter before the image is saved, so that all drawing is finished
    // by then.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
  }
  const QString path = g_folder + "/" + name;
  // With no format given, Qt picks it from the name's suffix, so the same call writes .bmp and
  // .jpg; 95 is the quality for the lossy one.
  if (!image.save(path, nullptr, 95)) {
    std::fprintf(stderr, "lumo_skin_gen: cannot write %s\n", qPrintable(path));
    ++g_failures;
  }
}

// A rounded plate: raised and dark when normal, lit with the accent when pressed.
void Plate(QPainter& painter, const QRectF& area, bool pressed, qreal radius = 6) {
  QLinearGradient fill(area.topLeft(), area.bottomLeft());
  if (pressed) {
    fill.setColorAt(0, kAccent);
    fill.setColorAt(1, kAccentDark);
  } else {
    fill.setColorAt(0, QColor(74, 76, 90));
    fill.setColorAt(1, QColor(50, 51, 62));
  }
  painter.setPen(QPen(pressed ? QColor(120, 190, 245) : QColor(95, 98, 112), 1));
  painter.setBrush(fill);
  // Moving the outline in by half a pixel centres the 1-pixel pen on a pixel row, so the straight
  // edges stay sharp: a plate from x = 1 to 64 is outlined from 1.5 to 63.5.
  painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Fills its shape with the caller's brush. The left edge starts 20% in, so in a 20-wide area the
// triangle runs from 4 to 20 and its centre of mass lies at 9.3, close to the middle.
void PlayIcon(QPainter& p, const QRectF& r) {
  QPainterPath path;
  path.moveTo(r.left() + r.width() * 0.2, r.top());
  path.lineTo(r.right(), r.center().y());
  path.lineTo(r.left() + r.width() * 0.2, r.bottom());
  path.closeSubpath();
  p.drawPath(path);
}

void StopIcon(QPainter& p, const QRectF& r) { p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 2, 2); }

void PauseIcon(QPainter& p, const QRectF& r) {
  const qreal bar = r.width() * 0.3;
  p.drawRoundedRect(QRectF(r.left() + r.width() * 0.12, r.top(), bar, r.height()), 1.5, 1.5);
  p.drawRoundedRect(QRectF(r.right() - r.width() * 0.12 - bar, r.top(), bar, r.height()), 1.5, 1.5);
}

// Two triangles side by side, each half the width of the area; with forward false the tips point
// left, as the slow picture needs.
void DoubleTriangle(QPainter& p, const QRectF& r, bool forward) {
  for (int i = 0; i < 2; ++i) {
    const qreal left = r.left() + i * r.width() / 2, right = left + r.width() / 2;
    QPainterPath path;
    path.moveTo(forward ? left : right, r.top());
    path.lineTo(forward ? right : left, r.center().y());
    path.lineTo(forward ? left : right, r.bottom());
    path.closeSubpath();
    p.drawPath(path);
  }
}

void StepIcon(QPainter& p, const QRectF& r) {
  PlayIcon(p, QRectF(r.left(), r.top(), r.width() * 0.75, r.height()));
  p.drawRect(QRectF(r.right() - r.width() * 0.18, r.top(), r.width() * 0.18, r.height()));
}

// The step icon mirrored: a bar, then a triangle pointing back.
void StepBackIcon(QPainter& p, const QRectF& r) {
  p.save();
  // These calls act on a point from the last back to the first: move the centre to the origin,
  // flip x, move back. A point at x lands at 2 * centre - x, so the icon stays inside r.
  p.translate(r.center());
  p.scale(-1, 1);
  p.translate(-r.center());
  StepIcon(p, r);
  p.restore();
}

void CaptureIcon(QPainter& p, const QRectF& r) {
  QPainterPath body;
  body.addRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.22, r.width(), r.height() * 0.78), 3, 3);
  body.addRect(QRectF(r.left() + r.width() * 0.3, r.top(), r.width() * 0.4, r.height() * 0.3));
  QPainterPath lens;
  lens.addEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.6), r.height() * 0.26, r.height() * 0.26);
  // The lens is cut out so that the plate shows through as a ring around the smaller disc drawn
  // next: at a height of 18 the hole has a radius of about 4.7 and the disc 2.5.
  p.drawPath(body.subtracted(lens));
  p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.6), r.height() * 0.14, r.height() * 0.14);
}

void BackupIcon(QPainter& p, const QRectF& r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.55, r.width(), r.height() * 0.45), 2, 2);
  p.drawPath(path);
  QPainterPath arrow;
  const qreal cx = r.center().x();
  arrow.moveTo(cx - r.width() * 0.3, r.top() + r.height() * 0.25);
  arrow.lineTo(cx, r.top() + r.height() * 0.5);
  arrow.lineTo(cx + r.width() * 0.3, r.top() + r.height() * 0.25);
  arrow.closeSubpath();
  p.drawPath(arrow);
  // The shaft reaches down to 28% of the height while the head starts at 25%, so the overlap hides
  // the seam between them.
  p.drawRect(QRectF(cx - r.width() * 0.1, r.top(), r.width() * 0.2, r.height() * 0.28));
}

void ClearIcon(QPainter& p, const QRectF& r) {
  // PlayButton switches the pen off, and lines need one, so it is built from the brush's colour;
  // save and restore keep it from leaking into later drawing.
  QPen pen(p.brush().color(), r.width() * 0.18, Qt::SolidLine, Qt::RoundCap);
  p.save();
  p.setPen(pen);
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
  p.restore();
}

void CameraIcon(QPainter& p, const QRectF& r) {
  p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.2, r.width() * 0.68, r.height() * 0.6), 4, 4);
  QPainterPath nose;
  nose.moveTo(r.left() + r.width() * 0.72, r.center().y());
  nose.lineTo(r.right(), r.top() + r.height() * 0.2);
  nose.lineTo(r.right(), r.bottom() - r.height() * 0.2);
  nose.closeSubpath();
  p.drawPath(nose);
}

void RemoteIcon(QPainter& p, const QRectF& r) {
  CameraIcon(p, QRectF(r.left(), r.top(), r.width() * 0.8, r.height() * 0.8));
  const QPointF centre(r.right() - r.width() * 0.2, r.bottom() - r.height() * 0.22);
  const qreal radius = r.width() * 0.24;
  p.save();
  // An outline in the background colour sets the clock apart from the camera it covers.
  p.setPen(QPen(kBack, 2));
  p.setBrush(kIcon);
  p.drawEllipse(centre, radius, radius);  // a clock face over the camera's corner
  p.setPen(QPen(kBack, 1.6, Qt::SolidLine, Qt::RoundCap));
  // The hands point straight up and right, showing three o'clock; y grows downwards, hence the
  // minus sign.
  p.drawLine(centre, centre + QPointF(0, -radius * 0.6));
  p.drawLine(centre, centre + QPointF(radius * 0.5, 0));
  p.restore();
}

void FolderIcon(QPainter& p, const QRectF& r) {
  QPainterPath path;
  path.moveTo(r.left(), r.top() + r.height() * 0.15);
  path.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.15);
  path.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.3);
  path.lineTo(r.right(), r.top() + r.height() * 0.3);
  path.lineTo(r.right(), r.bottom() - r.height() * 0.1);
  path.lineTo(r.left(), r.bottom() - r.height() * 0.1);
  path.closeSubpath();
  p.drawPath(path);
}

void SlidersIcon(QPainter& p, const QRectF& r) {  // device configuration
  for (int i = 0; i < 3; ++i) {
    const qreal y = r.top() + r.height() * (0.2 + 0.3 * i);
    p.drawRoundedRect(QRectF(r.left(), y - 1.5, r.width(), 3), 1.5, 1.5);
    const qreal x = r.left() + r.width() * (i == 1 ? 0.7 : i == 0 ? 0.3 : 0.5);
    p.drawEllipse(QPointF(x, y), r.height() * 0.12, r.height() * 0.12);
  }
}

void PinIcon(QPainter& p, const QRectF& r) {  // the map view
  QPainterPath pin;
  const qreal radius = r.height() * 0.34, cx = r.center().x(), cy = r.top() + radius;
  pin.moveTo(cx, r.bottom());
  // Qt counts arc angles anticlockwise from three o'clock. arcTo first draws a line from the tip
  // to 225 degrees, the lower left; the sweep of -270 then goes clockwise over the top and ends at
  // -45, the lower right, and closing the path leads back to the tip.
  pin.arcTo(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius), 225, -270);
  pin.closeSubpath();
  pin.addEllipse(QPointF(cx, cy), radius * 0.4, radius * 0.4);
  // With odd-even filling the small circle, lying inside the pin, becomes a hole.
  pin.setFillRule(Qt::OddEvenFill);
  p.drawPath(pin);
}

void GearIcon(QPainter& p, const QRectF& r) {
  QPainterPath gear;
  const QPointF c = r.center();
  const qreal outer = r.width() / 2, inner = outer * 0.72;
  // Sixteen points, 22.5 degrees apart, alternate between the outer and inner radius, which gives
  // eight teeth. With an area 28 wide the radii are 14 and 10.1.
  for (int i = 0; i < 16; ++i) {
    const qreal angle = i * 3.14159265358979 / 8;
    const qreal radius = (i % 2 == 0) ? outer : inner;
    const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
    if (i == 0)
      gear.moveTo(point);
    else
      gear.lineTo(point);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, outer * 0.32, outer * 0.32);
  p.drawPath(gear.subtracted(hole));
}

void SpeakerIcon(QPainter& p, const QRectF& r) {
  QPainterPath path;
  path.moveTo(r.left(), r.top() + r.height() * 0.32);
  path.lineTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.32);
  path.lineTo(r.left() + r.width() * 0.5, r.top());
  path.lineTo(r.left() + r.width() * 0.5, r.bottom());
  path.lineTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.68);
  path.lineTo(r.left(), r.top() + r.height() * 0.68);
  path.closeSubpath();
  p.drawPath(path);
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kIcon, 1.4));
  for (int i = 1; i <= 2; ++i) {
    const qreal radius = r.height() * 0.22 * i;
    // drawArc takes sixteenths of a degree: the arc starts 50 degrees below the horizontal and
    // sweeps 100, so it lies evenly about the speaker's axis. At a height of 14 the radii are
    // about 3.1 and 6.2.
    p.drawArc(QRectF(r.left() + r.width() * 0.55 - radius, r.center().y() - radius, 2 * radius, 2 * radius),
              -50 * 16, 100 * 16);
  }
  p.restore();
}

// The product mark: a lens ring with a play triangle.
void LogoMark(QPainter& p, const QRectF& r) {
  QRadialGradient glow(r.center(), r.width() / 2);
  glow.setColorAt(0, QColor(90, 170, 235));
  glow.setColorAt(1, kAccentDark);
  p.setPen(QPen(QColor(200, 225, 245), r.width() * 0.07));
  p.setBrush(glow);
  p.drawEllipse(r.adjusted(r.width() * 0.06, r.width() * 0.06, -r.width() * 0.06, -r.width() * 0.06));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // PlayIcon adds its own 20% on the left, so the visible triangle spans about 44% to 74% of the
  // width, a little right of the centre.
  PlayIcon(p, r.adjusted(r.width() * 0.36, r.height() * 0.3, -r.width() * 0.26, -r.height() * 0.3));
}

// A playback button: a plate with its icon centred.
void PlayButton(const char* name, bool pressed, void (*icon)(QPainter&, const QRectF&)) {
  Save(name, 65, 43, [&](QPainter& p) {
    Plate(p, QRectF(1, 1, 63, 41), pressed);
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    icon(p, QRectF(22.5, 12.5, 20, 18));
  });
}

// A mode button: a plate with its icon in the upper part; the caption is drawn below.
void ModeButton(const char* name, bool pressed, void (*icon)(QPainter&, const QRectF&)) {
  Save(name, 168, 70, [&](QPainter& p) {
    Plate(p, QRectF(3, 3, 162, 64), pressed, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    icon(p, QRectF(70, 10, 28, 26));
  });
}

// A caption button on the grey title strip.
void CaptionButton(const char* name, int state, const std::function<void(QPainter&)>& glyph) {
  Save(name, 25, 25, [&](QPainter& p) {
    QLinearGradient strip(0, 0, 0, 25);
    strip.setColorAt(0, QColor(135, 135, 139));
    strip.setColorAt(1, QColor(167, 169, 171));
    p.fillRect(QRect(0, 0, 25, 25), strip);
    // State 3 gets a red plate under a white glyph; state 4 gets a light grey glyph that nearly
    // merges with the strip; other values get a dark one.
    if (state == 3) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(200, 60, 60));
      p.drawRoundedRect(QRectF(2, 2, 21, 21), 3, 3);
    }
    p.setPen(QPen(state == 4 ? QColor(170, 170, 174) : state == 3 ? Qt::white : QColor(45, 45, 52), 2,
                  Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    glyph(p);
  });
}

void SplitButton(const char* name, const std::function<void(QPainter&)>& cells) {
  Save(name, 38, 38, [&](QPainter& p) {
    Plate(p, QRectF(1, 1, 36, 36), false, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    cells(p);
  });
}

// An n by n grid that fills 24 by 24 from (7, 7), centred in the 38-pixel picture. The cells
// shrink as n grows: 11 for 2, about 6.7 for 3 and 4.5 for 4.
void Grid(QPainter& p, int n) {
  const qreal area = 24, gap = 2, cell = (area - gap * (n - 1)) / n;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) p.drawRect(QRectF(7 + c * (cell + gap), 7 + r * (cell + gap), cell, cell));
}

void FlatButton(const char* name, const QColor& top, const QColor& bottom, const QColor& border) {
  Save(name, 100, 20, [&](QPainter& p) {
    QLinearGradient fill(0, 0, 0, 20);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, 99, 19), 4, 4);
  });
}

void DrawAll() {
  CaptionButton("Close1.bmp", 1, [](QPainter& p) { p.drawLine(8, 8, 17, 17), p.drawLine(17, 8, 8, 17); });
  CaptionButton("Close3.bmp", 3, [](QPainter& p) { p.drawLine(8, 8, 17, 17), p.drawLine(17, 8, 8, 17); });
  CaptionButton("Close4.bmp", 4, [](QPainter& p) { p.drawLine(8, 8, 17, 17), p.drawLine(17, 8, 8, 17); });
  // The first entry names std::pair so that the list's element type can be deduced; the others
  // convert to it.
  for (auto [name, state] : {std::pair{"Min1.bmp", 1}, {"Min3.bmp", 3}, {"Min4.bmp", 4}})
    CaptionButton(name, state, [](QPainter& p) { p.drawLine(7, 17, 18, 17); });
  for (auto [name, state] : {std::pair{"Restore1.bmp", 1}, {"Restore3.bmp", 3}, {"Restore4.bmp", 4}})
    CaptionButton(name, state, [](QPainter& p) {
      p.drawRect(QRectF(7, 10, 8, 8));
      p.drawPolyline(QPolygonF({QPointF(10, 7), QPointF(18, 7), QPointF(18, 15)}));
    });

  // In these names 2 is the normal picture and 1 the pressed one; the playback names below do the
  // same.
  ModeButton("video_2.bmp", false, CameraIcon);
  ModeButton("video_1.bmp", true, CameraIcon);
  ModeButton("videom_2.bmp", false, RemoteIcon);
  ModeButton("videom_1.bmp", true, RemoteIcon);
  ModeButton("file_2.bmp", false, FolderIcon);
  ModeButton("file_1.bmp", true, FolderIcon);
  ModeButton("map_2.bmp", false, SlidersIcon);
  ModeButton("map_1.bmp", true, SlidersIcon);
  ModeButton("set_2.bmp", false, GearIcon);
  ModeButton("set_1.bmp", true, GearIcon);
  ModeButton("mapview_2.bmp", false, PinIcon);
  ModeButton("mapview_1.bmp", true, PinIcon);

  SplitButton("four.bmp", [](QPainter& p) { Grid(p, 2); });
  SplitButton("nine.bmp", [](QPainter& p) { Grid(p, 3); });
  SplitButton("sixteen.bmp", [](QPainter& p) { Grid(p, 4); });
  SplitButton("eight.bmp", [](QPainter& p) {
    // Eight cells: one large, four down the right side with the corner included, and three along
    // the bottom. Each step is 6.5 (5 plus a gap of 1.5), so the large one is 3 * 5 + 2 * 1.5 = 18
    // wide and the outer cells start at 7 + 19.5 = 26.5.
    const qreal s = 5.0;  // one small cell; the large one spans three
    p.drawRect(QRectF(7, 7, 3 * s + 2 * 1.5, 3 * s + 2 * 1.5));
    for (int i = 0; i < 4; ++i) p.drawRect(QRectF(7 + 3 * (s + 1.5), 7 + i * (s + 1.5), s, s));
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(7 + i * (s + 1.5), 7 + 3 * (s + 1.5), s, s));
  });

  struct PlayPicture {
    const char* normal;
    const char* pressed;
    void (*icon)(QPainter&, const QRectF&);
  };
  const PlayPicture playPictures[] = {
      {"play-2.bmp", "play-1.bmp", PlayIcon},
      {"stop-2.bmp", "stop-1.bmp", StopIcon},
      {"pause-2.bmp", "pause-1.bmp", PauseIcon},
      {"slow-2.bmp", "slow-1.bmp", [](QPainter& p, const QRectF& r) { DoubleTriangle(p, r, false); }},
      {"quick-2.bmp", "quick-1.bmp", [](QPainter& p, const QRectF& r) { DoubleTriangle(p, r, true); }},
      {"capture-2.bmp", "capture-1.bmp", CaptureIcon},
      {"backup-2.bmp", "backup-1.bmp", BackupIcon},
      {"step-2.bmp", "step-1.bmp", StepIcon},
      {"stepback-2.bmp", "stepback-1.bmp", StepBackIcon},
      {"clear-2.bmp", "clear-1.bmp", ClearIcon},
  };
  for (const PlayPicture& picture : playPictures) {
    PlayButton(picture.normal, false, picture.icon);
    PlayButton(picture.pressed, true, picture.icon);
  }

  Save("Logo.bmp", 25, 25, [](QPainter& p) {
    QLinearGradient strip(0, 0, 0, 25);
    strip.setColorAt(0, QColor(135, 135, 139));
    strip.setColorAt(1, QColor(167, 169, 171));
    // The same gradient as CaptionButton's; change both together or the logo stops matching the
    // buttons.
    p.fillRect(QRect(0, 0, 25, 25), strip);
    LogoMark(p, QRectF(2, 2, 21, 21));
  });
  Save("bmpLogo.bmp", 280, 72, [](QPainter& p) {
    QLinearGradient fill(0, 0, 280, 0);
    fill.setColorAt(0, QColor(30, 62, 100));
    fill.setColorAt(1, kBack);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(4, 4, 272, 64), 8, 8);
    LogoMark(p, QRectF(10, 18, 36, 36));
  });
  Save("bmpAudio.bmp", 24, 16, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    SpeakerIcon(p, QRectF(2, 1, 20, 14));
  });
  Save("procbk.bmp", 55, 18, [](QPainter& p) {
    p.setPen(QPen(QColor(70, 72, 86), 1));
    p.setBrush(QColor(28, 28, 36));
    p.drawRoundedRect(QRectF(0.5, 0.5, 54, 17), 4, 4);
  });

  FlatButton("bk1.bmp", QColor(78, 80, 95), QColor(55, 56, 68), QColor(100, 103, 118));
  FlatButton("bk2.bmp", kAccent, kAccentDark, QColor(120, 190, 245));
  FlatButton("bk3.bmp", QColor(60, 170, 110), QColor(30, 115, 70), QColor(110, 210, 150));

  Save("background.bmp", 280, 1200, [](QPainter& p) {
    QLinearGradient fill(0, 0, 0, 1200);
    fill.setColorAt(0, QColor(34, 35, 44));
    fill.setColorAt(1, QColor(24, 24, 31));
    p.fillRect(QRect(0, 0, 280, 1200), fill);
    p.setPen(QPen(QColor(255, 255, 255, 10), 1));
    for (int y = 20; y < 1200; y += 20) p.drawLine(0, y, 280, y);
  });

  Save("play_pos.jpg", 8, 12, [](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    // The groove fills rows 4 to 7 of 12: the next two calls darken row 4 and lighten row 7, which
    // makes it look sunken.
    p.fillRect(QRect(0, 4, 8, 4), QColor(20, 20, 26));
    p.fillRect(QRect(0, 4, 8, 1), QColor(12, 12, 16));
    p.fillRect(QRect(0, 7, 8, 1), QColor(80, 82, 96));
  });
  Save("play_pos_thumb.jpg", 14, 21, [](QPainter& p) {
    QLinearGradient knob(0, 3, 0, 21);
    knob.setColorAt(0, QColor(140, 200, 250));
    knob.setColorAt(1, kAccentDark);
    p.setPen(QPen(QColor(200, 228, 250), 1));
    p.setBrush(knob);
    p.drawRoundedRect(QRectF(1.5, 4.5, 11, 15), 3, 3);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumo_skin_gen FOLDER\n");
    return 2;
  }
  // Qt reads this when the application object is made, so it must be set before; the offscreen
  // platform lets the tool run on a build machine without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  g_folder = QString::fromLocal8Bit(argv[1]);
  DrawAll();
  // 0 when all was written, 1 when a picture failed, 2 above for wrong arguments, so a build can
  // stop on it.
  return g_failures ? 1 : 0;
}
