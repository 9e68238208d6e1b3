// Snapshots of grid windows: the capture button's menu and folder check, capture and
// capture all with their file names in a notice (whose button opens the folder), what
// the files show, names never taken twice, and folders too long for a name.

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "widgets/report_list.h"
#include "widgets/image_button.h"
#include "exif/jpeg_exif.h"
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

namespace {

// The path a message names: the text between the message's first word(s) and its end.
QString PathIn(const QString& message, const QString& before) {
  return message.mid(before.size()).trimmed();
}

}  // namespace

class CaptureTest : public FilesWindowFixture {
  Q_OBJECT

 public slots:
  // Stands in for the desktop's file manager.
  void OpenUrl(const QUrl& url) { opened << url.toLocalFile(); }

 private:
  QStringList opened;

  void PlayWindowsZeroAndTwo() {
    window->Playback().Files().AddPaths({recording});
    window->Controls().FileList()->topLevelItem(0)->setSelected(true);
    window->Playback().PlaySelected();
    QCOMPARE(window->Grid()->GetWindowValue(2), 2);
    // Window 1 stops: windows 0 and 2 play on.
    window->Engine()->CloseChannel(window->Grid()->GetWindowValue(1));
    window->Grid()->SetWindowValue(1, -1);
    for (int w : {0, 2}) QVERIFY2(WaitForPicture(window->Grid()->GetWindow(w)->surface), "no picture");
  }

 private slots:
  void initTestCase() { MakeFixtureRecording("three.264", {3, 6, 320, 240, false}); }
  void init() { OpenWindow(); }
  void cleanup() { CloseWindow(); }

  void SnapshotNamesAndReservedPaths() {
    const QDateTime when(QDate(2019, 3, 5), QTime(9, 30, 17, 120));
    QCOMPARE(CCaptureCommands::SnapshotName(when, 2), QString("20190305-093017.120-ch02"));
    QCOMPARE(CCaptureCommands::SnapshotName(when.addMSecs(-120), 128), QString("20190305-093017.000-ch128"));
    // The start of a file record; none in an empty one (live and remote channels).
    FileInfo info{};
    QVERIFY(!CCaptureCommands::RecordingStart(info).isValid());
    info.startYear = 19, info.startMonth = 3, info.startDay = 5, info.startHour = 9, info.startMinute = 30,
    info.startSecond = 15;
    QCOMPARE(CCaptureCommands::RecordingStart(info), QDateTime(QDate(2019, 3, 5), QTime(9, 30, 15), Qt::UTC));

    // An existing picture is never overwritten: the next free suffix is taken.
    const std::string here = pictures.toStdString();
    const struct {
      std::string folder;
      const char* suffix;
      std::string path;  // empty: no path
    } cases[] = {
        {here, "", here + "/name.jpg"},
        {here, "", here + "/name-2.jpg"},
        {here, "-zoom", here + "/name-zoom.jpg"},
        {here, "", here + "/name-3.jpg"},
        {std::string(251, 'a'), "", ""},  // 251 + 9 = 260 characters: one too many
        {folder.filePath("no/such").toStdString(), "", ""},
    };
    for (const auto& c : cases)
      QCOMPARE(CCaptureCommands::ReservePath(c.folder, "name", c.suffix), c.path);
    QCOMPARE(QFileInfo(pictures + "/name.jpg").size(), 0);
  }

  void CaptureAllSavesWhatWindowsZeroAndTwoShow() {
    PlayWindowsZeroAndTwo();
    window->Playback().Pause();
    QImage shown[3];
    for (int w : {0, 2}) {
      QVERIFY(WaitForStillPicture(window->Grid()->GetWindow(w)->surface));
      shown[w] = Picture(window->Grid()->GetWindow(w)->surface);
    }
    // What was saved is said in a notice that asks for no click, with its folder.
    MessageCatcher messages;
    window->Capture().CaptureAll();
    QCoreApplication::processEvents();
    QCOMPARE(messages.texts, QStringList());
    const QStringList lines = NoticeText(window).split('\n');
    QCOMPARE(window->findChild<NoticeBar*>()->Folder(), pictures);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QString("Pictures saved in %1:").arg(pictures));
    QString saved[3];
    for (int i = 0; i < 2; ++i) {
      const int w = i * 2;
      // The recording began 2024-05-06 09:30:15; the names count from channel 1.
      const QRegularExpression name(QString("^20240506-0930\\d\\d\\.\\d{3}-ch%1\\.jpg$").arg(w + 1, 2, 10, QChar('0')));
      QVERIFY2(name.match(lines[i + 1]).hasMatch(), qPrintable(lines[i + 1]));
      saved[w] = pictures + "/" + lines[i + 1];
      // Its EXIF says when the picture was taken, to the millisecond of its name, and
      // which channel took it.
      QFile file(saved[w]);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray bytes = file.readAll();
      JpegExif exif;
      QVERIFY(ReadJpegExif(std::vector<uint8_t>(bytes.begin(), bytes.end()), exif));
      const QString stamp = lines[i + 1].left(19);  // "20240506-093017.120"
      QCOMPARE(QString::fromStdString(exif.dateTime),
               QString("%1:%2:%3 %4:%5:%6")
                   .arg(stamp.mid(0, 4), stamp.mid(4, 2), stamp.mid(6, 2), stamp.mid(9, 2), stamp.mid(11, 2),
                        stamp.mid(13, 2)));
      QCOMPARE(exif.subSecondMs, stamp.mid(16, 3).toInt());
      QVERIFY(!exif.utcOffset.empty());
      QCOMPARE(QString::fromStdString(exif.description), QString("channel %1").arg(w + 1));
    }
    const QImage file0(saved[0]), file2(saved[2]);
    QVERIFY(!file0.isNull() && !file2.isNull());
    QCOMPARE(file0.size(), QSize(320, 240));
    // Each file shows its own window's picture, not the other one's.
    QVERIFY2(Distance(file0, shown[0]) < 20, qPrintable(QString::number(Distance(file0, shown[0]))));
    QVERIFY2(Distance(file2, shown[2]) < 20, qPrintable(QString::number(Distance(file2, shown[2]))));
    QVERIFY(Distance(file0, shown[2]) > Distance(file0, shown[0]) + 10);
    QVERIFY(Distance(file2, shown[0]) > Distance(file2, shown[2]) + 10);
  }

  void CaptureTheSelectedWindowAndTheButtonMenu() {
    PlayWindowsZeroAndTwo();
    MessageCatcher messages;
    // An empty selected window: nothing happens.
    window->Grid()->Select(PANEL_KIND_WINDOW, 1);
    window->Capture().CaptureSelected();
    QCoreApplication::processEvents();
    QVERIFY(messages.texts.isEmpty());

    window->Grid()->Select(PANEL_KIND_WINDOW, 2);
    MenuPicker picker;
    picker.Pick(CCaptureCommands::ID_CAPTURE);
    QTest::mouseClick(window->Buttons().capture, Qt::LeftButton);
    QCOMPARE(picker.texts, (QStringList{"Capture window", "Capture all windows"}));
    QCOMPARE(messages.texts, QStringList());
    const QString prefix = "Picture saved: ";
    const QString said = NoticeText(window);
    QVERIFY2(said.startsWith(prefix) && said.endsWith("-ch03.jpg"), qPrintable(said));
    QVERIFY(QFileInfo(PathIn(said, prefix)).size() > 0);
    // Its button opens the picture folder.
    QDesktopServices::setUrlHandler("file", this, "OpenUrl");
    QTest::mouseClick(window->findChild<QPushButton*>("noticeOpenFolder"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(opened, QStringList{pictures});

    // The list's context menu offers capture all.
    picker.Pick(32773);
    emit window->Controls().FileList()->customContextMenuRequested(
        window->Controls().FileList()->visualItemRect(window->Controls().FileList()->topLevelItem(0)).center());
    QCOMPARE(NoticeText(window).split('\n').size(), 3);
    QCOMPARE(messages.texts, QStringList());

    // No snapshot folder: Text::FolderMissing instead of the menu.
    window->SetFolders({folder.filePath("missing").toStdString(), window->Folders().videoPath});
    picker.texts.clear();
    picker.Pick(0);
    QTest::mouseClick(window->Buttons().capture, Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList{"The folder does not exist. Choose one in the settings."});
  }

  void FailuresAreReported() {
    PlayWindowsZeroAndTwo();
    MessageCatcher messages;
    // A folder so long that no name fits, then one the engine cannot write into.
    for (const std::string& folderPath : {"/" + std::string(300, 'p'), folder.filePath("no/such").toStdString()}) {
      messages.texts.clear();
      window->SetFolders({folderPath, window->Folders().videoPath});
      window->Capture().CaptureAll();
      QCOMPARE(messages.texts, QStringList{"The picture could not be saved for window 0\n"
                                           "The picture could not be saved for window 2"});
      messages.texts.clear();
      window->Grid()->Select(PANEL_KIND_WINDOW, 0);
      window->Capture().CaptureSelected();
      QCOMPARE(messages.texts, QStringList{"The picture could not be saved."});
    }
  }
};

LUMO_PLAYER_TEST_MAIN(CaptureTest)
#include "capture_test.moc"
