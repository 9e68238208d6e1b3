// Local playback as investigators use it, with the real engine and recordings made at
// test time whose every picture has a colour of its own: two files played at once,
// each in its own window with its own pictures and playing on while the other is
// paused or stopped; steps forward and back to the neighbouring pictures; the
// recording's clock time in the position label; a full grid; and Add Files.

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "mainwnd/file_list_rows.h"
#include "mainwnd/guard_timer.h"
#include "platform/clock.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/recent_files.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/video_wnd.h"
#include "decoded_frames.h"
#include "player_test_main.h"
#include "playback_test_support.h"
#include "recording_fixture.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;
// A shown picture is this near to its decoded frame (scaling and colour conversion
// differ a little); pictures one apart differ by far more.
constexpr double kSameFrame = 12;

struct Recorded {
  QString path;
  std::vector<MeanColour> frames;
};

}  // namespace

class MultiFilePlaybackTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder;
  Recorded grey;    // 12 s of grey pictures, starting 2019-03-05 09:30:15
  Recorded tinted;  // 12 s of reddish pictures
  Recorded third;   // 12 s of bluish pictures
  QString eight;    // eight channels of 2 s
  QString eightMore;  // another eight channels of 2 s
  MainWindow* window = nullptr;
  // The player's guards move only when a test moves them; the engine plays in real time.
  lumo::SimulatedClock guards;
  ScopedGuardClock scopedGuards{guards};

  LocalPlayback& Playback() { return window->Playback(); }
  ReportList* List() { return window->Controls().FileList(); }
  CVideoWnd* Surface(int w) { return window->Grid()->GetWindow(w)->surface; }

  bool Make(Recorded& recorded, const QString& name, int cb, int cr, const QString& start) {
    RecordingRecipe recipe = FlatPicturesRecipe(kWidth, kHeight, 12, cb, cr);
    recipe.start = start;
    QString error;
    recorded.path = MakeRecording(folder.path(), name, recipe, &error);
    if (recorded.path.isEmpty()) return qWarning("%s", qPrintable(error)), false;
    recorded.frames = DecodedFrames(folder.filePath(name + "-ch0.h264"), kWidth, kHeight, &error);
    if (recorded.frames.empty()) return qWarning("%s", qPrintable(error)), false;
    return true;
  }

  // The picture of recorded that window w shows; -1 when it shows none of them.
  int FrameIn(int w, const Recorded& recorded) {
    double distance = 0;
    const int frame = NearestFrame(Picture(Surface(w)), recorded.frames, &distance);
    return distance <= kSameFrame ? frame : -1;
  }
  // Window w shows picture frame of recorded: nearer to it than to its neighbours
  // (pictures far apart may share a colour).
  bool ShowsFrame(int w, const Recorded& recorded, int frame) {
    const QImage shown = Picture(Surface(w));
    double distance = 0, before = 1e9, after = 1e9;
    NearestFrame(shown, {recorded.frames[frame]}, &distance);
    if (frame > 0) NearestFrame(shown, {recorded.frames[frame - 1]}, &before);
    if (frame + 1 < int(recorded.frames.size())) NearestFrame(shown, {recorded.frames[frame + 1]}, &after);
    return distance <= kSameFrame && distance < before && distance < after;
  }
  bool WaitForFrame(int w, const Recorded& recorded, int frame) {
    return QTest::qWaitFor([&] { return ShowsFrame(w, recorded, frame); }, kPlaybackWaitMs);
  }
  // Window w shows pictures of recorded, and they move on.
  bool PlaysOn(int w, const Recorded& recorded) {
    int first = -1;
    if (!QTest::qWaitFor([&] { return (first = FrameIn(w, recorded)) >= 0; }, kPlaybackWaitMs)) return false;
    return QTest::qWaitFor(
        [&] {
          const int now = FrameIn(w, recorded);
          return now >= 0 && now != first;
        },
        kPlaybackWaitMs);
  }
  // Plays the list's row from window w on, past the second-press guard of play.
  void PlayRow(int row, int w) {
    guards.Advance(LocalPlayback::kPlayGuardMs);
    List()->clearSelection();
    List()->topLevelItem(row)->setSelected(true);
    window->Grid()->Select(PANEL_KIND_WINDOW, w);
    Playback().PlaySelected();
  }
  void Select(int w) { window->Grid()->Select(PANEL_KIND_WINDOW, w); }

 private slots:
  void initTestCase() {
    QVERIFY(folder.isValid());
    // The settings file's folder, as start-up makes it.
    QVERIFY(QDir().mkpath(QFileInfo(QString::fromStdString(TestSettings().File())).absolutePath()));
    QVERIFY(lumo::WaveCaptureEnabled());
    QVERIFY(Make(grey, "grey.264", 128, 128, "2019-03-05 09:30:15"));
    QVERIFY(Make(tinted, "tinted.264", 90, 190, "2021-07-01 18:00:00"));
    QVERIFY(Make(third, "third.cv1", 190, 90, "2021-07-01 19:00:00"));
    QString error;
    eight = MakeRecording(folder.path(), "eight.264", {8, 2, kWidth, kHeight, false}, &error);
    QVERIFY2(!eight.isEmpty(), qPrintable(error));
    eightMore = MakeRecording(folder.path(), "more.264", {8, 2, kWidth, kHeight, false}, &error);
    QVERIFY2(!eightMore.isEmpty(), qPrintable(error));
    // The two files' pictures differ from each other at every frame.
    for (const MeanColour& colour : tinted.frames) {
      double distance = 0;
      QImage flat(4, 4, QImage::Format_RGB32);
      flat.fill(qRgb(int(colour.r), int(colour.g), int(colour.b)));
      NearestFrame(flat, grey.frames, &distance);
      QVERIFY(distance > 3 * kSameFrame);
    }
  }

  void init() {
    window = new MainWindow(TestSettings());
    QVERIFY(window->OnInitDialog());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window->Buttons().modeFiles, Qt::LeftButton);
    QCOMPARE(Playback().Files().AddPaths({grey.path, tinted.path, third.path, eight, eightMore}),
             (std::vector<int>{0, 1, 2, 3, 4}));
  }

  void cleanup() {
    window->OnDestroy();
    delete window;
    window = nullptr;
  }

  void TheListShowsEachFilesStartAndLength() {
    QCOMPARE(List()->ItemText(0, COL_START), QString("2019-03-05 09:30:15"));
    QCOMPARE(List()->ItemText(0, COL_LENGTH), QString("00:00:12"));
    QCOMPARE(List()->ItemText(1, COL_START), QString("2021-07-01 18:00:00"));
  }

  void TwoFilesPlayAtOnceEachInItsOwnWindow() {
    PlayRow(0, 0);
    QCOMPARE(window->Grid()->GetWindowValue(0), 0);
    PlayRow(1, 1);
    const int second = window->Grid()->GetWindowValue(1);
    QVERIFY(second >= 0);
    QCOMPARE(window->Grid()->GetWindowValue(0), 0);  // the first file still plays where it played
    QCOMPARE(window->Grid()->GetWindow(0)->Title(), std::string("grey.264  CH01"));
    QCOMPARE(window->Grid()->GetWindow(1)->Title(), std::string("tinted.264  CH01"));
    QVERIFY2(PlaysOn(0, grey), "window 0 does not play the grey file");
    QVERIFY2(PlaysOn(1, tinted), "window 1 does not play the tinted file");
    QCOMPARE(FrameIn(0, tinted), -1);
    QCOMPARE(FrameIn(1, grey), -1);

    // The selected window's file is the one the band acts on: the first pauses, the
    // second plays on.
    Select(0);
    QCOMPARE(Playback().SelectedFile(), 0);
    QTest::mouseClick(window->Buttons().pause, Qt::LeftButton);
    QVERIFY(Playback().Ports().Record(0).paused);
    QVERIFY(!Playback().Ports().Record(second).paused);
    QVERIFY(WaitForStillPicture(Surface(0)));
    const int stillAt = FrameIn(0, grey);
    QVERIFY(stillAt >= 0);
    QVERIFY2(PlaysOn(1, tinted), "the second file stopped with the first one's pause");
    QCOMPARE(FrameIn(0, grey), stillAt);

    // Stop ends the first file only.
    QTest::mouseClick(window->Buttons().stop, Qt::LeftButton);
    QCOMPARE(window->Grid()->GetWindowValue(0), -1);
    QVERIFY(!Playback().IsRowPlaying(0));
    QVERIFY(Playback().IsRowPlaying(1));
    QVERIFY2(PlaysOn(1, tinted), "the second file stopped with the first one");

    // The progress follows the selected window's file.
    Select(1);
    guards.Advance(kProgressGuardMs);
    window->OnProgressTick();
    QCOMPARE(Playback().Progress().CurrentPort(), second);
    QCOMPARE(window->Buttons().totalLabel->text(), QString("00:00:12"));
    QVERIFY(window->Buttons().positionLabel->text().contains("2021-07-01 18:00:"));

    // Stop All ends everything.
    QTest::mouseClick(window->Buttons().clear, Qt::LeftButton);
    QVERIFY(!Playback().IsRowPlaying(1));
    for (int w = 0; w < window->Grid()->GetWindowCount(); ++w) QCOMPARE(window->Grid()->GetWindowValue(w), -1);
  }

  void StepsShowTheNeighbouringPictures() {
    PlayRow(0, 0);
    QVERIFY(PlaysOn(0, grey));
    QTest::keyClick(window, Qt::Key_Space);  // pause
    QVERIFY(Playback().Ports().Record(0).paused);
    QVERIFY(WaitForStillPicture(Surface(0)));
    int n = FrameIn(0, grey);
    QVERIFY(n >= 0);
    // Forward with the button and the key, back with the key and the button, then
    // forward again from where the steps back left off.
    const struct {
      std::function<void()> press;
      int step;
    } steps[] = {
        {[&] { QTest::mouseClick(window->Buttons().step, Qt::LeftButton); }, +1},
        {[&] { QTest::keyClick(window, Qt::Key_Period); }, +1},
        {[&] { QTest::keyClick(window, Qt::Key_Comma); }, -1},
        {[&] { QTest::mouseClick(window->Buttons().stepBack, Qt::LeftButton); }, -1},
        {[&] { QTest::keyClick(window, Qt::Key_Comma); }, -1},
        {[&] { QTest::keyClick(window, Qt::Key_Period); }, +1},
    };
    for (const auto& step : steps) {
      step.press();
      n = std::max(n + step.step, 0);  // back from the first picture stays there
      QVERIFY2(WaitForFrame(0, grey, n), qPrintable(QString("not at picture %1 but %2").arg(n).arg(FrameIn(0, grey))));
      QVERIFY(WaitForStillPicture(Surface(0)));
      QVERIFY2(ShowsFrame(0, grey, n),
               qPrintable(QString("at %1, then at %2").arg(n).arg(FrameIn(0, grey))));
    }
    // A step of a playing file pauses it first.
    QTest::keyClick(window, Qt::Key_Space);
    QVERIFY(!Playback().Ports().Record(0).paused);
    QVERIFY(PlaysOn(0, grey));
    QTest::keyClick(window, Qt::Key_Period);
    QVERIFY(Playback().Ports().Record(0).paused);
    QVERIFY(WaitForStillPicture(Surface(0)));
  }

  void ARecentFileIsTakenUpWhereItWasLeft() {
    PlayRow(0, 0);
    Playback().OnTimer(false);
    window->Controls().Progress()->setSliderPosition(7);
    Playback().Seek();
    QVERIFY(QTest::qWaitFor([&] { return window->Engine()->GetPlayTime(0) >= 7; }, kPlaybackWaitMs));
    Playback().OnTimer(false);
    Playback().StopSelected();
    const std::vector<RecentFile> recent = CRecentFiles(TestSettings().File()).List();
    QVERIFY(!recent.empty());
    QCOMPARE(recent.front().path, grey.path);
    QVERIFY2(recent.front().positionSeconds >= 7, qPrintable(QString::number(recent.front().positionSeconds)));

    // From an empty list: the recent file is listed again, plays, and goes on from there.
    Playback().Files().ClearList();
    guards.Advance(LocalPlayback::kPlayGuardMs);  // past the second-press guard of play
    Playback().OpenRecent(recent.front());
    QCOMPARE(List()->ItemText(0, COL_PATH), grey.path);
    QVERIFY(Playback().IsRowPlaying(0));
    QVERIFY(QTest::qWaitFor([&] { return window->Engine()->GetPlayTime(Playback().Ports().PortsOfFile(List()->ItemData(0)).front()) >= 7; },
                            kPlaybackWaitMs));
  }

  void TheClockTimeFollowsAJumpWhilePaused() {
    PlayRow(0, 0);
    Playback().Slow();                       // x1/2
    QTest::keyClick(window, Qt::Key_Space);  // paused at the start
    QVERIFY(Playback().Ports().Record(0).paused);
    Playback().OnTimer(false);
    QCOMPARE(window->Controls().Progress()->maximum(), 12);
    window->Controls().Progress()->setSliderPosition(0);
    QTest::keyClick(window, Qt::Key_Right);  // ten seconds on
    QVERIFY(QTest::qWaitFor([&] { return window->Engine()->GetPlayTime(0) == 10; }, kPlaybackWaitMs));
    // The picture there is shown at once, though paused: picture 250 of 25 a second.
    QVERIFY2(WaitForFrame(0, grey, 250), qPrintable(QString::number(FrameIn(0, grey))));
    // Paused, the label gives the picture's time to the millisecond, its number and the
    // speed; steps at that speed go one picture each, and the label follows them.
    const auto labelOf = [](int picture) {
      const int ms = picture * 40;
      return QString::asprintf("00:00:%02d.%03d  #%d   2019-03-05 09:30:%02d   x1/2", ms / 1000, ms % 1000, picture,
                               15 + ms / 1000);
    };
    int picture = 250;
    for (const int step : {0, +1, +1, -1, -1, -1}) {
      if (step != 0) QTest::keyClick(window, step > 0 ? Qt::Key_Period : Qt::Key_Comma);
      picture += step;
      QVERIFY2(WaitForFrame(0, grey, picture), qPrintable(QString::number(FrameIn(0, grey))));
      QVERIFY2(QTest::qWaitFor([&] {
        Playback().OnTimer(false);
        return window->Buttons().positionLabel->text() == labelOf(picture);
      }, kPlaybackWaitMs),
               qPrintable(window->Buttons().positionLabel->text() + " at " + QString::number(picture)));
    }
  }

  void AFullGridPlaysIntoTheWindowsOfFilesThatEnded() {
    // Beside a file of one channel, a file of eight finds a grid of four too small: it
    // grows to nine, and for the next eight to sixteen.
    PlayRow(0, 0);
    QCOMPARE(window->Grid()->GetWindowCount(), 4);
    PlayRow(3, 1);
    QCOMPARE(window->Grid()->GetWindowCount(), 9);
    QCOMPARE(window->SplitCount(), 9);
    QCOMPARE(window->Controls().AudioSelector()->count(), 10);  // "none" and one per window
    QCOMPARE(window->Controls().AudioSelector()->currentText(), QString("01"));
    for (int w = 0; w < 9; ++w) QVERIFY(window->Grid()->GetWindowValue(w) >= 0);
    QCOMPARE(Playback().Ports().PortsOfFile(3).size(), size_t(8));
    // The next eight find seven windows: the one left out is named.
    {
      MessageCatcher messages;
      PlayRow(4, 9);
      QCOMPARE(window->SplitCount(), 16);
      QCOMPARE(messages.texts, QStringList{"No window is left for: more.264  CH08"});
      QCOMPARE(Playback().Ports().PortsOfFile(4).size(), size_t(7));
    }

    // Every window taken, nothing ended: play says why it does nothing.
    {
      MessageCatcher messages;
      PlayRow(1, 4);
      QCOMPARE(messages.texts, QStringList{"Every window is playing a file. Stop one, or let one play to its end, "
                                           "to play another."});
      QVERIFY(!Playback().IsRowPlaying(1));
    }
    // The eight channels end after two seconds; still at their last second for three
    // seconds of the guards' clock, their windows go to the next file.
    QVERIFY(QTest::qWaitFor(
        [&] {
          Playback().OnTimer(false);
          const PortRecord& record = Playback().Ports().Record(Playback().Ports().PortsOfFile(3).front());
          return record.positionSeconds >= record.totalSeconds - 1;
        },
        kPlaybackWaitMs));
    QVERIFY(!Playback().Ports().PlayedToEnd(3));
    guards.Advance(3000);
    QVERIFY(Playback().Ports().PlayedToEnd(3));
    QVERIFY(!Playback().Ports().PlayedToEnd(0));
    PlayRow(1, 4);
    QVERIFY(Playback().IsRowPlaying(1));
    QVERIFY(!Playback().IsRowPlaying(3));
    QVERIFY(Playback().IsRowPlaying(0));
    QCOMPARE(window->Grid()->GetWindow(4)->Title(), std::string("tinted.264  CH01"));
    QVERIFY(PlaysOn(4, tinted));
  }

  void AddFilesOffersRecordingsInTheFolderLastUsed() {
    // Looks at the file dialog once it shows, and closes it.
    QStringList filters;
    QString opened;
    QTimer answerer;
    answerer.setInterval(20);
    connect(&answerer, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
          filters = dialog->nameFilters();
          opened = dialog->directory().absolutePath();
          dialog->reject();
        }
    });
    answerer.start();
    Playback().Files().AddFiles();
    QCOMPARE(filters, (QStringList{"Recordings (*.264 *.cv1 *.asf)", "All files (*)"}));
    // Files opened from a folder make it the one Add Files opens in, also after a new start.
    Playback().OpenFiles({third.path});
    QCOMPARE(QString::fromStdString(TestSettings().Text(kAddFilesFolderKey)), QDir(folder.path()).absolutePath());
    cleanup();
    init();
    opened.clear();
    Playback().Files().AddFiles();
    QCOMPARE(opened, QDir(folder.path()).absolutePath());
  }

  void TheSoundChoiceOfTheLastRunIsTheFirstFilesSound() {
    // The window closed with window 02's sound chosen; the next run's first file sounds there.
    window->Controls().AudioSelector()->setCurrentIndex(2);
    cleanup();
    QCOMPARE(TestSettings().Int(kSoundKey), 2);
    init();
    PlayRow(3, 0);  // eight channels from window 01 on
    QCOMPARE(Playback().Sound().Window(), 2);
    QCOMPARE(window->Controls().AudioSelector()->currentText(), QString("02"));
    window->Controls().AudioSelector()->setCurrentIndex(1);  // the default again for the other cases
  }
};

LUMO_PLAYER_TEST_MAIN(MultiFilePlaybackTest)
#include "multi_file_playback_test.moc"
