// The whole player on an X display playing two recordings at once: each file's
// pictures, as the screen shows them, are its own (compared with ffmpeg's decoding of
// it) and move on, and a screenshot of the window is kept for whoever looks at the
// build.

#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "decoded_frames.h"
#include "mainwnd/guard_timer.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "platform/clock.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "widgets/report_list.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr double kSameFrame = 12;

// What the screen shows where the widget is.
QImage OnScreen(QWidget* widget) {
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  return widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}

}  // namespace

class TwoFilesE2E : public QObject {
  Q_OBJECT

  QTemporaryDir folder;

  // A recording of flat pictures tinted by cb, cr, and its decoded pictures.
  QString Make(const QString& name, int cb, int cr, std::vector<MeanColour>* frames) {
    QString error;
    const QString path = MakeRecording(folder.path(), name, FlatPicturesRecipe(kWidth, kHeight, 10, cb, cr), &error);
    if (path.isEmpty()) qWarning("%s", qPrintable(error));
    *frames = DecodedFrames(folder.filePath(name + "-ch0.h264"), kWidth, kHeight, &error);
    if (frames->empty()) qWarning("%s", qPrintable(error));
    return path;
  }

 private slots:
  void TwoFilesPlayAtOnceOnTheScreen() {
    QVERIFY(folder.isValid());
    std::vector<MeanColour> greyFrames, tintedFrames;
    const QString grey = Make("grey.264", 128, 128, &greyFrames);
    const QString tinted = Make("tinted.264", 90, 190, &tintedFrames);
    QVERIFY(!grey.isEmpty() && !tinted.isEmpty() && !greyFrames.empty() && !tintedFrames.empty());

    // Play's guard against a second press moves only when the test moves it.
    lumo::SimulatedClock guards;
    ScopedGuardClock scopedGuards(guards);
    MainWindow window(TestSettings());
    QVERIFY(window.OnInitDialog());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenFiles({grey});
    QCOMPARE(window.Mode(), VIEW_FILES);
    QCOMPARE(window.Playback().Files().AddPaths({tinted}), std::vector<int>{1});
    guards.Advance(LocalPlayback::kPlayGuardMs);
    ReportList* list = window.Controls().FileList();
    list->clearSelection();
    list->topLevelItem(1)->setSelected(true);
    window.Grid()->Select(PANEL_KIND_WINDOW, 1);
    window.Playback().PlaySelected();
    QCOMPARE(window.Grid()->GetWindowValue(0), 0);
    QVERIFY(window.Grid()->GetWindowValue(1) >= 0);

    // On the screen each window shows its own file's pictures, and they move on.
    const struct {
      int window;
      const std::vector<MeanColour>& own;
      const std::vector<MeanColour>& other;
    } windows[] = {{0, greyFrames, tintedFrames}, {1, tintedFrames, greyFrames}};
    for (const auto& shown : windows) {
      CVideoWnd* surface = window.Grid()->GetWindow(shown.window)->surface;
      int first = -1;
      auto frameNow = [&] {
        double own = 0, other = 0;
        const QImage picture = OnScreen(surface);
        const int frame = NearestFrame(picture, shown.own, &own);
        NearestFrame(picture, shown.other, &other);
        return own <= kSameFrame && other > own ? frame : -1;
      };
      QVERIFY2(QTest::qWaitFor([&] { return (first = frameNow()) >= 0; }, kPlaybackWaitMs),
               qPrintable(QString("window %1 does not show its file").arg(shown.window)));
      QVERIFY2(QTest::qWaitFor([&] { const int now = frameNow(); return now >= 0 && now != first; }, kPlaybackWaitMs),
               qPrintable(QString("window %1 stands still").arg(shown.window)));
    }

    const QString shots = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots)) {
      const QString path = shots + "/local-two-files-playing.png";
      QVERIFY2(OnScreen(&window).save(path), qPrintable(path));
    }
    window.OnDestroy();
  }
};

LUMO_PLAYER_TEST_MAIN(TwoFilesE2E)
#include "two_files_e2e.moc"
