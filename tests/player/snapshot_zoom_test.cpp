// Snapshots as evidence and the digital zoom: capture all of four playing windows
// writes four files of one moment at the source's size in one message and playback
// goes on; names carry the recording's own channel; a window zoomed 2x about its centre shows the middle quarter of the
// picture, its snapshot adds what it shows, and the wheel, the right button's menu
// and the `0` key zoom and reset it; pictures keep their shape when the setting says so.

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

#include "app/services/settings.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "files_window_fixture.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;  // 4:3, as the recorders' D1 pictures are
constexpr int kFrameMs = 40;                // the recording's 25 pictures a second
// Long enough that the windows still play after the captures on a slow machine.
constexpr int kSeconds = 30;

// The part of a surface's picture the engine draws into: all but 2 pixels a side.
QImage PictureArea(QWidget* surface) {
  const QImage shown = Picture(surface);
  return shown.copy(2, 2, shown.width() - 4, shown.height() - 4);
}

void Wheel(QWidget* surface, int notches) {
  const QPointF centre(surface->width() / 2.0, surface->height() / 2.0);
  QWheelEvent wheel(centre, surface->mapToGlobal(centre), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(surface, &wheel);
}

}  // namespace

class SnapshotZoomTest : public FilesWindowFixture {
  Q_OBJECT

  CVideoWnd* Surface(int w) { return window->Grid()->GetWindow(w)->surface; }

  void PlayFourWindows() {
    window->Playback().Files().AddPaths({recording});
    window->Controls().FileList()->topLevelItem(0)->setSelected(true);
    window->Playback().PlaySelected();
    for (int w = 0; w < 4; ++w) {
      QVERIFY(window->Grid()->GetWindowValue(w) >= 0);
      QVERIFY2(WaitForPicture(Surface(w)), "no picture");
    }
  }

 private slots:
  void initTestCase() { MakeFixtureRecording("four.264", {4, kSeconds, kWidth, kHeight, false}); }
  void init() { OpenWindow(); }
  void cleanup() { CloseWindow(); }

  void CaptureAllOfFourPlayingWindowsIsOneMoment() {
    PlayFourWindows();
    QVERIFY(WaitForPictureChange(Surface(0)));  // playing, not paused
    window->Capture().CaptureAll();
    const QStringList lines = NoticeText(window).split('\n');
    QCOMPARE(lines.size(), 5);
    QVector<QDateTime> times;
    for (int w = 0; w < 4; ++w) {
      const QRegularExpression name(
          QString("^(\\d{8}-\\d{6}\\.\\d{3})-ch%1\\.jpg$").arg(w + 1, 2, 10, QChar('0')));
      const QRegularExpressionMatch match = name.match(lines[w + 1]);
      QVERIFY2(match.hasMatch(), qPrintable(lines[w + 1]));
      times << QDateTime::fromString(match.captured(1), "yyyyMMdd-HHmmss.zzz");
      QVERIFY(times.back().isValid());
      // The recording began 2024-05-06 09:30:15 and lasts kSeconds.
      const QDateTime begin(QDate(2024, 5, 6), QTime(9, 30, 15));
      QVERIFY(times.back() >= begin);
      QVERIFY(times.back() < begin.addSecs(kSeconds + 1));
      const QImage file(pictures + "/" + lines[w + 1]);
      QCOMPARE(file.size(), QSize(kWidth, kHeight));  // the source's size, not squeezed to 16:9
    }
    const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
    QVERIFY2(earliest->msecsTo(*latest) <= kFrameMs,
             qPrintable(QString("%1 ms apart").arg(earliest->msecsTo(*latest))));
    // The engine's hold is over: the windows play on.
    QVERIFY(WaitForPictureChange(Surface(0)));

    // The same moment again: new names, the first files kept.
    window->Playback().Pause();
    QVERIFY(WaitForStillPicture(Surface(0)));
    window->Capture().CaptureAll();
    window->Capture().CaptureAll();
    const QString again = NoticeText(window).split('\n')[1];
    QVERIFY2(again.endsWith("-ch01-2.jpg"), qPrintable(again));
    QCOMPARE(QDir(pictures).entryList({"*.jpg"}).size(), 12);
  }

  void NamesCarryTheRecordingsChannel() {
    PlayFourWindows();
    window->SetSplitCount(9);
    // The file's channel 1 once more, in window 4: engine channel 4, the recording's 2nd.
    const int index = window->Engine()->OpenFileChannel(window->Grid()->GetSurfaceHandle(4),
                                                        recording.toLocal8Bit().constData(), 1, 0, 0);
    QCOMPARE(index, 4);
    window->Grid()->SetWindowValue(4, index);
    QVERIFY2(WaitForPicture(Surface(4)), "no picture");
    window->Grid()->Select(PANEL_KIND_WINDOW, 4);
    window->Capture().CaptureSelected();
    QVERIFY2(NoticeText(window).endsWith("-ch02.jpg"), qPrintable(NoticeText(window)));
  }

  void ZoomTwiceAboutTheCentreShowsTheMiddleQuarter() {
    PlayFourWindows();
    window->Playback().Pause();
    CVideoWnd* surface = Surface(1);  // colour bars: a still picture with edges
    QVERIFY(WaitForStillPicture(surface));
    const QImage unzoomed = PictureArea(surface);
    const QString full = pictures + "/full.jpg";
    QCOMPARE(window->Engine()->Snapshot(window->Grid()->GetWindowValue(1), full.toLocal8Bit().constData()), 0);
    const QImage picture(full);
    QCOMPARE(picture.size(), QSize(kWidth, kHeight));
    const QImage middle = picture.copy(kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2);

    surface->ZoomAt(2.0, QPointF(surface->width() / 2.0, surface->height() / 2.0));
    QCOMPARE(surface->Zoom(), 2.0);
    QVERIFY(WaitForPictureChange(surface));  // drawn again while paused
    QVERIFY(WaitForStillPicture(surface));
    const QImage zoomed = PictureArea(surface);
    QVERIFY2(Distance(zoomed, middle) < 12, qPrintable(QString::number(Distance(zoomed, middle))));
    QVERIFY(Distance(zoomed, picture) > Distance(zoomed, middle) + 10);

    // Its snapshot: the full picture, and beside it what the window shows.
    window->Grid()->Select(PANEL_KIND_WINDOW, 1);
    window->Capture().CaptureSelected();
    const QStringList paths = NoticeText(window).mid(QString("Picture saved: ").size()).split('\n');
    QCOMPARE(paths.size(), 2);
    QVERIFY2(paths[1].endsWith("-ch02-zoom.jpg"), qPrintable(paths[1]));
    QCOMPARE(QImage(paths[0]).size(), QSize(kWidth, kHeight));
    const QImage shownFile(paths[1]);
    QCOMPARE(shownFile.size(), surface->size());
    QVERIFY(Distance(shownFile, Picture(surface)) < 6);

    // Dragging with the mouse moves the picture with the cursor.
    const QPoint from = surface->rect().center();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent drag(QEvent::MouseMove, QPointF(from + QPoint(40, 0)), surface->mapToGlobal(QPointF(from + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &drag);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
    QVERIFY2(surface->View().left < 0.25 - 0.01, qPrintable(QString::number(surface->View().left)));
    QCOMPARE(surface->Zoom(), 2.0);

    // Panning stops at the picture's edge: dragged far right, the left half shows.
    surface->PanBy(QPointF(surface->width() * 4.0, 0));
    QVERIFY(WaitForPictureChange(surface));
    QVERIFY(WaitForStillPicture(surface));
    const QImage leftHalf = picture.copy(0, kHeight / 4, kWidth / 2, kHeight / 2);
    QVERIFY2(Distance(PictureArea(surface), leftHalf) < 12,
             qPrintable(QString::number(Distance(PictureArea(surface), leftHalf))));

    // The `0` key resets the selected window (the window active again after the message).
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_0);
    QCOMPARE(surface->Zoom(), 1.0);
    QVERIFY(WaitForPictureChange(surface));
    QVERIFY(WaitForStillPicture(surface));
    QVERIFY(Distance(PictureArea(surface), unzoomed) < 6);

    // The wheel zooms by steps up to 8x; the right button's menu resets.
    Wheel(surface, 1);
    QCOMPARE(surface->Zoom(), 1.25);
    Wheel(surface, 20);
    QCOMPARE(surface->Zoom(), CVideoWnd::kMaxZoom);
    MenuPicker picker;
    picker.Pick(CVideoWnd::ID_RESET_ZOOM);
    QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, surface->rect().center());
    QVERIFY(QTest::qWaitFor([&] { return surface->Zoom() == 1.0; }, kPlaybackWaitMs));
    QCOMPARE(picker.texts, QStringList{"Reset zoom"});
  }

  void PicturesKeepTheirShapeWhenTheSettingSaysSo() {
    PlayFourWindows();
    window->Playback().Pause();
    CVideoWnd* surface = Surface(1);
    QVERIFY(WaitForStillPicture(surface));
    // A place beside or above the picture when it keeps its 4:3 shape in this window.
    const bool wide = surface->width() * kHeight > surface->height() * kWidth;
    const QPoint bar = wide ? QPoint(4, surface->height() / 2) : QPoint(surface->width() / 2, 4);
    QVERIFY(Picture(surface).pixel(bar) != qRgb(0, 0, 0));
    window->Grid()->SetKeepPictureShape(true);
    QVERIFY(QTest::qWaitFor([&] { return Picture(surface).pixel(bar) == qRgb(0, 0, 0); }, kPlaybackWaitMs));
    const QImage centre = Picture(surface);
    QVERIFY(centre.pixel(surface->width() / 2, surface->height() / 2) != qRgb(0, 0, 0));
    window->Grid()->SetKeepPictureShape(false);
    QVERIFY(QTest::qWaitFor([&] { return Picture(surface).pixel(bar) != qRgb(0, 0, 0); }, kPlaybackWaitMs));
  }
};

LUMO_PLAYER_TEST_MAIN(SnapshotZoomTest)
#include "snapshot_zoom_test.moc"
