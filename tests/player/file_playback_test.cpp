// Local file playback in the main window, with the real engine and recordings made
// at test time: the file list's rows, play, pause, speed, seeking, dropping a row
// onto a window, the timer's progress and sound, the end-of-play check, the keys and
// the command line.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <mutex>

#include "device/list_ctrl_ex.h"
#include "mainwnd/button_st.h"
#include "mainwnd/file_row.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/video_wnd.h"
#include "platform/sys.h"
#include "platform/wave.h"
#include "player_test_main.h"
#include "playback_test_support.h"
#include "recording_fixture.h"

class FilePlaybackTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder;
  QString threeChannels;  // 3 channels, 6 s, sound on channel 0
  QString eightChannels;  // 8 channels, 4 s
  QString cv1Copy;        // the three-channel recording named .cv1
  QString asfRecording;   // an ASF recording as a recorder names it
  CLumo_PlayerDlg* window = nullptr;

  CListCtrlEx* List() { return window->fileList; }
  CButtonST* Label(int id) { return window->Button(id); }
  int Value(int index) { return window->grid->GetWindowValue(index); }

  void AddAndSelect(const QString& path) {
    const std::vector<int> rows = window->Playback().AddPaths({path});
    QCOMPARE(rows.size(), size_t(1));
    List()->clearSelection();
    List()->topLevelItem(rows.front())->setSelected(true);
  }

 private slots:
  void initTestCase() {
    QVERIFY(folder.isValid());
    // Sound goes to the capture sink, never to the machine's speakers.
    QVERIFY(lumo::WaveCaptureEnabled());
    QString error;
    threeChannels = MakeRecording(folder.path(), "three.264", {3, 6, 320, 240, true}, &error);
    QVERIFY2(!threeChannels.isEmpty(), qPrintable(error));
    eightChannels = MakeRecording(folder.path(), "eight.264", {8, 4, 160, 120, false}, &error);
    QVERIFY2(!eightChannels.isEmpty(), qPrintable(error));
    cv1Copy = folder.filePath("three.cv1");
    QVERIFY(QFile::copy(threeChannels, cv1Copy));
    QByteArray printed;
    QVERIFY2(RunProgram(QString::fromStdString(ProgramFolder()) + "/asf_make",
                        {"--es", folder.filePath("three.264-ch0.h264"), "--out", folder.path(), "--date", "2023-11-02",
                         "--time", "09:30:15", "--channel", "3", "--seconds", "1"},
                        &error, &printed),
             qPrintable(error));
    asfRecording = QString::fromLocal8Bit(printed).trimmed();
    QVERIFY2(QFile::exists(asfRecording), qPrintable(asfRecording));
  }

  void init() {
    window = new CLumo_PlayerDlg();
    QVERIFY(window->OnInitDialog());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window->Button(IDC_MODE_FILES), Qt::LeftButton);
    QCOMPARE(window->viewMode, 2);
    lumo::WaveCaptureReset();
  }

  void cleanup() {
    window->OnDestroy();
    delete window;
    window = nullptr;
  }

  void StartsWithSixColumnsAndThePlaceholder() {
    CListCtrlEx* list = List();
    QCOMPARE(list->columnCount(), 6);
    const int widths[] = {40, 140, 50, 0, 0, 0};
    for (int column = 0; column < 6; ++column) QCOMPARE(list->header->sectionSize(column), widths[column]);
    QCOMPARE(list->header->titles,
             (std::vector<QString>{"No.", "File Name", "Type", "Start Time", "Channel", QString()}));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->ItemData(0), -1);
    QCOMPARE(list->ItemText(0, 1), QString());
    QVERIFY(list->selectionBehavior() == QAbstractItemView::SelectRows);
    QVERIFY(list->showSelectionAlways);
  }

  void RowsTheirNumbersAndTexts() {
    CListCtrlEx* list = List();
    window->Playback().AddPaths({threeChannels, cv1Copy, asfRecording});
    QCOMPARE(list->topLevelItemCount(), 3);
    const struct {
      QString number, name, type, channel, path;
      int itemData;
    } rows[] = {
        {"1", "three.264", "264", "0", threeChannels, 0},
        {"2", "three.cv1", "cv1", "0", cv1Copy, 1},
        {"3", "F093015_003P3.asf", "asf", "3", asfRecording, 2},
    };
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(list->ItemText(row, 0), rows[row].number);
      QCOMPARE(list->ItemText(row, 1), rows[row].name);
      QCOMPARE(list->ItemText(row, 2), rows[row].type);
      QCOMPARE(list->ItemText(row, 4), rows[row].channel);
      QCOMPARE(list->ItemText(row, 5), rows[row].path);
      QCOMPARE(list->ItemData(row), rows[row].itemData);
    }
    // ASF: the date from the file, the time as the name writes it; others: the file system's time.
    QCOMPARE(list->ItemText(2, 3), QString("2023-11-02 09:30:15"));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(list->ItemText(0, 3)).hasMatch());

    // Removing the middle row leaves a gap; the next file takes the new row count.
    window->Playback().RemoveRow(1);
    QCOMPARE(list->ItemText(0, 0), QString("1"));
    QCOMPARE(list->ItemText(1, 0), QString("3"));
    window->Playback().AddPaths({eightChannels});
    QCOMPARE(list->ItemText(2, 0), QString("3"));
    QCOMPARE(list->ItemData(2), 2);
    window->Playback().ClearList();
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->ItemData(0), -1);
    window->Playback().AddPaths({eightChannels});
    QCOMPARE(list->ItemText(0, 0), QString("1"));
    QCOMPARE(list->ItemData(0), 0);
  }

  void AsfStartTimeTable() {
    // Files the ASF library does not open, and names too short for the time fields.
    QCOMPARE(FileStartText(asfRecording, "F0930"), QString("2023-11-02 09:30:"));
    const QString notAsf = FileStartText(threeChannels, "F093015_003P3.asf");
    QVERIFY(!notAsf.startsWith("2023-11-02"));
    QCOMPARE(DescribeFile("/x/short.asf").channel, QString());
    QCOMPARE(DescribeFile("C:\\rec\\F093015_004P3.ASF").channel, QString("4"));
    QCOMPARE(DescribeFile("C:\\rec\\F093015_004P3.ASF").name, QString("F093015_004P3.ASF"));
  }

  void AddingStopsAboveTwoThousandRows() {
    QStringList many;
    for (int i = 0; i < 2005; ++i) many << eightChannels;
    const std::vector<int> rows = window->Playback().AddPaths(many);
    QCOMPARE(List()->topLevelItemCount(), 2001);
    QCOMPARE(rows.size(), size_t(2001));
    QVERIFY(window->Playback().AddPaths({eightChannels}).empty());
  }

  void ThreeChannelFileFillsThreeWindowsThenTwoByTwo() {
    AddAndSelect(threeChannels);
    window->grid->Select(PANEL_KIND_WINDOW, 0);
    QTest::mouseClick(window->Button(IDC_PLAY), Qt::LeftButton);
    QCOMPARE(window->grid->GetWindowCount(), 4);
    for (int w = 0; w < 3; ++w) {
      QCOMPARE(Value(w), w);
      QCOMPARE(window->grid->GetWindow(w)->Title(), std::string("three.264"));
      QCOMPARE(window->portRecords[w].listItem, 0);
      QCOMPARE(window->portRecords[w].totalSeconds, 6);
    }
    QCOMPARE(Value(3), -1);
    QCOMPARE(window->audioWindow, 1);
    QCOMPARE(window->audioRequest, 1);
    QCOMPARE(window->AudioSelector()->currentText(), QString("01"));
    QVERIFY(window->Playback().IsRowPlaying(0));

    // Moving pictures in the windows and the tone of window 0 at the sound output.
    CVideoWnd* surface = window->grid->GetWindow(0)->surface;
    QVERIFY2(WaitForPicture(surface), "window 0 shows no picture");
    QVERIFY2(WaitForPictureChange(surface), "window 0's picture does not advance");
    QVERIFY2(WaitForPicture(window->grid->GetWindow(2)->surface), "window 2 shows no picture");
    QVERIFY2(WaitForSound(), "no sound reached the output");

    QTest::mouseClick(window->Button(IDC_STOP), Qt::LeftButton);
    for (int w = 0; w < 4; ++w) QCOMPARE(Value(w), -1);
    QCOMPARE(window->grid->GetWindow(0)->Title(), std::string());
    QVERIFY(!window->Playback().IsRowPlaying(0));
  }

  void PlayTwiceWithinASecondPlaysNothingTheSecondTime() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    QCOMPARE(Value(0), 0);
    window->Playback().PlaySelected();
    QCOMPARE(window->grid->GetWindowCount(), 9);
    for (int w = 0; w < 9; ++w) QCOMPARE(Value(w), -1);
  }

  void SeveralFilesTakeConsecutiveWindowsTheGridHas() {
    // The ASF row is skipped; the .264 file takes windows 0..2 and the grid shows
    // 2 x 2, so the .cv1 file gets window 3 alone.
    window->Playback().AddPaths({asfRecording, threeChannels, cv1Copy});
    for (int row = 0; row < 3; ++row) List()->topLevelItem(row)->setSelected(true);
    window->Playback().PlaySelected();
    QCOMPARE(window->grid->GetWindowCount(), 4);
    for (int w = 0; w < 4; ++w) QCOMPARE(Value(w), w);
    QCOMPARE(window->grid->GetWindow(2)->Title(), std::string("three.264"));
    QCOMPARE(window->grid->GetWindow(3)->Title(), std::string("three.cv1"));
    QCOMPARE(window->portRecords[3].listItem, 2);
  }

  void NoChannelGoesIntoAWindowTheGridLacks() {
    // Eight channels fill windows 0..7 of nine, the next file window 8, and a third
    // file finds no window left.
    window->Playback().AddPaths({eightChannels, threeChannels, cv1Copy});
    for (int row = 0; row < 3; ++row) List()->topLevelItem(row)->setSelected(true);
    window->Playback().PlaySelected();
    QCOMPARE(window->grid->GetWindowCount(), 9);
    for (int w = 0; w < 9; ++w) QCOMPARE(Value(w), w);
    QCOMPARE(window->grid->GetWindow(8)->Title(), std::string("three.264"));
    QCOMPARE(window->portRecords[8].listItem, 1);
    for (int port = 9; port < 16; ++port) QCOMPARE(window->portRecords[port].listItem, -1);
  }

  void PauseActsOnWindowsZeroToSevenOnly() {
    AddAndSelect(eightChannels);
    window->Playback().PlaySelected();
    QCOMPARE(window->grid->GetWindowCount(), 9);
    const int extra = window->engine->OpenChannel(window->grid->GetSurfaceHandle(8), 0);
    QCOMPARE(extra, 8);
    window->grid->SetWindowValue(8, extra);
    CVideoWnd* surface = window->grid->GetWindow(0)->surface;
    QVERIFY2(WaitForPicture(surface), "window 0 shows no picture");
    QTest::mouseClick(window->Button(IDC_PAUSE), Qt::LeftButton);
    for (int port = 0; port < 8; ++port) QVERIFY(window->portRecords[port].paused);
    QVERIFY(!window->portRecords[8].paused);
    // The picture stands still while paused, and moves on after the second press.
    QVERIFY(WaitForStillPicture(surface));
    QTest::mouseClick(window->Button(IDC_PAUSE), Qt::LeftButton);
    for (int port = 0; port < 8; ++port) QVERIFY(!window->portRecords[port].paused);
    QVERIFY2(WaitForPictureChange(surface), "the picture does not move on after the pause");
  }

  void PauseReportsEmptyAndMissingWindows() {
    std::mutex lock;
    QStringList lines;
    SetDebugSink([&](const char* text) {
      std::lock_guard<std::mutex> guard(lock);
      if (QString(text).contains("can not pause")) lines << text;
    });
    window->SetSplitCount(4);
    window->Playback().Pause();
    SetDebugSink({});
    QStringList expected;
    for (int i = 0; i < 4; ++i) expected << "no play handle, can not pause\r\n";
    for (int i = 0; i < 4; ++i) expected << "no play window, can not pause\r\n";
    QCOMPARE(lines, expected);
  }

  void SpeedCaptionsOfSlowAndFast() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    const struct {
      int button;
      QString slow, fast;
      int code;
    } presses[] = {
        {IDC_SLOW, "2", "", -1},  {IDC_SLOW, "4", "", -2}, {IDC_SLOW, "8", "", -3}, {IDC_SLOW, "16", "", -4},
        {IDC_SLOW, "32", "", -5}, {IDC_SLOW, "", "", 0},   {IDC_FAST, "", "2", 1},  {IDC_SLOW, "2", "", -1},
        {IDC_FAST, "", "2", 1},   {IDC_FAST, "", "4", 2},  {IDC_FAST, "", "8", 3},  {IDC_FAST, "", "16", 4},
        {IDC_FAST, "", "32", 5},  {IDC_FAST, "", "", 0},
    };
    for (const auto& press : presses) {
      QTest::mouseClick(window->Button(press.button), Qt::LeftButton);
      QCOMPARE(window->Button(IDC_SLOW)->text(), press.slow);
      QCOMPARE(window->Button(IDC_FAST)->text(), press.fast);
      for (int port = 0; port < 3; ++port) QCOMPARE(window->portRecords[port].speedCode, press.code);
    }
    // A paused window resumes when its speed changes; stopping keeps the codes.
    window->Playback().Pause();
    window->Playback().Slow();
    QVERIFY(!window->portRecords[0].paused);
    window->StopLocalPlayback();
    QCOMPARE(window->Button(IDC_SLOW)->text(), QString());
    QCOMPARE(window->portRecords[0].speedCode, -1);
  }

  void RowDroppedOntoAWindowPlaysThere() {
    window->Playback().AddPaths({cv1Copy, threeChannels});
    window->SetSplitCount(4);
    CListCtrlEx* list = List();
    const QPoint rowPoint = list->visualItemRect(list->topLevelItem(1)).center();
    CVideoWnd* target = window->grid->GetWindow(2)->surface;
    const QPoint over = list->viewport()->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowPoint);
    QTest::mouseMove(list->viewport(), rowPoint + QPoint(30, 0));
    QCOMPARE(list->dragRow, 1);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, over);
    QCOMPARE(list->dragRow, -1);
    const int channel = Value(2);
    QVERIFY(channel >= 0);
    QCOMPARE(window->grid->GetWindow(2)->Title(), std::string("three.264"));
    QCOMPARE(window->portRecords[channel].totalSeconds, 6);
    QVERIFY2(WaitForPicture(target), "the dropped file shows no picture");

    // A .cv1 row dropped onto the same window closes what plays there and opens nothing.
    const QPoint cv1Point = list->visualItemRect(list->topLevelItem(0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, cv1Point);
    QTest::mouseMove(list->viewport(), cv1Point + QPoint(30, 0));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, over);
    QCOMPARE(Value(2), -1);
    QCOMPARE(window->grid->GetWindow(2)->Title(), std::string());

    // A click without a drag reports row -1 inside the list: nothing happens.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint);
    for (int w = 0; w < 4; ++w) QCOMPARE(Value(w), -1);
  }

  void DoubleClickAndContextMenu() {
    CListCtrlEx* list = List();
    // Right-click on the placeholder opens the menu, with play: nothing plays it.
    MenuPicker picker;
    picker.Pick(0);  // close without choosing
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(0)).center());
    QCOMPARE(picker.texts, (QStringList{"Add Files", "Play", "Capture", "Remove", "Clear List", "Merge channels…"}));
    // On empty space: no menu.
    picker.texts.clear();
    emit list->customContextMenuRequested(QPoint(5, list->viewport()->height() - 3));
    QVERIFY(picker.texts.isEmpty());

    window->Playback().AddPaths({threeChannels, eightChannels});
    const QPoint first = list->visualItemRect(list->topLevelItem(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(Value(0), 0);
    QCOMPARE(window->grid->GetWindow(0)->Title(), std::string("three.264"));

    picker.Pick(32772);  // the playing row offers stop
    emit list->customContextMenuRequested(first);
    QCOMPARE(picker.texts, (QStringList{"Add Files", "Stop", "Capture", "Remove", "Clear List", "Merge channels…"}));
    QCOMPARE(Value(0), -1);

    picker.Pick(32779);  // remove the second row
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(1)).center());
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->ItemText(0, 1), QString("three.264"));
    picker.Pick(32774);  // clear the list
    emit list->customContextMenuRequested(first);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->ItemData(0), -1);
  }

  void TimerMovesTheProgressAndAppliesTheSoundChoice() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    window->initTick = GetTickCount() - kTimerGuardMs;
    // Progress: the channel with a position is taken, the range and labels follow it.
    QVERIFY(QTest::qWaitFor([&] {
      window->OnTimer1();
      return Label(IDC_POSITION_LABEL)->text() >= QString("00:00:02");
    }, 20000));
    QCOMPARE(window->currentPort, 0);
    QCOMPARE(window->progressMax, 6);
    QCOMPARE(window->progress->maximum(), 6);
    QCOMPARE(Label(IDC_TOTAL_LABEL)->text(), QString("00:00:06"));
    QCOMPARE(window->progress->value(), window->shownPosition);

    // The selector chooses window 2's sound: window 1's goes off, window 2's on.
    window->AudioSelector()->setCurrentIndex(2);
    emit window->AudioSelector()->activated(2);
    QCOMPARE(window->audioRequest, 2);
    window->OnTimer1();
    QCOMPARE(window->audioWindow, 2);
    // "none" turns it off.
    emit window->AudioSelector()->activated(0);
    window->OnTimer1();
    QCOMPARE(window->audioWindow, -1);
    // A window that stops showing its channel loses the sound choice.
    emit window->AudioSelector()->activated(3);
    window->OnTimer1();
    QCOMPARE(window->audioWindow, 3);
    window->grid->SetWindowValue(2, -1);
    window->OnTimer1();
    QCOMPARE(window->audioWindow, -1);
  }

  void SeekOnReleaseAndTheArrowKeys() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    window->initTick = GetTickCount() - kTimerGuardMs;
    QVERIFY(QTest::qWaitFor([&] {
      window->OnTimer1();
      return window->progressMax == 6;
    }, 20000));
    CPlayProcCtrl* bar = window->progress;
    const QRect channel = bar->ChannelRect();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(channel.left() + channel.width() * 4 / 6 + 1, bar->height() / 2));
    QCOMPARE(bar->value(), 4);
    QVERIFY(GetTickCount() - window->initTick < kTimerGuardMs);  // the timer waits again
    QVERIFY(Label(IDC_THUMB_LABEL)->isHidden());
    QVERIFY2(QTest::qWaitFor([&] { return window->engine->GetPlayTime(0) >= 4; }, 20000), "the seek did not jump");

    // Left goes back ten seconds, clamped at the start.
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(bar->value(), 6);
  }

  void KeysForPauseSpeedAndFullView() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    QTest::keyClick(window, Qt::Key_Space);
    QVERIFY(window->portRecords[0].paused);
    QTest::keyClick(window, Qt::Key_Space);
    QVERIFY(!window->portRecords[0].paused);
    QTest::keyClick(window, Qt::Key_Plus);
    QCOMPARE(window->Button(IDC_FAST)->text(), QString("2"));
    QTest::keyClick(window, Qt::Key_Minus);
    QCOMPARE(window->Button(IDC_SLOW)->text(), QString("2"));
    window->grid->Select(PANEL_KIND_WINDOW, 1);
    QTest::keyClick(window, Qt::Key_F11);
    QCOMPARE(window->grid->Root()->fullViewChild, window->grid->GetWindow(1));
    QTest::keyClick(window, Qt::Key_F11);
    QVERIFY(window->grid->Root()->fillsMainWindow);
    QTest::keyClick(window, Qt::Key_F11);
    QVERIFY(!window->grid->Root()->fullViewChild);
    QVERIFY(!window->grid->Root()->fillsMainWindow);
  }

  void EndOfPlayStopsOnTheSeventhTick() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    window->initTick = GetTickCount() - kTimerGuardMs;
    window->portRecords[1].finished = true;
    for (int tick = 1; tick < 7; ++tick) {
      window->OnTimer1();
      QCOMPARE(Value(0), 0);
    }
    window->OnTimer1();
    QCOMPARE(Value(0), -1);
    QVERIFY(!window->portRecords[1].finished);
  }

  void FilesFromTheCommandLineAndTheFileManager() {
    QTest::mouseClick(window->Button(IDC_MODE_LIVE), Qt::LeftButton);
    window->OpenFiles({threeChannels, folder.filePath("missing.264"), eightChannels});
    QCOMPARE(window->viewMode, 2);
    QCOMPARE(List()->topLevelItemCount(), 2);
    QCOMPARE(Value(0), 0);
    QCOMPARE(window->grid->GetWindow(0)->Title(), std::string("three.264"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(cv1Copy), QUrl::fromLocalFile(folder.path())});
    QWidget* target = List()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    QCOMPARE(List()->topLevelItemCount(), 3);  // the folder is not a file
    QCOMPARE(List()->ItemText(2, 1), QString("three.cv1"));
  }
};

LUMO_PLAYER_TEST_MAIN(FilePlaybackTest)
#include "file_playback_test.moc"
