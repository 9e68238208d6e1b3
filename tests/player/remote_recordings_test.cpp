// The remote recordings panel and remote playback in the main window, with the real
// engine and device library against lumo_unit_sim on loopback addresses of the test's
// own (one unit at the recordings' pace, one sending as fast as it can): the day's
// search and its list, the span check of the download options, playing a recording
// into the grid (channel mask, pause, seek, the finished event), and downloads
// compared frame by frame with the unit's source, also onto a disk that fills up.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "app/services/resource_paths.h"
#include "avfile/avfile.h"
#include "device/download_span_dialog.h"
#include "device/download_worker.h"
#include "device/live_view_panel.h"
#include "device/remote_download.h"
#include "device/remote_recordings_panel.h"
#include "exif/jpeg_exif.h"
#include "lumo/lumo_decode.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/file_row.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/remote_playback.h"
#include "platform/memory_window.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "remote_test_support.h"
#include "take_unit.h"
#include "unit_sim_process.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"

namespace {

struct Frame {
  int32_t type, channel;
  uint64_t pts;
  QByteArray bytes;
  bool operator==(const Frame&) const = default;
};

// Every frame of a container file, or of its span from the key frame at or before
// fromPts to untilPts, as the unit sends them.
std::vector<Frame> ReadFrames(const QString& path, uint64_t fromPts = 0, uint64_t untilPts = UINT64_MAX) {
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_CHANNEL_MASK;
  int handle = 0;
  std::vector<Frame> frames;
  if (AVFILE_FEOpenFile(QFile::encodeName(path).constData(), 0xFF, &param, 1, 0, &handle) != AVFILE_OK) return frames;
  if (fromPts) AVFILE_FESeekIFrame(handle, static_cast<uint32_t>(fromPts), static_cast<uint32_t>(fromPts >> 32));
  AVFILE_FRAME frame{};
  while (AVFILE_FEReadFrame(handle, &frame, nullptr) == AVFILE_OK && frame.pts <= untilPts)
    frames.push_back({frame.type, frame.channel, frame.pts,
                      QByteArray(reinterpret_cast<const char*>(frame.data), frame.length)});
  AVFILE_FECloseFile(handle);
  return frames;
}

// The position frames of a container file.
std::vector<Frame> ReadPositions(const QString& path) {
  AVFILE_OPENPARAM param{};
  param.purpose = AVFILE_OPEN_POSITIONS;
  int handle = 0;
  std::vector<Frame> frames;
  if (AVFILE_FEOpenFile(QFile::encodeName(path).constData(), 0, &param, 1, 0, &handle) != AVFILE_OK) return frames;
  AVFILE_FRAME frame{};
  while (AVFILE_FEReadFrame(handle, &frame, nullptr) == AVFILE_OK)
    frames.push_back({frame.type, frame.channel, frame.pts,
                      QByteArray(reinterpret_cast<const char*>(frame.data), frame.length)});
  AVFILE_FECloseFile(handle);
  return frames;
}

AVFILE_FILEINFO InfoOf(const QString& path) {
  AVFILE_FILEINFO info{};
  int handle = 0;
  if (AVFILE_FEOpenFile(QFile::encodeName(path).constData(), 0, nullptr, 0, 0, &handle) == AVFILE_OK) {
    AVFILE_FEGetFileInfo(handle, &info);
    AVFILE_FECloseFile(handle);
  }
  return info;
}

QDateTime LocalTimeOf(const SYSTEMTIME& t) {
  return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds));
}

// Lowers the process's file size limit for as long as it lives: writes past it fail
// as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_before);
    const rlimit small{bytes, m_before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_before); }

 private:
  rlimit m_before{};
};

}  // namespace

class RemoteRecordingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    AVFILE_Initialize();
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    VANLINK_SetLogin("", "");
    QString error;
    m_source = MakeRecording(m_folder.path(), "a.264", {4, 36, 320, 240, true}, &error, {"--gps", "loop"});
    QVERIFY2(!m_source.isEmpty(), qPrintable(error));
    const QString shortOne = MakeRecording(m_folder.path(), "b.cv1", {1, 4, 320, 240, false, "2024-05-06 11:00:00"}, &error);
    QVERIFY2(!shortOne.isEmpty(), qPrintable(error));
    QVERIFY(QFile::copy(shortOne, m_folder.path() + "/a.jpg"));  // a recording, by a name not listed
    QVERIFY2(!MakeRecording(m_folder.path(), "night.264", {1, 20, 320, 240, false, "2024-05-06 23:59:50"}, &error)
                  .isEmpty(),
             qPrintable(error));
    m_paced = std::make_unique<CUnitSimProcess>(m_folder.path(), QStringList{"--listen", TestLoopback(1), "--id", "PACED"});
    m_fast = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(2), "--id", "FAST", "--unpaced"});
    m_failing = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(3), "--id", "FAILING", "--unpaced", "--fail-play-after", "200"});
    QVERIFY2(m_paced->Ready(), m_paced->Output().constData());
    QVERIFY2(m_fast->Ready(), m_fast->Output().constData());
    QVERIFY2(m_failing->Ready(), m_failing->Output().constData());
  }

  void init() {
    m_window = new MainWindow(TestSettings());
    QVERIFY(m_window->OnInitDialog());
    m_live = InstallLivePanel(*m_window, TestSettings());
    m_panel = InstallRemotePanel(*m_window, *m_live);
    m_window->SetFolders({m_videos.path().toStdString(), m_videos.path().toStdString()});
    m_window->show();
    UseUnit("PACED", TestLoopback(1));
    m_window->EnterMode(VIEW_REMOTE);
  }

  void cleanup() {
    m_window->OnDestroy();
    delete m_window;
    m_panel = nullptr;
    m_live = nullptr;
    for (const QString& name : QDir(m_videos.path()).entryList(QDir::Files)) QFile::remove(m_videos.filePath(name));
  }

  void cleanupTestCase() {
    m_paced.reset();
    m_fast.reset();
    m_failing.reset();
    VANLINK_UnInitialize();
  }

  void ADayWithoutRecordingsLeavesThePlaceholder() {
    MessageTaker messages;
    Search(QDate(2024, 5, 7));
    QCOMPARE(m_panel->List()->topLevelItemCount(), 1);
    QCOMPARE(m_panel->List()->ItemData(0), -1);
    QCOMPARE(m_panel->RecordCount(), 0);
    QVERIFY(messages.Saw(Text::NoRecordings));
  }

  void OnlyContainerRecordingsAreListedAndASecondSearchClearsFirst() {
    MessageTaker messages;
    for (int search = 0; search < 2; ++search) {
      Search(QDate(2024, 5, 6));
      QCOMPARE(m_panel->RecordCount(), 3);
      QStringList names;
      for (int row = 0; row < 3; ++row) names << m_panel->List()->ItemText(row, 2);
      QCOMPARE(names, (QStringList{"a.264", "b.cv1", "night.264"}));
      QCOMPARE(m_panel->List()->ItemText(0, 0), QString("09:30:15"));
      QCOMPARE(m_panel->List()->ItemText(1, 0), QString("11:00:00"));
    }
    QVERIFY(!messages.Saw(Text::NoRecordings));  // a search that listed recordings just ends
  }

  // A unit whose key changed since it was chosen: the search says so, with both keys.
  void ASearchOfAUnitWithAnotherKeySaysWhy() {
    auto unit = std::make_unique<CUnitSimProcess>(m_folder.path(),
                                                  QStringList{"--listen", TestLoopback(4), "--id", "KEYED", "--other-key"});
    QVERIFY2(unit->Ready(), unit->Output().constData());
    UseUnit("KEYED", TestLoopback(4));  // pinned on this first contact
    char pinned[VANLINK_FINGERPRINT_SIZE] = {}, presented[VANLINK_FINGERPRINT_SIZE] = {};
    QCOMPARE(VANLINK_GetUnitKey(TestLoopback(4).toUtf8().constData(), pinned, presented), VANLINK_OK);
    QCOMPARE(std::strlen(pinned), size_t{64});
    unit.reset();  // the unit again, with a new key
    unit = std::make_unique<CUnitSimProcess>(m_folder.path(),
                                             QStringList{"--listen", TestLoopback(4), "--id", "KEYED", "--other-key"});
    QVERIFY2(unit->Ready(), unit->Output().constData());
    MessageTaker messages;
    Search(QDate(2024, 5, 6));
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, kWaitMs);
    QVERIFY2(messages.texts[0].contains("showed another key"), qPrintable(messages.texts[0]));
    QVERIFY(messages.texts[0].contains(QString::fromLatin1(pinned, 8)));
    QCOMPARE(m_panel->RecordCount(), 0);
    QCOMPARE(VANLINK_ForgetUnit(TestLoopback(4).toUtf8().constData()), VANLINK_OK);
  }

  // The options dialog's check, on a day's times: start 10:00:00, allowed 0..endOffset.
  void TheDownloadSpanIsChecked_data() {
    QTest::addColumn<int>("endOffset");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("inside") << 120 << 10 << 40 << true;
    QTest::newRow("whole") << 120 << 0 << 120 << true;
    QTest::newRow("begin equals end") << 120 << 30 << 30 << false;
    QTest::newRow("end before begin") << 120 << 40 << 30 << false;
    QTest::newRow("past the end") << 120 << 0 << 121 << false;
    QTest::newRow("before the start") << 120 << -1 << 30 << false;
    // A recording across midnight (23:59:50 to 00:00:10) has a negative length.
    QTest::newRow("across midnight, from its start") << -86380 << 0 << 20 << false;
    QTest::newRow("across midnight, within the day") << -86380 << 0 << 9 << false;
  }
  void TheDownloadSpanIsChecked() {
    QFETCH(int, endOffset);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(bool, accepted);
    MessageTaker messages;
    DownloadSpanDialog options;
    options.Span().referenceTime = QDateTime(QDate(2000, 5, 6), QTime(10, 0, 0));
    options.Span().beginTime = options.Span().referenceTime.addSecs(begin);
    options.Span().endTime = options.Span().referenceTime.addSecs(end);
    options.Span().beginOffset = 0;
    options.Span().endOffset = endOffset;
    options.ShowTimes();
    options.OnOK();
    QCOMPARE(options.result() == QDialog::Accepted, accepted);
    QCOMPARE(messages.Saw(Text::SpanInvalid), !accepted);
    if (accepted) QCOMPARE(std::pair(options.Span().beginOffset, options.Span().endOffset), std::pair(begin, end));
  }

  void ARecordingAcrossMidnightCannotBeDownloaded() {
    MessageTaker messages;
    Search(QDate(2024, 5, 6));
    SelectRow(2);
    // Every choice is refused; the dialog stays until it is cancelled.
    auto* poll = new QTimer;
    int tries = 0;
    connect(poll, &QTimer::timeout, poll, [&, poll] {
      auto* dialog = qobject_cast<DownloadSpanDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (++tries <= 3) {
        dialog->EndPicker()->setDateTime(dialog->Span().referenceTime.addSecs(tries * 5));
        dialog->findChild<QPushButton*>("ok")->click();
        return;
      }
      dialog->reject();
      poll->deleteLater();
    });
    poll->start(30);
    m_panel->OnDown();
    QCOMPARE(messages.texts.count(AppText(Text::SpanInvalid)), 3);
    QVERIFY(!m_panel->Downloading());
  }

  void AChannelMaskOpensEveryChannelUpToTheHighest() {
    Search(QDate(2024, 5, 6));
    RecordFileInfo record = m_panel->Record(0);
    record.channelMask = 0b0101;
    std::array<int, CRemotePlayback::kWindows> windows;
    QCOMPARE(Remote().StartRemotePlayback(TestLoopback(1).toStdString(), 0, record, windows), 0);
    QCOMPARE(std::vector<int>(windows.begin(), windows.begin() + 4), (std::vector<int>{0, 1, 2, -1}));
    for (int w = 0; w < 3; ++w) QVERIFY(Remote().PortOfWindow(w) >= 0);
    QCOMPARE(Remote().PortOfWindow(3), -1);
    // Channels 0 and 2 play; channel 1 was not recorded and its window shows nothing.
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(0) >= 1 && PlayTime(2) >= 1; }, kWaitMs));
    QCOMPARE(PlayTime(1), 0);
    // Stopping a window without a channel closes nothing: engine channel 0 plays on.
    QCOMPARE(Remote().PortOfWindow(0), 0);
    const int before = PlayTime(0);
    Remote().StopRemoteWindow(3);
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(0) > before; }, kWaitMs));
    Remote().StopAllRemote();
    for (int w = 0; w < 4; ++w) QCOMPARE(m_window->Grid()->GetWindowValue(w), -1);
    QCOMPARE(Remote().ConnectionCount(), size_t{0});
  }

  // Rows past 1023 play and are tracked like the first ones.
  void ARecordingFarDownTheListPlaysAndIsTracked() {
    Search(QDate(2024, 5, 6));
    const RecordFileInfo record = m_panel->Record(0);
    while (m_panel->RecordCount() < 1100) m_panel->AddRecord(record);
    SelectRow(1050);
    m_window->Buttons().play->click();
    QCOMPARE(m_panel->RowWindows(1050)[0], 0);
    m_panel->List()->clearSelection();
    m_window->Grid()->SelectCell(m_window->Grid()->GetWindow(3));
    QVERIFY(m_panel->List()->topLevelItem(1050)->isSelected());
    QVERIFY(!m_panel->List()->topLevelItem(0)->isSelected());
    m_window->Buttons().stop->click();
    QCOMPARE(m_panel->RowWindows(1050)[0], -1);
    QCOMPARE(Remote().PortOfWindow(0), -1);
    QCOMPARE(m_window->Buttons().positionLabel->text(), QString("00:00:00"));
  }

  void PauseStopsEveryWindowOfTheConnectionAndTheGridSelectsItsRow() {
    PlayRow(0);
    QCOMPARE(std::vector<int>(m_panel->RowWindows(0).begin(), m_panel->RowWindows(0).end()),
             (std::vector<int>{0, 1, 2, 3, -1, -1, -1, -1}));
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(3) >= 1; }, kWaitMs));
    m_window->Grid()->SelectCell(m_window->Grid()->GetWindow(1));
    Remote().ToggleRemotePause();
    for (int w = 0; w < 4; ++w) QVERIFY(Remote().Paused(w));
    std::vector<int> held;
    for (int w = 0; w < 4; ++w) held.push_back(PlayTime(w));
    PlayBesideFor(2);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!Remote().Paused(4));
    for (int w = 0; w < 4; ++w) QCOMPARE(PlayTime(w), held[static_cast<size_t>(w)]);
    m_window->Grid()->SelectCell(m_window->Grid()->GetWindow(1));
    Remote().ToggleRemotePause();
    for (int w = 0; w < 4; ++w) QVERIFY(!Remote().Paused(w));
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(0) > held[0]; }, kWaitMs));

    // The first window has the sound; the sound list moves it to another window.
    QCOMPARE(Remote().AudioWindow(), 1);
    QComboBox* sound = m_window->Controls().AudioSelector();
    sound->setCurrentIndex(3);
    emit sound->activated(3);
    Remote().OnTimer();
    QCOMPARE(Remote().AudioWindow(), 3);

    // Selecting a window that plays the row selects the row.
    m_panel->List()->clearSelection();
    m_window->Grid()->SelectCell(m_window->Grid()->GetWindow(2));
    QVERIFY(m_panel->List()->topLevelItem(0)->isSelected());
  }

  // A unit faster than the pictures fills the engine channels, so the frames wait in
  // the library's thread for room; paused, they wait for good. A stop still returns.
  void AStopDoesNotWaitForAFrameThatWaitsForRoom() {
    UseUnit("FAST", TestLoopback(2));
    PlayRow(0);
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(0) >= 1; }, kWaitMs));
    m_window->Grid()->SelectCell(m_window->Grid()->GetWindow(0));
    Remote().ToggleRemotePause();
    QTest::qWait(500);  // the unit goes on sending: the channels are full by now
    Remote().StopAllRemote();
    QCOMPARE(Remote().ConnectionCount(), size_t{0});
    for (int w = 0; w < 4; ++w) QCOMPARE(Remote().PortOfWindow(w), -1);
  }

  void ASeekReopensTheConnectionAndThePicturesGoOnFromThere() {
    PlayRow(0);
    m_window->Grid()->SelectCell(m_window->Grid()->GetWindow(0));
    // Timer 1 shows the selected window's progress once its stream information came.
    QVERIFY(QTest::qWaitFor([&] { return Remote().CurrentWindow() == 0; }, kWaitMs));
    QCOMPARE(m_window->Controls().Progress()->maximum(), 36);
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(0) >= 1; }, kWaitMs));
    const VANLINK_HANDLE before = Remote().HandleOfWindow(0);
    m_window->Controls().Progress()->setValue(20);
    Remote().OnProgressReleased();
    QCOMPARE(Remote().StartSec(), 20);
    QVERIFY(Remote().HandleOfWindow(0) != 0 && Remote().HandleOfWindow(0) != before);
    QCOMPARE(Remote().ConnectionCount(), size_t{1});
    for (int w = 0; w < 4; ++w) QCOMPARE(Remote().HandleOfWindow(w), Remote().HandleOfWindow(0));
    QVERIFY2(QTest::qWaitFor([&] { return PlayTime(0) >= 20; }, kWaitMs), qPrintable(QString::number(PlayTime(0))));
    QVERIFY(PlayTime(0) < 30);
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(0) >= 21; }, kWaitMs));

    // Capture in this mode saves the remote channel's picture.
    QTemporaryDir pictures;
    m_window->SetFolders({pictures.path().toStdString(), m_videos.path().toStdString()});
    MessageTaker messages;
    m_window->Capture().CaptureSelected();
    const QStringList saved = QDir(pictures.path()).entryList({"*.jpg"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    // Its EXIF names the unit and the channel, and when the picture was taken.
    QFile file(pictures.filePath(saved[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    JpegExif exif;
    QVERIFY(ReadJpegExif(std::vector<uint8_t>(bytes.begin(), bytes.end()), exif));
    QCOMPARE(QString::fromStdString(exif.description), QString("PACED channel 1"));
    QVERIFY(!exif.dateTime.empty() && exif.subSecondMs >= 0 && !exif.utcOffset.empty());
  }

  // Paused, a jump between key frames (the unit sends from the one before) shows the
  // picture at its target, and the picture time says so.
  void APausedSeekShowsThePictureAtItsTarget() {
    PlayRow(0);
    m_window->Grid()->SelectCell(m_window->Grid()->GetWindow(0));
    QVERIFY(QTest::qWaitFor([&] { return Remote().CurrentWindow() == 0; }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(0) >= 1; }, kWaitMs));
    Remote().ToggleRemotePause();
    m_window->Controls().Progress()->setValue(21);
    Remote().OnProgressReleased();
    const int port = Remote().PortOfWindow(0);
    const auto pictureMs = [&] { return m_window->Engine()->Control(port, CONTROL_PICTURE_TIME, 0); };
    // The last picture at or before 21 s, at 25 pictures a second.
    const auto atTarget = [&] { return pictureMs() > 21000 - 40 && pictureMs() <= 21000; };
    QVERIFY2(QTest::qWaitFor(atTarget, kWaitMs), qPrintable(QString::number(pictureMs())));
    PlayBesideFor(1);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(atTarget(), qPrintable(QString::number(pictureMs())));
    QCOMPARE(PlayTime(0), 21);
  }

  void TheEndOfTheRecordingSaysVideoFinished() {
    PlayRow(1);
    // Each window's own title strip names its recording and channel, its connection's
    // state and the clock time of its picture.
    const QString recording = FileNameOf(QString::fromUtf8(m_panel->Record(1).fileName));
    CPanelWnd* second = m_window->Grid()->GetWindow(0);
    const QRegularExpression live(QRegularExpression::escape(recording + "  CH01 · Video connect success · ") +
                                  "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
    QVERIFY2(QTest::qWaitFor([&] { return live.match(QString::fromStdString(second->Title())).hasMatch(); }, kWaitMs),
             second->Title().c_str());
    QVERIFY2(QTest::qWaitFor([&] { return m_window->windowTitle() == "Video Finished"; }, kWaitMs),
             qPrintable(m_window->windowTitle()));
    QVERIFY2(QTest::qWaitFor([&] { return second->Title().find(" · Video Finished") != std::string::npos; }, kWaitMs),
             second->Title().c_str());
    QCOMPARE(CRemotePlayback::EventText(-3), QString("Video Finished"));
    QCOMPARE(CRemotePlayback::EventText(VANLINK_EVENT_END_FAILED), QString("Video ended early"));
    QCOMPARE(CRemotePlayback::EventText(7), QString());
  }

  // 30 s of four channels: the file holds exactly the frames the unit sent for the
  // span, with their kinds, channels and time stamps, and starts where the span does.
  void ADownloadKeepsEveryFrameAsTheUnitSentIt() {
    UseUnit("FAST", TestLoopback(2));
    MessageTaker messages;
    DownloadSpan(3, 33);
    QVERIFY(m_panel->Downloading());
    QVERIFY2(QTest::qWaitFor([&] { return messages.SawLike(Text::DownloadCompleteAt); }, kWaitMs),
             qPrintable(messages.texts.join('|')));
    QVERIFY(!m_panel->Downloading());
    QCOMPARE(m_panel->List()->ItemText(0, 3), QString("100%"));
    const QString path = QString::fromStdString(m_panel->DownloadPath());
    QVERIFY(QFileInfo(path).fileName().startsWith("D") && path.endsWith("a.264"));
    QCOMPARE(messages.Like(Text::DownloadCompleteAt), AppText(Text::DownloadCompleteAt).arg(path));
    QCOMPARE(QDir(m_videos.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});

    const AVFILE_FILEINFO source = InfoOf(m_source);
    const std::vector<Frame> expected = ReadFrames(m_source, source.firstPts + 3000000, source.firstPts + 33000000);
    const std::vector<Frame> got = ReadFrames(path);
    QVERIFY(expected.size() > 4 * 25 * 29);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    const AVFILE_FILEINFO info = InfoOf(path);
    QCOMPARE(info.channelMask, uint16_t{0xF});
    QCOMPARE(info.codec, AVFILE_CODEC_H264);
    const qint64 offsetMs = static_cast<qint64>((got.front().pts - source.firstPts) / 1000);
    QCOMPARE(LocalTimeOf(info.start), LocalTimeOf(source.start).addMSecs(offsetMs));
    QVERIFY(offsetMs >= 2000 && offsetMs <= 3000);  // from the key frame at or before the span's begin
    // The recording's positions of the span came too.
    const std::vector<Frame> positions = ReadPositions(path);
    std::vector<Frame> expectedPositions;
    for (const Frame& p : ReadPositions(m_source))
      if (p.pts >= source.firstPts + 3000000 && p.pts <= source.firstPts + 33000000) expectedPositions.push_back(p);
    QVERIFY(expectedPositions.size() >= 29);
    QVERIFY(positions == expectedPositions);
  }

  // A unit that ends the span with a failure status after 200 frames: the download is
  // not complete, what came is kept under its partial name and nothing under its own.
  void AUnitThatEndsTheSpanWithAFailureLeavesAPartialFile() {
    UseUnit("FAILING", TestLoopback(3));
    MessageTaker messages;
    DownloadSpan(0, 30);
    QVERIFY2(QTest::qWaitFor([&] { return messages.SawLike(Text::DownloadEndFailed); }, kWaitMs),
             qPrintable(messages.texts.join('|')));
    QVERIFY(!messages.SawLike(Text::DownloadCompleteAt));
    QVERIFY(!m_panel->Downloading());
    QVERIFY(m_panel->List()->ItemText(0, 3) != "100%");
    const QString path = QString::fromStdString(m_panel->DownloadPath());
    QVERIFY2(path.endsWith("a-partial.264"), qPrintable(path));
    QCOMPARE(QDir(m_videos.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    QCOMPARE(ReadFrames(path).size(), size_t{200});
  }

  // A download connection that fails (as the library reports it) says so and leaves no
  // download running and no file: the next Down asks nothing.
  void AFailedConnectionLeavesNoDownloadRunning() {
    MessageTaker messages;
    DownloadSpan(0, 30);
    QVERIFY(m_panel->Downloading());
    PostMessage(m_panel->Handle(), kMsgDownloadEvent, static_cast<WPARAM>(VANLINK_EVENT_CONNECT_FAILED), 0);
    QVERIFY2(QTest::qWaitFor([&] { return messages.Saw(Text::DownloadError); }, kWaitMs),
             qPrintable(messages.texts.join('|')));
    QVERIFY(!m_panel->Downloading());
    QVERIFY(QDir(m_videos.path()).entryList(QDir::Files).isEmpty());
    UseUnit("FAST", TestLoopback(2));
    ChooseSpan(0, 5);
    m_panel->OnDown();
    QVERIFY2(QTest::qWaitFor([&] { return messages.SawLike(Text::DownloadCompleteAt); }, kWaitMs),
             qPrintable(messages.texts.join('|')));
    QVERIFY(!messages.Saw(Text::DownloadRunning));
  }

  void ADownloadOntoAFullDiskKeepsWhatWasWritten() {
    UseUnit("FAST", TestLoopback(2));
    MessageTaker messages;
    Search(QDate(2024, 5, 6));
    SelectRow(0);
    std::vector<Frame> got;
    {
      FileSizeLimit limit(400 * 1024);
      ChooseSpan(0, 36);
      m_panel->OnDown();
      QVERIFY2(QTest::qWaitFor([&] { return messages.SawLike(Text::DownloadWriteFailed); }, kWaitMs),
               qPrintable(messages.texts.join('|')));
    }
    QVERIFY(!m_panel->Downloading());
    QVERIFY(!messages.SawLike(Text::DownloadCompleteAt));
    QVERIFY(messages.Like(Text::DownloadWriteFailed).contains(AppText(Text::ReasonDiskFull)));
    const QString path = QString::fromStdString(m_panel->DownloadPath());
    QVERIFY(QFile::exists(path));
    QVERIFY2(path.endsWith("-partial.264"), qPrintable(path));
    QCOMPARE(QDir(m_videos.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    QVERIFY(m_panel->List()->ItemText(0, 3) != "100%");
    got = ReadFrames(path);
    const std::vector<Frame> source = ReadFrames(m_source);
    QVERIFY(!got.empty() && got.size() < source.size());
    QVERIFY(std::equal(got.begin(), got.end(), source.begin()));
  }

  void ASecondDownAsksAndCancelKeepsTheDownload() {
    MessageTaker messages;
    DownloadSpan(0, 30);
    QVERIFY(m_panel->Downloading());
    messages.answers = {IDCANCEL};
    m_panel->OnDown();
    QCOMPARE(messages.texts, QStringList{AppText(Text::DownloadRunning)});
    QVERIFY(m_panel->Downloading());
    QVERIFY(QTest::qWaitFor([&] { return !m_panel->List()->ItemText(0, 3).isEmpty(); }, kWaitMs));
    m_panel->OnDown();  // OK: cancelled, its file deleted
    QVERIFY(!m_panel->Downloading());
    QVERIFY(QDir(m_videos.path()).entryList(QDir::Files).isEmpty());
  }

  // A unit faster than the disk is held back once the queue is full, and a stop
  // releases it at once; a finish writes every frame queued.
  void TheDownloadQueueHoldsTheSenderBackAndAStopReleasesIt() {
    RecordFileInfo record{};
    std::strcpy(record.fileName, "x/y\\held.264");
    record.channelMask = 1;
    MemoryWindow notify(1, 1);
    DownloadWorker held(&notify, record, m_videos.path().toStdString());
    const std::vector<uint8_t> frame(400000, 0x11);
    std::atomic<int> pushed{0};
    std::thread sender([&] {
      for (int i = 0; i < 400; ++i, ++pushed)  // 160 MB, more than the queue takes
        held.Push(0, frame.data(), static_cast<int32_t>(frame.size()), VANLINK_FRAME_VIDEO, i * 40000u, 0);
    });
    QVERIFY(QTest::qWaitFor([&] { return pushed >= static_cast<int>(DownloadWorker::kMaxQueuedBytes / frame.size()); },
                            kWaitMs));
    QVERIFY(pushed < 400);  // no worker runs: the sender waits for room
    held.Abandon();
    sender.join();
    QVERIFY(held.Path().empty());

    DownloadWorker written(&notify, record, m_videos.path().toStdString());
    QVERIFY(written.Start());
    for (uint32_t i = 0; i < 50; ++i)
      written.Push(0, frame.data(), 1000, i % 25 ? VANLINK_FRAME_VIDEO : VANLINK_FRAME_VIDEO_KEY, 1000000 + i * 40000, 0);
    QCOMPARE(written.Finish(), 0);
    QVERIFY(written.CoversSpan());  // no span was given: what came is the download
    const QString path = QString::fromStdString(written.Keep(true));
    QVERIFY(QFileInfo(path).fileName().startsWith("D") && path.endsWith("held.264"));
    QCOMPARE(ReadFrames(path).size(), size_t{50});
    QCOMPARE(DownloadWorker::OutputPath("/rec", "a\\ch1.cv1", 1234), std::string("/rec/D00001234ch1.cv1"));
    QCOMPARE(DownloadWorker::OutputPath("/rec", "D01319752a\x01\x1b[31m\xe2\x80\xae.264", 5),
             std::string("/rec/D00000005D01319752a___31m___.264"));
    QCOMPARE(DownloadWorker::OutputPath("/rec", "x/..", 5), std::string("/rec/D00000005.."));
  }

  // A unit that dates the recording on a day that does not exist (31 February) is
  // refused: the worker ends with that reason, and no file is made.
  void AnImpossibleDateIsRefused() {
    RecordFileInfo record{};
    std::strcpy(record.fileName, "feb.264");
    record.channelMask = 1;
    MemoryWindow notify(4, 4);
    DownloadWorker worker(&notify, record, m_videos.path().toStdString(), 0, 10000);
    QVERIFY(worker.Start());
    std::vector<uint8_t> info(120, 0);
    const uint32_t fields[6] = {2024, 2, 31, 10, 0, 0};
    std::memcpy(info.data(), fields, sizeof fields);
    worker.Push(0, info.data(), static_cast<int32_t>(info.size()), VANLINK_FRAME_PLAYBACK_INFO, 0, 0);
    const std::vector<uint8_t> frame(1000, 0x33);
    worker.Push(0, frame.data(), 1000, VANLINK_FRAME_VIDEO_KEY, 1000000, 0);
    QVERIFY(QTest::qWaitFor([&] { return worker.Failed(); }, kWaitMs));
    worker.Abandon();
    QCOMPARE(worker.Failure(), int{kDownloadBadDate});
    QCOMPARE(QString::fromStdString(worker.BadDate()), QString("2024-02-31 10:00:00"));
    const std::vector<PostedMessage> posted = notify.Messages();
    QVERIFY(!posted.empty());
    QCOMPARE(posted.back().message, kMsgDownloadFailed);
    QCOMPARE(static_cast<int>(posted.back().wParam), int{kDownloadBadDate});
    worker.Discard();
    QVERIFY(QDir(m_videos.path()).entryList(QDir::Files).isEmpty());
  }

  // A kill -9 of the player while it downloads leaves no file under the download's
  // name, and the next download into the folder removes what the killed one left.
  void AKilledDownloadLeavesNoFileUnderItsName() {
    RecordFileInfo record{};
    std::strcpy(record.fileName, "killed.264");
    record.channelMask = 1;
    const std::string folder = m_videos.path().toStdString();
    const std::vector<uint8_t> frame(2000, 0x22);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      DownloadWorker worker(nullptr, record, folder, 0, 60000);
      worker.Start();
      for (uint32_t i = 0;; ++i) {
        worker.Push(0, frame.data(), 2000, i % 25 ? VANLINK_FRAME_VIDEO : VANLINK_FRAME_VIDEO_KEY, 1000000 + i * 40000, 0);
        usleep(2000);
      }
    }
    const bool written = QTest::qWaitFor([&] { return !QDir(m_videos.path()).entryList(QDir::Files).isEmpty(); }, kWaitMs);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    QVERIFY(written);
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(m_videos.filePath(QDir(m_videos.path()).entryList(QDir::Files).value(0))).size() > 0; }, kWaitMs));
    for (const QString& name : QDir(m_videos.path()).entryList(QDir::Files))
      QVERIFY2(name.contains(".part-"), qPrintable(name + " is under a download's name"));

    DownloadWorker next(nullptr, record, folder);
    QVERIFY(next.Start());
    next.Push(0, frame.data(), 2000, VANLINK_FRAME_VIDEO_KEY, 1000000, 0);
    QCOMPARE(next.Finish(), 0);
    const QString kept = QString::fromStdString(next.Keep(true));
    QCOMPARE(QDir(m_videos.path()).entryList(QDir::Files), QStringList{QFileInfo(kept).fileName()});
  }

  // Closing the window during a download asks: cancel leaves nothing, keep leaves what
  // came under the partial name, finish keeps the window open until the download ends
  // complete. The unit falls silent while the question is asked, so that the download
  // is still running then however slowly the test runs, and a short span to finish.
  void ClosingTheWindowAsksWhatBecomesOfTheDownload() {
    for (const int answer : {IDNO, IDCANCEL, IDYES}) {
      MessageTaker messages;
      DownloadSpan(0, answer == IDYES ? 5 : 30);
      QVERIFY(QTest::qWaitFor([&] { return !QDir(m_videos.path()).entryList(QDir::Files).isEmpty(); }, kWaitMs));
      m_paced->ToggleStall();
      messages.answers = {answer};
      const bool closes = m_panel->ConfirmClose();
      m_paced->ToggleStall();
      QCOMPARE(messages.texts.size(), 1);
      QVERIFY(messages.SawLike(Text::CloseDuringDownload));
      QCOMPARE(closes, answer != IDYES);
      const QStringList files = QDir(m_videos.path()).entryList(QDir::Files);
      if (answer == IDNO) {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(' ')));
      } else if (answer == IDCANCEL) {
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].endsWith("a-partial.264"));
        QCOMPARE(InfoOf(m_videos.filePath(files[0])).flags & AVFILE_INFO_INDEXED, AVFILE_INFO_INDEXED);
      } else {
        QVERIFY(m_panel->Downloading());
        QVERIFY2(QTest::qWaitFor([&] { return messages.SawLike(Text::DownloadCompleteAt); }, 60000),
                 qPrintable(messages.texts.join('|')));
        QVERIFY(QTest::qWaitFor([&] { return !m_window->isVisible(); }, kWaitMs));
      }
      for (const QString& name : QDir(m_videos.path()).entryList(QDir::Files)) QFile::remove(m_videos.filePath(name));
    }
  }

  // A window destroyed during a download (no one to ask) keeps what came under the
  // partial name, closed.
  void ClosingTheWindowEndsADownloadWithItsFileClosed() {
    MessageTaker messages;
    DownloadSpan(0, 30);
    QVERIFY(QTest::qWaitFor([&] { return !m_panel->List()->ItemText(0, 3).isEmpty(); }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return !QDir(m_videos.path()).entryList(QDir::Files).isEmpty(); }, kWaitMs));
    m_window->OnDestroy();
    QVERIFY(!m_panel->Downloading());
    const QString path = QString::fromStdString(m_panel->DownloadPath());
    QVERIFY(QFile::exists(path));
    QVERIFY2(path.endsWith("-partial.264"), qPrintable(path));
    const std::vector<Frame> got = ReadFrames(path);
    QVERIFY(!got.empty());
    QCOMPARE(InfoOf(path).flags & AVFILE_INFO_INDEXED, AVFILE_INFO_INDEXED);  // closed, not cut off
  }

  void AMissingVideoFolderIsSaid() {
    MessageTaker messages;
    m_window->SetFolders({m_videos.path().toStdString(), (m_videos.path() + "/missing").toStdString()});
    Search(QDate(2024, 5, 6));
    SelectRow(0);
    m_panel->OnDown();
    QCOMPARE(messages.texts, QStringList{AppText(Text::FolderMissing)});
  }

 private:
  CRemotePlayback& Remote() { return m_window->Remote(); }
  int PlayTime(int w) { return m_window->Engine()->GetPlayTime(Remote().PortOfWindow(w)); }

  void UseUnit(const QString& id, const QString& address) { TakeUnitAndWait(*m_live, id, address, "", 4); }

  void Search(const QDate& day) {
    m_panel->DatePicker()->setDate(day);
    m_panel->OnSearch();
    QVERIFY(QTest::qWaitFor([&] { return !m_panel->Searching(); }, kWaitMs));
  }

  // Searches the day of the recordings and downloads a span of the first.
  void DownloadSpan(int begin, int end) {
    Search(QDate(2024, 5, 6));
    SelectRow(0);
    ChooseSpan(begin, end);
    m_panel->OnDown();
  }

  // The first recording's channel 0 in a connection of its own, in window 4 (channel 4,
  // not recorded, makes nine windows), played until it has shown `seconds`: a clock at
  // the unit's pace for what paused windows must not do meanwhile. The grid's
  // selection moves to it.
  void PlayBesideFor(int seconds) {
    RecordFileInfo one = m_panel->Record(0);
    one.channelMask = 0b10001;
    std::array<int, CRemotePlayback::kWindows> windows;
    QCOMPARE(Remote().StartRemotePlayback(TestLoopback(1).toStdString(), 0, one, windows), 0);
    QCOMPARE(windows[0], 4);
    QVERIFY(QTest::qWaitFor([&] { return PlayTime(4) >= seconds; }, kWaitMs));
  }

  void SelectRow(int row) {
    m_panel->List()->clearSelection();
    m_panel->List()->topLevelItem(row)->setSelected(true);
  }

  void PlayRow(int row) {
    Search(QDate(2024, 5, 6));
    SelectRow(row);
    m_window->Buttons().play->click();
    QVERIFY(m_panel->RowWindows(row)[0] != -1);
  }

  QTemporaryDir m_folder, m_videos;
  QString m_source;
  std::unique_ptr<CUnitSimProcess> m_paced, m_fast, m_failing;
  MainWindow* m_window = nullptr;
  LiveViewPanel* m_live = nullptr;
  RemoteRecordingsPanel* m_panel = nullptr;
};

LUMO_PLAYER_TEST_MAIN(RemoteRecordingsTest)
#include "remote_recordings_test.moc"
