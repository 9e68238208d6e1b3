// Snapshots of grid windows: the capture button's menu and folder check, capture and
// capture all with their file names and messages, what the files show, and folders
// too long for a name.

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "widgets/list_ctrl_ex.h"
#include "widgets/button_st.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"

namespace {

// Mean difference per colour component of two pictures brought to one small size.
double Distance(const QImage& a, const QImage& b) {
  const QSize size(32, 24);
  const QImage x = a.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  const QImage y = b.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < size.height(); ++row)
    for (int column = 0; column < size.width(); ++column) {
      const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (size.width() * size.height() * 3);
}

// The path a message names: the text between the message's first word(s) and its end.
QString PathIn(const QString& message, const QString& before) {
  return message.mid(before.size()).trimmed();
}

}  // namespace

class CaptureTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder;
  QString recording;
  QString pictures;
  CLumo_PlayerDlg* window = nullptr;

  void PlayWindowsZeroAndTwo() {
    window->Playback().AddPaths({recording});
    window->Controls().FileList()->topLevelItem(0)->setSelected(true);
    window->Playback().PlaySelected();
    QCOMPARE(window->Grid()->GetWindowValue(2), 2);
    // Window 1 stops: windows 0 and 2 play on.
    window->Engine()->CloseChannel(window->Grid()->GetWindowValue(1));
    window->Grid()->SetWindowValue(1, -1);
    for (int w : {0, 2}) QVERIFY2(WaitForPicture(window->Grid()->GetWindow(w)->surface), "no picture");
  }

 private slots:
  void initTestCase() {
    QString error;
    recording = MakeRecording(folder.path(), "three.264", {3, 6, 320, 240, false}, &error);
    QVERIFY2(!recording.isEmpty(), qPrintable(error));
  }

  void init() {
    window = new CLumo_PlayerDlg(TestSettings());
    QVERIFY(window->OnInitDialog());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window->Button(IDC_MODE_FILES), Qt::LeftButton);
    static int run = 0;
    pictures = folder.filePath(QString("pictures%1").arg(++run));
    QVERIFY(QDir().mkpath(pictures));
    window->SetFolders({pictures.toStdString(), window->Folders().videoPath});
  }

  void cleanup() {
    window->OnDestroy();
    delete window;
  }

  void SnapshotPathTable() {
    const QDateTime when(QDate(2024, 5, 6), QTime(9, 30, 15));
    const struct {
      std::string folder;
      int value;
      bool fits;
      const char* path;
    } cases[] = {
        {"/pics", 2, true, "/pics/2024050609301502.jpg"},
        {"/pics", 127, true, "/pics/20240506093015127.jpg"},
        {std::string(238, 'a'), 0, true, nullptr},   // 238 + 21 = 259 characters
        {std::string(239, 'a'), 0, false, nullptr},  // one more does not fit
        {std::string(2000, 'a'), 5, false, nullptr},
    };
    for (const auto& c : cases) {
      char path[CCaptureCommands::kPathSize];
      QCOMPARE(CCaptureCommands::SnapshotPath(c.folder, when, c.value, path), c.fits);
      if (c.path) QCOMPARE(std::string(path), std::string(c.path));
      if (c.fits) QCOMPARE(std::strlen(path), c.folder.size() + 1 + 14 + (c.value > 99 ? 3 : 2) + 4);
    }
  }

  void CaptureAllSavesWhatWindowsZeroAndTwoShow() {
    PlayWindowsZeroAndTwo();
    window->Playback().Pause();
    QImage shown[3];
    for (int w : {0, 2}) {
      QVERIFY(WaitForStillPicture(window->Grid()->GetWindow(w)->surface));
      shown[w] = Picture(window->Grid()->GetWindow(w)->surface);
    }
    MessageCatcher messages;
    window->Capture().CaptureAll();
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(messages.captions, (QStringList{"Lumo Player", "Lumo Player"}));
    QString saved[3];
    for (int i = 0; i < 2; ++i) {
      const int w = i * 2;
      QVERIFY2(messages.texts[i].startsWith("Picture saved: ") && messages.texts[i].endsWith(".jpg "),
               qPrintable(messages.texts[i]));
      saved[w] = PathIn(messages.texts[i], "Picture saved:");
      const QRegularExpression name(QString("^%1/\\d{14}%2\\.jpg$")
                                        .arg(QRegularExpression::escape(pictures), QString::asprintf("%02d", w)));
      QVERIFY2(name.match(saved[w]).hasMatch(), qPrintable(saved[w]));
    }
    const QImage file0(saved[0]), file2(saved[2]);
    QVERIFY(!file0.isNull() && !file2.isNull());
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
    QTest::mouseClick(window->Button(IDC_CAPTURE), Qt::LeftButton);
    QCOMPARE(picker.texts, (QStringList{"Capture window", "Capture all windows"}));
    QCOMPARE(messages.texts.size(), 1);
    const QString prefix = "Picture saved: ";
    QVERIFY2(messages.texts[0].startsWith(prefix) && messages.texts[0].endsWith("02.jpg"), qPrintable(messages.texts[0]));
    QVERIFY(QFileInfo(PathIn(messages.texts[0], prefix)).size() > 0);

    // The list's context menu offers capture all.
    messages.texts.clear();
    picker.Pick(32773);
    emit window->Controls().FileList()->customContextMenuRequested(
        window->Controls().FileList()->visualItemRect(window->Controls().FileList()->topLevelItem(0)).center());
    QCOMPARE(messages.texts.size(), 2);

    // No snapshot folder: Text::FolderMissing instead of the menu.
    messages.texts.clear();
    window->SetFolders({folder.filePath("missing").toStdString(), window->Folders().videoPath});
    picker.texts.clear();
    picker.Pick(0);
    QTest::mouseClick(window->Button(IDC_CAPTURE), Qt::LeftButton);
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
      QCOMPARE(messages.texts, (QStringList{"The picture could not be saved for window 0",
                                            "The picture could not be saved for window 2"}));
      messages.texts.clear();
      window->Grid()->Select(PANEL_KIND_WINDOW, 0);
      window->Capture().CaptureSelected();
      QCOMPARE(messages.texts, QStringList{"The picture could not be saved."});
    }
  }
};

LUMO_PLAYER_TEST_MAIN(CaptureTest)
#include "capture_test.moc"
