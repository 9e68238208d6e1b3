// Remote recordings end to end under Xvfb, through the window's own buttons: a unit
// (lumo_unit_sim on a loopback address of the test's own) is chosen, the remote
// playback mode entered, a day searched, a recording played by a double-click (its
// pictures move on the screen), paused, moved on with the progress bar, and a span of
// it downloaded into the video folder.

#include <QDateEdit>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/services/resource_paths.h"
#include "avfile/avfile.h"
#include "device/remote_recordings_panel.h"
#include "device/live_view_panel.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/remote_playback.h"
#include "mainwnd/video_wnd.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "remote_test_support.h"
#include "take_unit.h"
#include "unit_sim_process.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"

namespace {

QImage OnScreen(QWidget* widget) {
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  return widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

}  // namespace

class RemoteRecordingsE2E : public QObject {
  Q_OBJECT

 private slots:
  void SearchPlayPauseSeekAndDownload() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QTemporaryDir recordings, videos;
    QString error;
    QVERIFY2(!MakeRecording(recordings.path(), "drive.264", {4, 30, 320, 240, true}, &error).isEmpty(),
             qPrintable(error));
    CUnitSimProcess unit(recordings.path(), {"--listen", TestLoopback(1), "--id", "VAN-9"});
    QVERIFY2(unit.Ready(), unit.Output().constData());

    MainWindow window(TestSettings());
    QVERIFY(window.OnInitDialog());
    LiveViewPanel* live = InstallLivePanel(window, TestSettings());
    RemoteRecordingsPanel* panel = InstallRemotePanel(window, *live);
    window.SetFolders({videos.path().toStdString(), videos.path().toStdString()});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TakeUnitAndWait(*live, "VAN-9", TestLoopback(1), "", 4);
    Click(window.Buttons().modeRemote);
    QCOMPARE(window.Mode(), VIEW_REMOTE);
    QVERIFY(panel->isVisible());

    // Search the recording's day.
    panel->DatePicker()->setDate(QDate(2024, 5, 6));
    Click(panel->SearchButton());
    ReportList* list = panel->List();
    QVERIFY(QTest::qWaitFor([&] { return list->ItemText(0, 2) == "drive.264"; }, kWaitMs));
    QCOMPARE(list->ItemText(0, 0), QString("09:30:15"));
    QCOMPARE(list->ItemText(0, 1), QString("09:30:45"));

    // A double-click plays it: four windows, their pictures on the screen and moving.
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    CRemotePlayback& remote = window.Remote();
    for (int w = 0; w < 4; ++w) QVERIFY(remote.PortOfWindow(w) >= 0);
    CVideoWnd* first = window.Grid()->GetWindow(0)->surface;
    window.Grid()->SelectCell(window.Grid()->GetWindow(0));
    const QImage start = OnScreen(first);
    QVERIFY2(QTest::qWaitFor([&] { return OnScreen(first) != start; }, kWaitMs), "no picture");
    const QImage later = OnScreen(first);
    QVERIFY2(QTest::qWaitFor([&] { return OnScreen(first) != later; }, kWaitMs), "the picture stands still");
    QVERIFY(QTest::qWaitFor([&] { return window.Buttons().positionLabel->text().startsWith("2024-05-06 09:30:15"); },
                            kWaitMs));

    // Pause holds every window; pressing it again goes on.
    Click(window.Buttons().pause);
    for (int w = 0; w < 4; ++w) QVERIFY(remote.Paused(w));
    Click(window.Buttons().pause);
    QVERIFY(!remote.Paused(0));

    // A click on the progress bar's right half moves the playback there.
    CPlayProcCtrl* bar = window.Controls().Progress();
    QVERIFY(QTest::qWaitFor([&] { return bar->maximum() == 30; }, kWaitMs));
    const QRect channel = bar->ChannelRect();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(channel.left() + channel.width() * 2 / 3, channel.center().y()));
    QVERIFY(remote.StartSec() >= 15);
    const int target = remote.StartSec();
    QVERIFY2(QTest::qWaitFor([&] { return window.Engine()->GetPlayTime(remote.PortOfWindow(0)) >= target; }, kWaitMs),
             qPrintable(QString::number(window.Engine()->GetPlayTime(remote.PortOfWindow(0)))));
    const QString shots = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots)) OnScreen(&window).save(shots + "/remote-playback.png");

    // Down: a span of five seconds into the video folder.
    MessageTaker messages;
    ChooseSpan(2, 7);
    Click(panel->DownloadButton());
    QVERIFY2(QTest::qWaitFor([&] { return messages.SawLike(Text::DownloadCompleteAt); }, kWaitMs),
             qPrintable(messages.texts.join('|')));
    QCOMPARE(list->ItemText(0, 3), QString("100%"));
    const QStringList files = QDir(videos.path()).entryList({"D*drive.264"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    AVFILE_FILEINFO info{};
    int handle = 0;
    QCOMPARE(AVFILE_FEOpenFile(QFile::encodeName(videos.filePath(files[0])).constData(), 0, nullptr, 0, 0, &handle),
             AVFILE_OK);
    AVFILE_FEGetFileInfo(handle, &info);
    AVFILE_FECloseFile(handle);
    QCOMPARE(info.channelMask, uint16_t{0xF});
    QVERIFY(info.durationMs >= 4000);

    window.OnDestroy();
    VANLINK_UnInitialize();
  }
};

LUMO_PLAYER_TEST_MAIN(RemoteRecordingsE2E)
#include "remote_recordings_e2e.moc"
