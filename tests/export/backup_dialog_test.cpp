// The backup dialog: its template, the rows it takes, its texts, the progress dots,
// failures naming the file, a whole backup of two kinds of recording through the
// engine, and the stop when it closes.

#include "extra/backup_dialog.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/lumo_player_app.h"
#include "app/services/app_texts.h"
#include "app/services/language_x.h"
#include "app/services/resource_paths.h"
#include "app/services/settings.h"
#include "export_fixtures.h"
#include "fixtures/file_bytes.h"
#include "fixtures/run_program.h"
#include "lumo/lumo_decode.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/main_controls.h"
#include "media_check.h"
#include "widgets/report_list.h"

namespace {

class FakeHost : public BackupHost {
 public:
  std::vector<Row> SelectedRows() const override { return rows; }
  CLumo_Decode* Engine() const override { return engine; }
  std::string VideoPath() const override { return videoPath; }

  std::vector<Row> rows;
  CLumo_Decode* engine = nullptr;
  std::string videoPath;
};

template <typename Widget>
Widget* Child(QWidget* parent, const char* name) {
  return parent->findChild<Widget*>(name);
}

QString LabelText(QWidget* dialog, const char* name) { return Child<QLabel>(dialog, name)->text(); }

}  // namespace

class BackupDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    m_engine = CreateDecode();
    QVERIFY(m_engine);
    m_engine->Init(0);
  }
  void cleanupTestCase() { m_engine->Release(); }

  void templateControls() {
    FakeHost host;
    BackupDialog dialog(host);
    QCOMPARE(dialog.objectName(), QString("backupDialog"));
    // The language file's texts (English here), like every other dialog's; not modal.
    QCOMPARE(dialog.windowTitle(), QString("Backup"));
    QVERIFY(!dialog.isModal());
    QCOMPARE(Child<QPushButton>(&dialog, "backUp")->text(), QString("Back up"));
    QCOMPARE(Child<QPushButton>(&dialog, "close")->text(), QString("Close"));
    QCOMPARE(LabelText(&dialog, "progress"), AppText(Text::BackupProgressLabel));
    QCOMPARE(LabelText(&dialog, "fileInfo"), AppText(Text::BackupFileInfo));
    QCOMPARE(LabelText(&dialog, "summary"), AppText(Text::BackupFileList));
    for (const char* name : {"startSeconds", "endSeconds"}) QVERIFY(Child<QLineEdit>(&dialog, name));
    QCOMPARE(Child<QRadioButton>(&dialog, "asf")->text(), QString("ASF"));
    QCOMPARE(Child<QRadioButton>(&dialog, "avi")->text(), QString("AVI"));
    QCOMPARE(Child<QRadioButton>(&dialog, "mp4")->text(), QString("MP4"));
    // The template's rectangles in dialog units, at 3/2 x 13/8 pixels.
    QCOMPARE(Child<QPushButton>(&dialog, "backUp")->geometry(), QRect(237, 186, 75, 22));
    QCOMPARE(dialog.size(), QSize(406, 211));
    dialog.OnInitDialog();
    QVERIFY(Child<QRadioButton>(&dialog, "avi")->isChecked());
  }

  // Rows with their types: only the first 16 that are not "mov" are taken, in order.
  void takesAtMostSixteenFilesSkippingMov() {
    FakeHost host;
    for (int i = 0; i < 20; ++i)
      host.rows.push_back({QString("/rec/f%1.264").arg(i), i == 3 || i == 7 ? "MOV" : "264", QString("start %1").arg(i)});
    BackupDialog dialog(host);
    dialog.OnInitDialog();
    QCOMPARE(dialog.Run().fileCount, 16);
    QCOMPARE(dialog.Run().filePaths[0], QString("/rec/f0.264"));
    QCOMPARE(dialog.Run().filePaths[3], QString("/rec/f4.264"));
    QCOMPARE(dialog.Run().filePaths[15], QString("/rec/f17.264"));
    QCOMPARE(dialog.Run().startTimeText, QString("start 17"));  // the last row read
    QCOMPARE(LabelText(&dialog, "summary"), QString("16 files selected"));
  }

  void aSingleAsfFileShowsItsTimes() {
    lumo_fixtures::TempFolder folder("backup-asf");
    const std::string asf = exporttest::MakeAsfRecording(folder, {.seconds = 6});
    for (const char* type : {"asf", "ASF"}) {
      FakeHost host;
      host.rows = {{QString::fromStdString(asf), type, "2019-03-05 23:59:57"}};
      BackupDialog dialog(host);
      dialog.OnInitDialog();
      QCOMPARE(dialog.Run().endTimeText, QString("2019-03-06 00:00:03"));
      const QString expected =
          QString(type) == "asf"
              ? QString("1 files selected. File: %1 \r\nStart: 2019-03-05 23:59:57 End: 2019-03-06 00:00:03")
                    .arg(QString::fromStdString(asf))
              : QString("1 files selected");
      QCOMPARE(LabelText(&dialog, "summary"), expected);
    }
  }

  void noSelectionDoesNothing() {
    FakeHost host;
    host.engine = m_engine;
    BackupDialog dialog(host);
    dialog.OnInitDialog();
    QCOMPARE(LabelText(&dialog, "summary"), QString("0 files selected"));
    dialog.OnBackup();
    dialog.OnTimer();
    QCOMPARE(dialog.Run().exportProgress, 0);
    QCOMPARE(LabelText(&dialog, "progress"), AppText(Text::BackupProgressLabel));
  }

  void progressTextAndDots() {
    FakeHost host;
    host.rows = {{"/rec/a.264", "264", ""}};
    BackupDialog dialog(host);
    dialog.OnInitDialog();
    dialog.Run().backupRunning = 1;
    dialog.Run().exportProgress = 42;
    QStringList texts;
    for (int i = 0; i < 6; ++i) {
      dialog.OnTimer();
      texts << LabelText(&dialog, "progress");
    }
    const QString base = QString("Progress     42  ");
    const QStringList cycle = {base + "..", base + "...", base + "...."};
    const qsizetype first = cycle.indexOf(texts[0]);
    QVERIFY2(first >= 0, qPrintable(texts[0]));
    for (int i = 0; i < 6; ++i) QCOMPARE(texts[i], cycle[(first + i) % 3]);
  }

  void aNonNumericSpanIsRefused() {
    FakeHost host;
    host.rows = {{"/rec/a.264", "264", ""}};
    BackupDialog dialog(host);
    QStringList shown;
    dialog.SetFailureShown([&](const QString& text) { shown << text; });
    dialog.OnInitDialog();
    Child<QLineEdit>(&dialog, "startSeconds")->setText("");
    dialog.OnBackup();
    QCOMPARE(dialog.Run().backupRunning, 0);
    QCOMPARE(shown.size(), 1);
  }

  // A file the export cannot read and a job that fails: each shows a message naming
  // the file and the reason, and the backup moves on; a good file in between is
  // written, named at the end with its folder, and 100 is said only when all are.
  void failuresNameTheFileAndTheBackupGoesOn() {
    lumo_fixtures::TempFolder folder("backup-fail");
    const std::string good = exporttest::MakeContainerRecording(folder, {.seconds = 3});
    const std::string notes = folder.Path("notes.264");
    lumo_fixtures::WriteBytes(notes, std::vector<uint8_t>(3000, 7));
    const std::string wmv = folder.Path("wmv.asf");  // pictures of another codec, named in the message
    QCOMPARE(lumo_fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc=size=320x240:rate=25:duration=1", "-c:v", "wmv2", "-f", "asf", wmv}),
             0);
    FakeHost host;
    host.engine = m_engine;
    host.videoPath = folder.Path("out/backup");  // made by the dialog, parents too
    host.rows = {{QString::fromStdString(notes), "264", ""},
                 {QString::fromStdString(wmv), "asf", ""},
                 {QString::fromStdString(good), "264", ""}};
    BackupDialog dialog(host);
    QStringList shown;
    dialog.SetFailureShown([&](const QString& text) { shown << text; });
    dialog.OnInitDialog();
    Child<QRadioButton>(&dialog, "mp4")->setChecked(true);
    dialog.OnBackup();
    QCOMPARE(dialog.Run().aviChecked, 2);
    RunUntilDone(dialog);
    QCOMPARE(shown, (QStringList{AppText(Text::BackupFailed).arg(AppText(Text::ReasonNotRecording), QString::fromStdString(notes)),
                                 AppText(Text::BackupFailed).arg(AppText(Text::ReasonVideoCodec).arg("WMV2"), QString::fromStdString(wmv))}));
    QVERIFY(shown[1].contains("the video is WMV2, not H.264 or H.265"));
    const std::vector<std::string> files = exporttest::FilesIn(host.videoPath);
    QCOMPARE(files.size(), size_t{1});
    QVERIFY(files[0].starts_with("rec") && files[0].ends_with(".mp4"));
    QCOMPARE(dialog.Outputs(), QStringList{QString::fromStdString(host.videoPath + "/" + files[0])});
    QCOMPARE(LabelText(&dialog, "summary"),
             AppText(Text::BackupDoneFailed)
                 .arg(3)
                 .arg(2)
                 .arg(QString::fromStdString(files[0]), QString::fromStdString(host.videoPath)));
    QCOMPARE(LabelText(&dialog, "progress"), QString("Progress     -  "));

    // The job's failure message finishes the file as failed.
    dialog.Run().backupRunning = 1;
    dialog.Run().fileCount = 1;
    dialog.Run().exportProgress = 30;
    dialog.OnExportProgress(static_cast<WPARAM>(static_cast<intptr_t>(JOB_DISK_FULL)), 100);
    dialog.OnTimer();
    QCOMPARE(shown.size(), 3);
    QVERIFY2(shown[2].contains(AppText(Text::ReasonDiskFull)), qPrintable(shown[2]));
    QCOMPARE(dialog.Run().backupRunning, 0);
  }

  // A backup whose video folder lies on a full disk: every file fails with the full
  // disk as its reason, nothing is written, and it never says complete or 100.
  void aFullDiskFailsEveryFileWithItsReason() {
    lumo_fixtures::TempFolder folder("backup-full");
    const std::string source = exporttest::MakeContainerRecording(folder, {.seconds = 6, .width = 704, .height = 576});
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      FakeHost host;
      host.engine = m_engine;
      host.videoPath = folder.Path("out");
      host.rows = {{QString::fromStdString(source), "264", ""}, {QString::fromStdString(source), "264", ""}};
      BackupDialog dialog(host);
      QStringList shown;
      dialog.SetFailureShown([&](const QString& text) { shown << text; });
      dialog.OnInitDialog();
      dialog.OnBackup();
      for (int tick = 0; tick < 20000 && dialog.Run().backupRunning; ++tick) {
        QCoreApplication::processEvents();
        dialog.OnTimer();
        QTest::qWait(5);
      }
      const QString expected = AppText(Text::BackupFailed).arg(AppText(Text::ReasonDiskFull), QString::fromStdString(source));
      const bool ok = shown == QStringList{expected, expected} && dialog.Outputs().isEmpty() &&
                      !LabelText(&dialog, "progress").contains("100") &&
                      LabelText(&dialog, "summary") ==
                          AppText(Text::BackupDoneFailed)
                              .arg(2)
                              .arg(2)
                              .arg(AppText(Text::BackupNothingWritten), QString::fromStdString(host.videoPath));
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(exporttest::FilesIn(folder.Path("out")).empty());
  }

  // Both kinds of recording backed up as AVI through the engine, then a close while
  // a long export runs stops it and leaves no file.
  void backsUpAsfAndContainerFilesAndStopsOnClose() {
    lumo_fixtures::TempFolder folder("backup-run");
    const std::string asf = exporttest::MakeAsfRecording(folder, {.seconds = 4});
    const std::string container = exporttest::MakeContainerRecording(folder, {.seconds = 4, .channelMask = 0b11});
    FakeHost host;
    host.engine = m_engine;
    host.videoPath = folder.Path("out");
    host.rows = {{QString::fromStdString(asf), "asf", ""}, {QString::fromStdString(container), "264", ""}};
    {
      BackupDialog dialog(host);
      dialog.SetFailureShown([](const QString& text) { QFAIL(qPrintable(text)); });
      dialog.OnInitDialog();
      Child<QLineEdit>(&dialog, "startSeconds")->setText("1");
      Child<QLineEdit>(&dialog, "endSeconds")->setText("3");
      dialog.OnBackup();
      QCOMPARE(dialog.Run().startSeconds, 1);
      QCOMPARE(dialog.Run().endSeconds, 3);
      RunUntilDone(dialog);
    }
    const std::vector<std::string> files = exporttest::FilesIn(host.videoPath);
    QCOMPARE(files.size(), size_t{3});  // the ASF recording, and one file per channel of the container
    for (const std::string& f : files) QVERIFY2(f.ends_with(".avi"), f.c_str());

    lumo_fixtures::TempFolder closed("backup-close");
    const std::string longer = LongRecording();
    host.videoPath = closed.Path();
    host.rows = {{QString::fromStdString(longer), "asf", ""}};
    {
      BackupDialog dialog(host);
      dialog.OnInitDialog();
      dialog.OnBackup();
      dialog.OnTimer();  // starts the export
      QCOMPARE(dialog.Run().exportProgress, 1);
    }  // destroyed at once: the export stops
    QCOMPARE(m_engine->StopExport(), 0);
    QVERIFY(exporttest::FilesIn(closed.Path()).empty());
  }

  // Closing the main window during a backup asks finish, cancel or keep. Cancel leaves
  // no output; keep leaves at most the one output, readable: "-partial" when the stop
  // came in its middle (the export's own test stops it there for sure; here the job
  // runs on while the question is shown), and no temporary file either way.
  void closingTheWindowAsksWhatBecomesOfTheBackup() {
    const std::string longer = LongRecording();
    for (const int answer : {IDNO, IDCANCEL}) {
      lumo_fixtures::TempFolder out(answer == IDNO ? "backup-close-cancel" : "backup-close-keep");
      FakeHost host;
      host.engine = m_engine;
      host.videoPath = out.Path();
      host.rows = {{QString::fromStdString(longer), "asf", ""}};
      BackupDialog dialog(host);
      dialog.OnInitDialog();
      dialog.OnBackup();
      dialog.OnTimer();  // starts the export
      QString asked;
      QStringList buttons;
      QTimer answerer;  // answers the question as soon as it is shown
      connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        asked = box->text();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        for (QAbstractButton* button : box->buttons())
          if (button->property("result").toInt() == answer) button->click();
      });
      answerer.start(1);
      QVERIFY(dialog.ConfirmClose());
      QCOMPARE(asked, AppText(Text::CloseDuringBackup).arg(QString::fromStdString(longer)));
      buttons.sort();
      QStringList expected{AppText(Text::FinishDownload), AppText(Text::CancelBackup), AppText(Text::KeepDone)};
      expected.sort();
      QCOMPARE(buttons, expected);
      QCOMPARE(m_engine->StopExport(), 0);  // no export runs any more
      const std::vector<std::string> files = exporttest::FilesIn(out.Path());
      for (const std::string& file : files) QVERIFY2(file.find(".part-") == std::string::npos, file.c_str());
      if (answer == IDNO) {
        for (const std::string& file : files) QVERIFY2(file.find("-partial") == std::string::npos, file.c_str());
        continue;
      }
      QVERIFY(files.size() <= 1);
      for (const std::string& file : files) {
        const exporttest::ProbeResult probe = exporttest::Probe(out.Path(file));
        QVERIFY2(probe.ok, probe.errors.c_str());
        QVERIFY(probe.durationSec > 0);
        if (file.ends_with("-partial.avi")) QVERIFY(probe.durationSec < 59.5);
        QCOMPARE(exporttest::DecodeMessages(out.Path(file)), std::string());
      }
    }
  }

  // The main window's side: the file list's selected rows, the placeholder row not counted.
  void theMainWindowGivesItsSelectedRows() {
    lumo_fixtures::TempFolder folder("backup-main");
    const std::string asf = exporttest::MakeAsfRecording(folder, {.seconds = 2});
    const std::string container = exporttest::MakeContainerRecording(folder, {.seconds = 2});
    CSettings settings(CSettings::UserFile());
    MainWindow window(settings);
    QVERIFY(window.OnInitDialog());
    // The list names the ASF recording as not playable here, in a message box: closed.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    closer.start();
    window.Playback().Files().AddPaths({QString::fromStdString(asf), QString::fromStdString(container)});
    closer.stop();
    QCOMPARE(window.Controls().FileList()->topLevelItemCount(), 2);  // the ASF row stays, for backups
    window.Controls().FileList()->topLevelItem(1)->setSelected(true);
    const std::unique_ptr<BackupHost> host = MainWindowBackupHost(window);
    const std::vector<BackupHost::Row> rows = host->SelectedRows();
    QCOMPARE(rows.size(), size_t{1});
    QCOMPARE(rows[0].path, QString::fromStdString(container));
    QCOMPARE(rows[0].type, QString("264"));
    QVERIFY(!rows[0].startText.isEmpty());
    QCOMPARE(host->Engine(), window.Engine());
    window.OnDestroy();
  }

 private:
  // Timer ticks (without the second between them) with the posted messages delivered,
  // until the backup has ended.
  static void RunUntilDone(BackupDialog& dialog) {
    for (int tick = 0; tick < 20000 && dialog.Run().backupRunning; ++tick) {
      QCoreApplication::processEvents();
      dialog.OnTimer();
      QTest::qWait(5);
    }
    QCOMPARE(dialog.Run().backupRunning, 0);
  }

  // An ASF recording long enough that its export still runs when the test acts on it,
  // made once for the tests that need one.
  std::string LongRecording() {
    if (m_long.empty())
      m_long = exporttest::MakeAsfRecording(m_longFolder, {.seconds = 60, .width = 704, .height = 576});
    return m_long;
  }

  CLumo_Decode* m_engine = nullptr;
  lumo_fixtures::TempFolder m_longFolder{"backup-long"};
  std::string m_long;
};

int main(int argc, char** argv) {
  QTemporaryDir configHome;  // the main window's settings stay in the test's own folder
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  CLumo_PlayerApp app(argc, argv);
  CLanguageX language;
  language.Load((ResourceFolder() + "/Lumo_Player_Language-en.xml").c_str());
  InstallAppLanguage(&language, "Lumo_Player_Language-en.xml");
  BackupDialogTest test;
  const int failed = QTest::qExec(&test, argc, argv);
  InstallAppLanguage(nullptr, std::string());
  return failed;
}

#include "backup_dialog_test.moc"
