// The whole player on an X display: the sample recordings a new user gets are made
// by the run command's own script, opened as the command line opens them, and the
// first plays for a few seconds: the position label and the pictures on the screen
// advance, and its sound reaches the sound output (the capture sink). Both samples
// carry positions, so the map has a route to show.

#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include "extra/recording_route.h"
#include "widgets/report_list.h"
#include "widgets/image_button.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "screen_grab.h"

class PlaySampleE2E : public QObject {
  Q_OBJECT

 private slots:
  void SampleRecordingPlaysWithPicturesAndSound() {
    QVERIFY(lumo::WaveCaptureEnabled());
    const QString script = qEnvironmentVariable("LUMO_MAKE_SAMPLES");
    const QString samples = qEnvironmentVariable("LUMO_SAMPLE_DIR");
    QVERIFY2(!script.isEmpty() && !samples.isEmpty(), "LUMO_MAKE_SAMPLES and LUMO_SAMPLE_DIR must be set");
    QString error;
    QByteArray printed;
    QVERIFY2(RunProgram(script, {QString::fromStdString(ProgramFolder()), samples}, &error, &printed),
             qPrintable(error));
    const QStringList files = QString::fromLocal8Bit(printed).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(files.size(), 2);
    for (const QString& file : files) {
      std::string error;
      const std::vector<RoutePoint> route = ReadRecordingRoute(file.toStdString(), &error);
      QVERIFY2(route.size() >= 10, qPrintable(file + ": " + QString::fromStdString(error)));
    }

    MainWindow window(TestSettings());
    QVERIFY(window.OnInitDialog());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenFiles(files);
    QCOMPARE(window.Mode(), VIEW_FILES);
    QCOMPARE(window.Controls().FileList()->topLevelItemCount(), 2);
    QCOMPARE(window.Controls().FileList()->ItemText(0, 1), QString("sample-d1-4ch.264"));
    QCOMPARE(window.Controls().FileList()->ItemText(1, 1), QString("sample-1080p.264"));
    QCOMPARE(window.Grid()->GetWindowCount(), 4);
    for (int w = 0; w < 4; ++w) QCOMPARE(window.Grid()->GetWindowValue(w), w);

    // Timer 1 moves the position label once its guard has passed.
    ImageButton* position = window.Buttons().positionLabel;
    QVERIFY2(QTest::qWaitFor([&] { return position->text() >= QString("00:00:02"); }, 30000),
             qPrintable(position->text()));
    QCOMPARE(window.Buttons().totalLabel->text(), QString("00:00:20"));
    const QString earlier = position->text();
    QVERIFY(QTest::qWaitFor([&] { return position->text() > earlier; }, 30000));

    // Every window shows its channel on the screen, and the pictures move.
    for (int w = 0; w < 4; ++w) {
      CVideoWnd* surface = window.Grid()->GetWindow(w)->surface;
      QVERIFY2(QTest::qWaitFor([&] { return ShowsAPicture(OnScreen(surface)); }, kPlaybackWaitMs),
               qPrintable(QString("window %1 shows nothing").arg(w)));
    }
    CVideoWnd* first = window.Grid()->GetWindow(0)->surface;
    const QImage before = OnScreen(first);
    QVERIFY2(QTest::qWaitFor([&] { return OnScreen(first) != before; }, kPlaybackWaitMs), "the picture stands still");

    QVERIFY2(WaitForSound(), "no sound reached the output");
    // For whoever looks at the build: the window while it plays.
    const QString shots = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots)) OnScreen(&window).save(shots + "/local-files-playing.png");
    window.OnDestroy();
  }
};

LUMO_PLAYER_TEST_MAIN(PlaySampleE2E)
#include "play_sample_e2e.moc"
