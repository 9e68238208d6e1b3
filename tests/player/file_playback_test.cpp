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
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <mutex>

#include "widgets/report_list.h"
#include "widgets/image_button.h"
#include "extra/backup_entry.h"
#include "extra/backup_dialog.h"
#include "mainwnd/file_list_menu.h"
#include "mainwnd/file_row.h"
#include "mainwnd/guard_timer.h"
#include "platform/clock.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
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
  QString eightCopy;      // the same under another name
  QString cv1Copy;        // the three-channel recording named .cv1
  QString asfRecording;   // an ASF recording as a recorder names it
  MainWindow* window = nullptr;
  // The player's guards move only when a test moves them; the engine plays in real time.
  lumo::SimulatedClock guards;
  ScopedGuardClock scopedGuards{guards};

  ReportList* List() { return window->Controls().FileList(); }
  int Value(int index) { return window->Grid()->GetWindowValue(index); }

  void AddAndSelect(const QString& path) {
    const std::vector<int> rows = window->Playback().Files().AddPaths({path});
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
    eightCopy = folder.filePath("eight.cv1");
    QVERIFY(QFile::copy(eightChannels, eightCopy));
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
    window = new MainWindow(TestSettings());
    QVERIFY(window->OnInitDialog());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window->Buttons().modeFiles, Qt::LeftButton);
    QCOMPARE(window->Mode(), VIEW_FILES);
    lumo::WaveCaptureReset();
  }

  void cleanup() {
    window->OnDestroy();
    delete window;
    window = nullptr;
  }

  void StartsWithSevenColumnsAndThePlaceholder() {
    ReportList* list = List();
    QCOMPARE(list->columnCount(), 7);
    const int widths[] = {30, 112, 42, 130, 0, 0, 60};
    for (int column = 0; column < 7; ++column) QCOMPARE(list->Header()->sectionSize(column), widths[column]);
    QCOMPARE(list->Header()->Titles(),
             (std::vector<QString>{"No.", "File Name", "Type", "Start Time", "Channel", QString(), "Length"}));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->ItemData(0), -1);
    QCOMPARE(list->ItemText(0, 1), QString());
    QVERIFY(list->selectionBehavior() == QAbstractItemView::SelectRows);
    QVERIFY(list->ShowSelectionAlways());
  }

  void RowsTheirNumbersAndTexts() {
    ReportList* list = List();
    MessageCatcher messages;
    // The ASF recording is listed, greyed: the player does not play its type.
    QCOMPARE(window->Playback().Files().AddPaths({threeChannels, cv1Copy, asfRecording}), (std::vector<int>{0, 1}));
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(messages.texts, QStringList{"These files cannot be played:\n\n" + asfRecording +
                                         ": the player does not play files of this type (only .264 and .cv1 recordings)"});
    QVERIFY(list->topLevelItem(2)->toolTip(1).startsWith("the player does not play"));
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
    window->Playback().Files().RemoveRow(1);
    QCOMPARE(list->ItemText(0, 0), QString("1"));
    QCOMPARE(list->ItemText(1, 0), QString("3"));
    window->Playback().Files().AddPaths({eightChannels});
    QCOMPARE(list->ItemText(2, 0), QString("3"));
    QCOMPARE(list->ItemData(2), 2);
    window->Playback().Files().ClearList();
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->ItemData(0), -1);
    window->Playback().Files().AddPaths({eightChannels});
    QCOMPARE(list->ItemText(0, 0), QString("1"));
    QCOMPARE(list->ItemData(0), 0);
  }

  void FilesThatCannotBePlayedAreNamedWithTheirReason() {
    QTemporaryDir bad;
    auto write = [&](const QString& name, const QByteArray& bytes) {
      QFile file(bad.filePath(name));
      if (file.open(QIODevice::WriteOnly)) file.write(bytes);
      return file.fileName();
    };
    QFile recording(threeChannels);
    QVERIFY(recording.open(QIODevice::ReadOnly));
    const QByteArray header = recording.read(64);
    QVERIFY(QDir().mkpath(bad.filePath("folder.264")));
    const struct {
      QString path;
      QString reason;
    } cases[] = {
        {write("garbage.264", QByteArray(4096, 'x')), "it is not a recording of a recorder"},
        {write("empty.cv1", QByteArray()), "the file is empty"},
        {bad.filePath("folder.264"), "it is a folder, not a file"},
        {bad.filePath("missing.264"), "the file does not exist"},
        // A recorder's header and nothing after it: no frame to play.
        {write("header.264", header), "the recording is damaged and holds no picture that can be played"},
        {write("cut.264", header + QByteArray("AVFR\0\0\0\0", 8)),
         "the recording is damaged and holds no picture that can be played"},
    };
    QStringList paths, expected;
    for (const auto& c : cases) {
      paths << c.path;
      expected << c.path + ": " + c.reason;
    }
    MessageCatcher messages;
    QVERIFY(window->Playback().Files().AddPaths(paths).empty());
    QCOMPARE(messages.texts, QStringList{"These files cannot be played:\n\n" + expected.join('\n')});
    // None of them is left in the list looking playable: the placeholder stays alone.
    QCOMPARE(List()->topLevelItemCount(), 1);
    QCOMPARE(List()->ItemData(0), -1);
    // Checked on a worker; one good file among them is listed and playable.
    messages.texts.clear();
    QCOMPARE(window->Playback().Files().AddPaths({cases[0].path, threeChannels}), std::vector<int>{0});
    QCOMPARE(messages.texts.size(), 1);

    // A listed file gone before it is played: named, and no longer listed.
    const QString moved = bad.filePath("moved.264");
    QVERIFY(QFile::copy(threeChannels, moved));
    QCOMPARE(window->Playback().Files().AddPaths({moved}), std::vector<int>{1});
    QVERIFY(QFile::remove(moved));
    messages.texts.clear();
    List()->clearSelection();
    List()->topLevelItem(1)->setSelected(true);
    window->Playback().PlaySelected();
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.texts[0].contains(moved), qPrintable(messages.texts[0]));
    QCOMPARE(List()->topLevelItemCount(), 1);
    QCOMPARE(window->Playback().Files().PathOfRow(0), threeChannels);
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
    MessageCatcher messages;
    const std::vector<int> rows = window->Playback().Files().AddPaths(many);
    QCOMPARE(messages.texts, QStringList{"These files cannot be played:\n\nThe list is full: 4 more files were not added."});
    QCOMPARE(List()->topLevelItemCount(), 2001);
    QCOMPARE(rows.size(), size_t(2001));
    QVERIFY(window->Playback().Files().AddPaths({eightChannels}).empty());
  }

  void ThreeChannelFileFillsThreeWindowsThenTwoByTwo() {
    AddAndSelect(threeChannels);
    window->Grid()->Select(PANEL_KIND_WINDOW, 0);
    QTest::mouseClick(window->Buttons().play, Qt::LeftButton);
    QCOMPARE(window->Grid()->GetWindowCount(), 4);
    for (int w = 0; w < 3; ++w) {
      QCOMPARE(Value(w), w);
      QCOMPARE(window->Grid()->GetWindow(w)->Title(), "three.264  CH0" + std::to_string(w + 1));
      QCOMPARE(window->Playback().Ports().Record(w).listItem, 0);
      QCOMPARE(window->Playback().Ports().Record(w).totalSeconds, 6);
    }
    QCOMPARE(Value(3), -1);
    QCOMPARE(window->Playback().Sound().Window(), 1);
    QCOMPARE(window->Playback().Sound().Request(), 1);
    QCOMPARE(window->Controls().AudioSelector()->currentText(), QString("01"));
    QVERIFY(window->Playback().IsRowPlaying(0));

    // Moving pictures in the windows and the tone of window 0 at the sound output.
    CVideoWnd* surface = window->Grid()->GetWindow(0)->surface;
    QVERIFY2(WaitForPicture(surface), "window 0 shows no picture");
    QVERIFY2(WaitForPictureChange(surface), "window 0's picture does not advance");
    QVERIFY2(WaitForPicture(window->Grid()->GetWindow(2)->surface), "window 2 shows no picture");
    QVERIFY2(WaitForSound(), "no sound reached the output");

    QTest::mouseClick(window->Buttons().stop, Qt::LeftButton);
    for (int w = 0; w < 4; ++w) QCOMPARE(Value(w), -1);
    QCOMPARE(window->Grid()->GetWindow(0)->Title(), std::string());
    QVERIFY(!window->Playback().IsRowPlaying(0));
  }

  void PlayTwiceWithinASecondDoesNothingTheSecondTime() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    QCOMPARE(Value(0), 0);
    List()->topLevelItem(0)->setSelected(true);
    window->Playback().PlaySelected();
    QCOMPARE(window->Grid()->GetWindowCount(), 4);
    for (int w = 0; w < 3; ++w) QCOMPARE(Value(w), w);
    QCOMPARE(Value(3), -1);
  }

  void SeveralFilesTakeConsecutiveWindowsTheGridHas() {
    // The ASF row is skipped; the .264 file takes windows 0..2 and the .cv1 file 3..5
    // of the nine.
    MessageCatcher messages;
    window->Playback().Files().AddPaths({asfRecording, threeChannels, cv1Copy});
    for (int row = 0; row < 3; ++row) List()->topLevelItem(row)->setSelected(true);
    window->Playback().PlaySelected();
    QCOMPARE(window->Grid()->GetWindowCount(), 9);
    for (int w = 0; w < 6; ++w) QCOMPARE(Value(w), w);
    QCOMPARE(Value(6), -1);
    QCOMPARE(window->Grid()->GetWindow(2)->Title(), std::string("three.264  CH03"));
    QCOMPARE(window->Grid()->GetWindow(3)->Title(), std::string("three.cv1  CH01"));
    QCOMPARE(window->Playback().Ports().Record(3).listItem, 2);
    QCOMPARE(window->Playback().Ports().PortsOfFile(2), (std::vector<int>{3, 4, 5}));
  }

  void NoChannelGoesIntoAWindowTheGridLacks() {
    // Eight channels fill windows 0..7 of sixteen, the next eight windows 8..15, and a
    // third file finds no window left: its channels are named.
    window->Playback().Files().AddPaths({eightChannels, eightCopy, threeChannels});
    for (int row = 0; row < 3; ++row) List()->topLevelItem(row)->setSelected(true);
    MessageCatcher messages;
    window->Playback().PlaySelected();
    QCOMPARE(window->Grid()->GetWindowCount(), 16);
    for (int w = 0; w < 16; ++w) QCOMPARE(Value(w), w);
    QCOMPARE(window->Grid()->GetWindow(8)->Title(), std::string("eight.cv1  CH01"));
    QCOMPARE(window->Playback().Ports().Record(15).listItem, 1);
    QCOMPARE(window->Playback().Ports().PortsOfFile(2), std::vector<int>());
    QCOMPARE(messages.texts,
             QStringList{"No window is left for: three.264  CH01, three.264  CH02, three.264  CH03"});
  }

  void PauseActsOnTheSelectedFileOnly() {
    AddAndSelect(eightChannels);
    window->Playback().PlaySelected();
    QCOMPARE(window->Grid()->GetWindowCount(), 9);
    const int extra = window->Engine()->OpenChannel(window->Grid()->GetSurfaceHandle(8), 0);
    QCOMPARE(extra, 8);
    window->Grid()->SetWindowValue(8, extra);
    CVideoWnd* surface = window->Grid()->GetWindow(0)->surface;
    QVERIFY2(WaitForPicture(surface), "window 0 shows no picture");
    QTest::mouseClick(window->Buttons().pause, Qt::LeftButton);
    for (int port = 0; port < 8; ++port) QVERIFY(window->Playback().Ports().Record(port).paused);
    QVERIFY(!window->Playback().Ports().Record(8).paused);
    // The picture stands still while paused, and moves on after the second press.
    QVERIFY(WaitForStillPicture(surface));
    QTest::mouseClick(window->Buttons().pause, Qt::LeftButton);
    for (int port = 0; port < 8; ++port) QVERIFY(!window->Playback().Ports().Record(port).paused);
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
    QCOMPARE(lines, QStringList{"no play handle, can not pause\r\n"});
  }

  void SpeedStepsPassThroughNormalAndShowInWords() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    guards.Advance(kProgressGuardMs);  // the progress tick waits two seconds after start-up
    // One step a press, through x1 both ways, held at x1/32 and x32; the label beside
    // the position says the speed in words.
    const struct {
      ImageButton* MainButtons::*button;
      QString slow, fast;
      int code;
      QString words;
    } presses[] = {
        {&MainButtons::slow, "2", "", -1, "x1/2"},  {&MainButtons::slow, "4", "", -2, "x1/4"},  {&MainButtons::slow, "8", "", -3, "x1/8"},
        {&MainButtons::slow, "16", "", -4, "x1/16"}, {&MainButtons::slow, "32", "", -5, "x1/32"}, {&MainButtons::slow, "32", "", -5, "x1/32"},
        {&MainButtons::fast, "16", "", -4, "x1/16"}, {&MainButtons::fast, "8", "", -3, "x1/8"},   {&MainButtons::fast, "4", "", -2, "x1/4"},
        {&MainButtons::fast, "2", "", -1, "x1/2"},  {&MainButtons::fast, "", "", 0, "x1"},       {&MainButtons::fast, "", "2", 1, "x2"},
        {&MainButtons::fast, "", "4", 2, "x4"},     {&MainButtons::slow, "", "2", 1, "x2"},     {&MainButtons::slow, "", "", 0, "x1"},
        {&MainButtons::fast, "", "2", 1, "x2"},     {&MainButtons::fast, "", "4", 2, "x4"},     {&MainButtons::fast, "", "8", 3, "x8"},
        {&MainButtons::fast, "", "16", 4, "x16"},   {&MainButtons::fast, "", "32", 5, "x32"},   {&MainButtons::fast, "", "32", 5, "x32"},
    };
    for (const auto& press : presses) {
      QTest::mouseClick(window->Buttons().*press.button, Qt::LeftButton);
      QCOMPARE(window->Buttons().slow->text(), press.slow);
      QCOMPARE(window->Buttons().fast->text(), press.fast);
      for (int port = 0; port < 3; ++port) QCOMPARE(window->Playback().Ports().Record(port).speedCode, press.code);
      window->OnProgressTick();
      QVERIFY2(window->Buttons().positionLabel->text().endsWith("   " + press.words),
               qPrintable(window->Buttons().positionLabel->text()));
    }
    // Play on the file that plays, paused at x32, returns it to x1, playing.
    window->Playback().Pause();
    window->Playback().PlaySelected();
    for (int port = 0; port < 3; ++port) {
      QCOMPARE(window->Playback().Ports().Record(port).speedCode, 0);
      QVERIFY(!window->Playback().Ports().Record(port).paused);
    }
    QCOMPARE(window->Buttons().fast->text(), QString());
    // A paused window resumes when its speed changes; stopping keeps the codes.
    window->Playback().Pause();
    window->Playback().Slow();
    QVERIFY(!window->Playback().Ports().Record(0).paused);
    window->Playback().Stop();
    QCOMPARE(window->Buttons().slow->text(), QString());
    QCOMPARE(window->Playback().Ports().Record(0).speedCode, -1);
  }

  void RowDroppedOntoAWindowPlaysThere() {
    window->Playback().Files().AddPaths({cv1Copy, threeChannels});
    window->SetSplitCount(4);
    ReportList* list = List();
    const QPoint rowPoint = list->visualItemRect(list->topLevelItem(1)).center();
    CVideoWnd* target = window->Grid()->GetWindow(2)->surface;
    const QPoint over = list->viewport()->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowPoint);
    QTest::mouseMove(list->viewport(), rowPoint + QPoint(30, 0));
    QCOMPARE(list->DragRow(), 1);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, over);
    QCOMPARE(list->DragRow(), -1);
    // Its three channels from window 2 on, in the free windows that follow.
    const int channel = Value(2);
    QVERIFY(channel >= 0);
    QCOMPARE(window->Grid()->GetWindow(2)->Title(), std::string("three.264  CH01"));
    QCOMPARE(window->Grid()->GetWindow(3)->Title(), std::string("three.264  CH02"));
    QCOMPARE(window->Grid()->GetWindow(0)->Title(), std::string("three.264  CH03"));
    QCOMPARE(window->Playback().Ports().Record(channel).totalSeconds, 6);
    QCOMPARE(window->Playback().Ports().Record(channel).listItem, 1);
    QVERIFY2(WaitForPicture(target), "the dropped file shows no picture");

    // A .cv1 row dropped onto the same window stops the file playing there and plays in its place.
    const QPoint cv1Point = list->visualItemRect(list->topLevelItem(0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, cv1Point);
    QTest::mouseMove(list->viewport(), cv1Point + QPoint(30, 0));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, over);
    QVERIFY(!window->Playback().IsRowPlaying(1));
    QCOMPARE(window->Grid()->GetWindow(2)->Title(), std::string("three.cv1  CH01"));
    QVERIFY(window->Playback().IsRowPlaying(0));

    // A click without a drag reports row -1 inside the list: nothing happens.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint);
    QCOMPARE(window->Grid()->GetWindow(2)->Title(), std::string("three.cv1  CH01"));
  }

  void DoubleClickAndContextMenu() {
    ReportList* list = List();
    // Right-click on the placeholder opens the menu, with play: nothing plays it.
    MenuPicker picker;
    picker.Pick(0);  // close without choosing
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(0)).center());
    QCOMPARE(picker.texts, (QStringList{"Add Files", "Play", "Capture", "Remove", "Clear List", "Recent files"}));
    // On empty space: no menu.
    picker.texts.clear();
    emit list->customContextMenuRequested(QPoint(5, list->viewport()->height() - 3));
    QVERIFY(picker.texts.isEmpty());

    window->Playback().Files().AddPaths({threeChannels, eightChannels});
    const QPoint first = list->visualItemRect(list->topLevelItem(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(Value(0), 0);
    QCOMPARE(window->Grid()->GetWindow(0)->Title(), std::string("three.264  CH01"));

    picker.Pick(32772);  // the playing row offers stop
    emit list->customContextMenuRequested(first);
    QCOMPARE(picker.texts, (QStringList{"Add Files", "Stop", "Capture", "Remove", "Clear List", "Recent files"}));
    QCOMPARE(Value(0), -1);

    // Other parts add entries of their own, knowing the row and its file.
    QString offered;
    const QMetaObject::Connection extra =
        connect(&window->Playback().Menu(), &FileListMenu::contextMenuAboutToShow, [&](QMenu* menu, int row) {
          offered = window->Playback().Files().PathOfRow(row);
          menu->addAction("Merge...")->setData(40001);
        });
    picker.Pick(0);
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(1)).center());
    QCOMPARE(picker.texts, (QStringList{"Add Files", "Play", "Capture", "Remove", "Clear List", "Recent files", "Merge..."}));
    QCOMPARE(offered, eightChannels);
    disconnect(extra);

    // The backup dialog's entry (the language file's text) comes last and opens the
    // dialog over the selection, beside the window, not modal.
    AttachBackup(*window);
    picker.Pick(ID_LIST_BACKUP);
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(1)).center());
    QCOMPARE(picker.texts.last(), AppText(Text::BackupMenu));
    auto* dialog = window->findChild<BackupDialog*>();
    QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
    QStringList opened;
    for (int i = 0; i < dialog->Run().fileCount; ++i) opened << dialog->Run().filePaths[i];
    QVERIFY2(opened.contains(eightChannels), qPrintable(opened.join(' ')));
    dialog->close();
    QTRY_VERIFY(!window->findChild<BackupDialog*>());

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
    guards.Advance(kProgressGuardMs);  // the progress tick waits two seconds after start-up
    // Progress: the channel with a position is taken, the range and labels follow it.
    QVERIFY(QTest::qWaitFor([&] {
      window->OnProgressTick();
      return window->Buttons().positionLabel->text() >= QString("00:00:02");
    }, 20000));
    // The file's three channels decode side by side: whichever shows a position first is taken.
    QVERIFY(window->Playback().Progress().CurrentPort() >= 0 && window->Playback().Progress().CurrentPort() < 3);
    QCOMPARE(window->Playback().Progress().ProgressMax(), 6);
    QCOMPARE(window->Controls().Progress()->maximum(), 6);
    QCOMPARE(window->Buttons().totalLabel->text(), QString("00:00:06"));
    QCOMPARE(window->Controls().Progress()->value(), window->Playback().Progress().ShownPosition());

    // The selector chooses window 2's sound: window 1's goes off, window 2's on.
    window->Controls().AudioSelector()->setCurrentIndex(2);
    emit window->Controls().AudioSelector()->activated(2);
    QCOMPARE(window->Playback().Sound().Request(), 2);
    window->OnProgressTick();
    QCOMPARE(window->Playback().Sound().Window(), 2);
    // "none" turns it off.
    emit window->Controls().AudioSelector()->activated(0);
    window->OnProgressTick();
    QCOMPARE(window->Playback().Sound().Window(), -1);
    // A window that stops showing its channel loses the sound choice.
    emit window->Controls().AudioSelector()->activated(3);
    window->OnProgressTick();
    QCOMPARE(window->Playback().Sound().Window(), 3);
    window->Grid()->SetWindowValue(2, -1);
    window->OnProgressTick();
    QCOMPARE(window->Playback().Sound().Window(), -1);
  }

  void SeekOnReleaseAndTheArrowKeys() {
    AddAndSelect(threeChannels);
    window->Playback().PlaySelected();
    guards.Advance(kProgressGuardMs);  // the progress tick waits two seconds after start-up
    QVERIFY(QTest::qWaitFor([&] {
      window->OnProgressTick();
      return window->Playback().Progress().ProgressMax() == 6;
    }, 20000));
    CPlayProcCtrl* bar = window->Controls().Progress();
    const QRect channel = bar->ChannelRect();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(channel.left() + channel.width() * 4 / 6 + 1, bar->height() / 2));
    QCOMPARE(bar->value(), 4);
    QCOMPARE(window->OnProgressTick(), MainWindow::TimerWork::Guarded);  // the timer waits again
    QVERIFY(window->Buttons().thumbLabel->isHidden());
    QVERIFY2(QTest::qWaitFor([&] { return window->Engine()->GetPlayTime(0) >= 4; }, 20000), "the seek did not jump");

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
    QVERIFY(window->Playback().Ports().Record(0).paused);
    QTest::keyClick(window, Qt::Key_Space);
    QVERIFY(!window->Playback().Ports().Record(0).paused);
    QTest::keyClick(window, Qt::Key_Plus);
    QCOMPARE(window->Buttons().fast->text(), QString("2"));
    QTest::keyClick(window, Qt::Key_Minus);  // back at x1
    QCOMPARE(window->Buttons().fast->text(), QString());
    QCOMPARE(window->Buttons().slow->text(), QString());
    QTest::keyClick(window, Qt::Key_Minus);
    QCOMPARE(window->Buttons().slow->text(), QString("2"));
    window->Grid()->Select(PANEL_KIND_WINDOW, 1);
    QTest::keyClick(window, Qt::Key_F11);
    QCOMPARE(window->Grid()->Root()->fullViewChild, window->Grid()->GetWindow(1));
    QTest::keyClick(window, Qt::Key_F11);
    QVERIFY(window->Grid()->Root()->fillsMainWindow);
    QTest::keyClick(window, Qt::Key_F11);
    QVERIFY(!window->Grid()->Root()->fullViewChild);
    QVERIFY(!window->Grid()->Root()->fillsMainWindow);
  }

  void EndOfPlayStopsOnTheSeventhTick() {
    AddAndSelect(threeChannels);
    // The progress timer's real ticks count too: the first end of play, found within
    // seven ticks, brings the count to its start.
    window->Playback().PlaySelected();
    guards.Advance(kProgressGuardMs);
    window->Playback().Ports().Record(1).finished = true;
    for (int tick = 0; tick < 7 && Value(0) != -1; ++tick) window->OnProgressTick();
    QCOMPARE(Value(0), -1);
    QVERIFY(!window->Playback().Ports().Record(1).finished);

    // Then exactly the seventh tick stops. The guard keeps the real ticks out while
    // the file opens, and no event runs while it passes and while the ticks count.
    window->RestartProgressGuard();
    window->Playback().PlaySelected();
    QCOMPARE(Value(0), 0);
    guards.Advance(kProgressGuardMs);
    window->Playback().Ports().Record(1).finished = true;
    for (int tick = 1; tick < 7; ++tick) {
      window->OnProgressTick();
      QCOMPARE(Value(0), 0);
    }
    window->OnProgressTick();
    QCOMPARE(Value(0), -1);
    QVERIFY(!window->Playback().Ports().Record(1).finished);
  }

  void FilesFromTheCommandLineAndTheFileManager() {
    QTest::mouseClick(window->Buttons().modeLive, Qt::LeftButton);
    MessageCatcher messages;
    const QString missing = folder.filePath("missing.264");
    window->OpenFiles({threeChannels, missing, eightChannels});
    QCOMPARE(messages.texts, QStringList{"These files cannot be played:\n\n" + missing + ": the file does not exist"});
    QCOMPARE(window->Mode(), VIEW_FILES);
    QCOMPARE(List()->topLevelItemCount(), 2);
    QCOMPARE(Value(0), 0);
    QCOMPARE(window->Grid()->GetWindow(0)->Title(), std::string("three.264  CH01"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(cv1Copy), QUrl::fromLocalFile(folder.path())});
    QWidget* target = List()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    QCOMPARE(List()->topLevelItemCount(), 3);  // the folder is not a file
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(messages.texts.back(), "These files cannot be played:\n\n" + folder.path() + ": it is a folder, not a file");
    QCOMPARE(List()->ItemText(2, 1), QString("three.cv1"));
  }
};

LUMO_PLAYER_TEST_MAIN(FilePlaybackTest)
#include "file_playback_test.moc"
