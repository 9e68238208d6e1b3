// The settings dialog: the folders in use and the stream choice it shows, its
// captions, saving to the user's settings file (and not to the working folder), a
// save that fails, cancelling, the folder chooser and the main window's folders, the
// language choice, and texts of either language that fit their controls.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "mainwnd/settings_dialog.h"
#include "app/services/settings.h"
#include "mainwnd/main_window.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "text_fit.h"

namespace {

// Reads the bytes as they are, so a comparison sees exact line ends. A file that can't be opened
// gives an empty string, not an error.
std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends, before a dialog reads the file.
void WriteAll(const QString& path, const std::string& text) { std::ofstream(path.toStdString(), std::ios::binary) << text; }

// Searches nested children too, by object name and type together, and gives null when either
// doesn't match. The strings passed by the tests must therefore stay equal to the object names set
// in the dialog.
template <typename Widget>
Widget* Child(QWidget* parent, const char* name) {
  return parent->findChild<Widget*>(name);
}

// Accepts a folder chooser with `path` chosen.
void ChooseFolder(QWidget* modal, const QString& path) {
  // The cast gives null for a modal window of another kind, and the check then returns before
  // anything is clicked.
  auto* chooser = qobject_cast<QFileDialog*>(modal);
  QVERIFY(chooser);
  chooser->setDirectory(path);
  // With an empty name field a folder chooser takes the folder it is showing, which is the one set
  // just above. Text left in the field would be taken as the choice instead.
  if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit")) name->clear();
  // QFileDialog makes accept() protected while QDialog has it public. The call through the base is
  // virtual, so the file dialog's own accept still runs.
  static_cast<QDialog*>(chooser)->accept();
}

// Runs the steps in turn, each on the modal window that is open when it comes.
class ModalScript {
 public:
  // Construct it before the call that opens the first window: that call blocks in the window's own
  // event loop, and it is this loop that fires the timer.
  explicit ModalScript(std::vector<std::function<void(QWidget*)>> steps) : m_steps(std::move(steps)) {
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A window stays modal for many ticks after its step was started. Skipping m_last keeps the
      // next step from being spent on the same window, and the range check makes a finished script
      // idle while it is still in scope.
      if (!modal || modal == m_last || m_next >= m_steps.size()) return;
      m_last = modal;
      // After this slot returns: a step that opens a modal window of its own must
      // not hold up the polling.
      const size_t step = m_next++;
      // The modal window is the context object, so a step still waiting is dropped if its window
      // is destroyed first.
      QTimer::singleShot(0, modal, [this, step, modal] { m_steps[step](modal); });
    });
    m_timer.start();
  }
  // Counts steps handed to the event loop, which is slightly ahead of steps that have finished. A
  // test that needs a step's effect has to check the effect as well.
  size_t done() const { return m_next; }

 private:
  std::vector<std::function<void(QWidget*)>> m_steps;
  size_t m_next = 0;
  // The window last given a step. It is only compared by address, never dereferenced, since that
  // window may be gone by now.
  QWidget* m_last = nullptr;
  QTimer m_timer;
};

}  // namespace

// The tests share one working folder, one settings file and the installed language. init() deletes
// the file before each test, so a test writes the contents it depends on, while the language stays
// installed from one test to the next and has to be put back by whoever changes it.
class SettingsDialogTest : public QObject {
  Q_OBJECT

  QTemporaryDir workingFolder;
  QString startFolder;
  QString file;  // the user's settings file

 private slots:
  void init() {
    startFolder = QDir::currentPath();
    // Started from a folder of its own: nothing may be written there.
    QVERIFY(QDir::setCurrent(workingFolder.path()));
    file = QString::fromStdString(TestSettings().File());
    QVERIFY(file.endsWith("/lumo/config.ini"));
    QVERIFY(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    // Reached only when the path checks above passed, because a failing QVERIFY returns from
    // init().
    QFile::remove(file);
  }

  void cleanup() {
    // The relative name is looked up in the working folder, so this must come before the start
    // folder is restored.
    QVERIFY(!QFile::exists("config.ini"));
    QDir::setCurrent(startFolder);
  }

  void OpensWithTheFoldersInUseAndTheStreamList() {
    // The file's VideoPath differs from the caller's on purpose: the field must show the folder
    // passed in, not the stored one.
    WriteAll(file, "[RealTimeVideoSet]\nStream=5\n[PathSet]\nVideoPath=/videos\n");
    SettingsDialog dialog(TestSettings());
    dialog.folders = {"/set/by/caller", "/videos/of/caller"};
    dialog.OnInitDialog();
    QCOMPARE(Child<QLineEdit>(&dialog, "pictureFolder")->text(), QString("/set/by/caller"));
    QCOMPARE(Child<QLineEdit>(&dialog, "videoFolder")->text(), QString("/videos/of/caller"));
    QCOMPARE(dialog.windowTitle(), QString("Settings"));
    QCOMPARE(Child<QGroupBox>(&dialog, "folderGroup")->title(), QString("Folders"));
    QCOMPARE(Child<QGroupBox>(&dialog, "liveGroup")->title(), QString("Live Video"));
    QCOMPARE(Child<QLabel>(&dialog, "pictureLabel")->text(), QString("Picture folder:"));
    QCOMPARE(Child<QLabel>(&dialog, "videoLabel")->text(), QString("Video folder:"));
    QCOMPARE(Child<QLabel>(&dialog, "streamLabel")->text(), QString("Stream:"));
    QCOMPARE(Child<QPushButton>(&dialog, "save")->text(), QString("Save"));
    QCOMPARE(Child<QPushButton>(&dialog, "exit")->text(), QString("Exit"));
    QCOMPARE(Child<QPushButton>(&dialog, "browsePicture")->text(), QString("..."));
    QComboBox* streams = Child<QComboBox>(&dialog, "streamList");
    QCOMPARE(streams->count(), 2);
    QCOMPARE(streams->itemText(0), QString("Main stream"));
    QCOMPARE(streams->itemText(1), QString("Sub stream"));
    QCOMPARE(streams->currentIndex(), 1);  // any value but 0
    // Showing 5 as the second entry must not turn the loaded value into 1 before the user saves.
    QCOMPARE(TestSettings().streamType, 5);
  }

  void SavingWritesTheUsersFileAtOnce() {
    WriteAll(file, "[LanguageSet]\nLanguage=x.xml\n");
    SettingsDialog dialog(TestSettings());
    dialog.OnInitDialog();
    // No Stream key in the file means 0, the main stream.
    QCOMPARE(TestSettings().streamType, 0);
    Child<QLineEdit>(&dialog, "pictureFolder")->setText("/pictures");
    Child<QLineEdit>(&dialog, "videoFolder")->setText("/videos");
    Child<QComboBox>(&dialog, "streamList")->setCurrentIndex(1);
    // The live login: the default word for both, the password never shown in clear.
    QCOMPARE(Child<QLabel>(&dialog, "userLabel")->text(), QString("User name"));
    QCOMPARE(Child<QLabel>(&dialog, "passwordLabel")->text(), QString("Password"));
    QLineEdit* user = Child<QLineEdit>(&dialog, "user");
    QLineEdit* password = Child<QLineEdit>(&dialog, "password");
    QCOMPARE(user->text(), QString("admin"));
    QCOMPARE(password->text(), QString("admin"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(user->echoMode(), QLineEdit::Normal);
    user->setText("viewer");
    password->setText("s3cret");
    MessageCatcher messages;
    QTest::mouseClick(Child<QPushButton>(&dialog, "save"), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList{"The settings have been saved."});
    QCOMPARE(messages.captions, QStringList{"Lumo Player"});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.folders.picturePath, std::string("/pictures"));
    QCOMPARE(TestSettings().streamType, 1);
    // The whole file is compared, so section order, key order and blank lines count, and a newly
    // saved key changes this text. The language section was there before and must survive, even
    // with a name the dialog doesn't offer.
    QCOMPARE(ReadAll(file), std::string("[LanguageSet]\nLanguage=x.xml\n\n[PathSet]\nPicPath=/pictures\n"
                                        "VideoPath=/videos\n\n[RealTimeVideoSet]\nStream=1\nUser=viewer\n"
                                        "Password=s3cret\n\n[PictureSet]\nKeepShape=0\n"));
    QCOMPARE(TestSettings().Login().user, std::string("viewer"));

    // Emptied folders are saved as the user's pictures and videos folders.
    SettingsDialog again(TestSettings());
    // This dialog's folders were never set, and it doesn't fetch /pictures and /videos from the
    // file saved above, so the save below works from empty fields.
    again.OnInitDialog();
    Child<QComboBox>(&again, "streamList")->setCurrentIndex(0);
    // Pictures keep their shape from now on.
    QCOMPARE(Child<QCheckBox>(&again, "keepShape")->isChecked(), false);
    Child<QCheckBox>(&again, "keepShape")->setChecked(true);
    // The message box of this save is taken by the same catcher, which is still in scope.
    again.OnOK();
    QCOMPARE(ReadConfigInt(kKeepShapeKey, file.toStdString()), 1);
    QCOMPARE(again.folders.picturePath, DefaultPictureFolder());
    QCOMPARE(Child<QLineEdit>(&again, "videoFolder")->text(), QString::fromStdString(DefaultVideoFolder()));
    QCOMPARE(ReadConfigText(kPicturePathKey, file.toStdString()), DefaultPictureFolder());
    QCOMPARE(ReadConfigText(kVideoPathKey, file.toStdString()), DefaultVideoFolder());
    QVERIFY(ReadAll(file).find("Stream=0") != std::string::npos);
    QCOMPARE(TestSettings().streamType, 0);
  }

  void TheLanguageIsChosenForTheNextStart() {
    WriteAll(file, "[LanguageSet]\nLanguage=Lumo_Player_Language-en.xml\n");
    SettingsDialog dialog(TestSettings());
    dialog.OnInitDialog();
    QCOMPARE(Child<QLabel>(&dialog, "languageLabel")->text(), QString("Language:"));
    QComboBox* languages = Child<QComboBox>(&dialog, "languageList");
    QCOMPARE(languages->count(), 2);
    QCOMPARE(languages->currentText(), QString("English"));
    languages->setCurrentIndex(1);
    MessageCatcher messages;
    dialog.OnOK();
    QCOMPARE(messages.texts, QStringList{"The settings have been saved.\n"
                                         "The new language shows when Lumo Player starts again."});
    QCOMPARE(ReadConfigText(kLanguageKey, file.toStdString()), std::string("Lumo_Player_Language-cn.xml"));

    // Saved again without a change of language: no word of it.
    SettingsDialog again(TestSettings());
    again.OnInitDialog();
    QCOMPARE(Child<QComboBox>(&again, "languageList")->currentText(), QString::fromUtf8("中文"));
    again.OnOK();
    // The catcher has gathered both saves: one text from the first dialog, one from this.
    QCOMPARE(messages.texts.size(), 2);
    QCOMPARE(messages.texts.last(), QString("The settings have been saved."));
  }

  void EveryTextFitsInEitherLanguage() {
    for (const char* languageFile : {"Lumo_Player_Language-en.xml", "Lumo_Player_Language-cn.xml"}) {
      CLanguageX language;
      language.Load((ResourceFolder() + "/" + languageFile).c_str());
      InstallAppLanguage(&language, languageFile);
      SettingsDialog dialog(TestSettings());
      dialog.OnInitDialog();
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      const QStringList cut = CutTexts(dialog);
      // Uninstalled before the result is checked, because a failing QVERIFY2 returns at once and
      // the language object ends with this pass of the loop.
      InstallAppLanguage(nullptr, std::string());
      QVERIFY2(cut.isEmpty(), qPrintable(QString(languageFile) + ": " + cut.join(" | ")));
    }
    // The tests after this one read English again.
    static CLanguageX english;
    // The object is static so that the installed pointer stays valid after this test returns.
    english.Load((ResourceFolder() + "/Lumo_Player_Language-en.xml").c_str());
    InstallAppLanguage(&english, "Lumo_Player_Language-en.xml");
  }

  void AFailedWriteSaysSoAndKeepsTheOldFile() {
    const std::string before = "[RealTimeVideoSet]\nStream=0\n";
    WriteAll(file, before);
    SettingsDialog dialog(TestSettings());
    dialog.folders = {"/pictures", "/videos"};
    dialog.OnInitDialog();
    Child<QComboBox>(&dialog, "streamList")->setCurrentIndex(1);
    // A file-size limit stands in for a full disk.
    rlimit unlimited{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG instead, whose text is the "File too large" expected below.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = unlimited;
    // Eight bytes is less than the 18 of the [RealTimeVideoSet] header alone, so no settings text
    // fits. Only the soft limit is lowered, which lets the process raise it again without
    // privileges.
    small.rlim_cur = 8;
    QStringList texts;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      setrlimit(RLIMIT_FSIZE, &unlimited);  // the box answered, the disk has room again
      texts << box->text();
      box->buttons().front()->click();
    });
    answer.start(10);
    // Lowered as late as possible, since the limit holds for every file this process writes.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    dialog.OnOK();
    // Lifts the limit also when no message box came to do it.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(texts, QStringList{"The settings could not be saved to " + file + ": File too large"});
    QCOMPARE(dialog.result(), int(QDialog::Rejected));  // still open: nothing was taken
    QCOMPARE(ReadAll(file), before);
    QCOMPARE(TestSettings().streamType, 0);
    // No partly written or temporary file may be left beside the old one.
    QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files), QStringList{"config.ini"});
  }

  void TheFolderChooserFillsTheField() {
    const QString chosen = workingFolder.filePath("shots");
    QVERIFY(QDir().mkpath(chosen));
    SettingsDialog dialog(TestSettings());
    dialog.OnInitDialog();
    QString title;
    ModalScript script({[&](QWidget* modal) {
      title = modal->windowTitle();
      ChooseFolder(modal, chosen);
    }});
    dialog.OnBrowse(SettingsDialog::PictureFolder);
    QCOMPARE(script.done(), size_t(1));
    QCOMPARE(title, QString("Choose a folder"));
    QCOMPARE(dialog.folders.picturePath, chosen.toStdString());
    QCOMPARE(Child<QLineEdit>(&dialog, "pictureFolder")->text(), chosen);
    // Cancelling the chooser changes nothing.
    ModalScript cancel({[](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
    // The first script is still polling but has used its only step, so it leaves this chooser to
    // the second.
    dialog.OnBrowse(SettingsDialog::VideoFolder);
    QCOMPARE(cancel.done(), size_t(1));
    QCOMPARE(dialog.folders.videoPath, std::string());
  }

  void TheMainWindowTakesTheFoldersOnlyOnSave() {
    WriteAll(file, "[PathSet]\nPicPath=/old\n");
    const std::string before = ReadAll(file);
    MainWindow window(TestSettings());
    QVERIFY(window.OnInitDialog());
    // The folders in use: the file's, else the user's videos folder.
    QCOMPARE(window.Folders().picturePath, std::string("/old"));
    QCOMPARE(window.Folders().videoPath, DefaultVideoFolder());
    const QString chosen = workingFolder.path();
    // Exit after browsing: neither the file nor the window's folders change.
    ModalScript cancel({[](QWidget* modal) { QTest::mouseClick(Child<QPushButton>(modal, "browsePicture"), Qt::LeftButton); },
                        [&](QWidget* modal) { ChooseFolder(modal, chosen); }});
    QTimer exitLater;
    QObject::connect(&exitLater, &QTimer::timeout, [&] {
      auto* settings = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
      // The count reaches 2 before the second step has run, so the folder is checked too. While
      // the chooser is open it is the active modal window, and the cast gives null.
      if (settings && cancel.done() >= 2 && settings->folders.picturePath == chosen.toStdString()) settings->reject();
    });
    exitLater.start(20);
    window.OnSettings();
    QCOMPARE(window.Folders().picturePath, std::string("/old"));
    QCOMPARE(ReadAll(file), before);

    // Save: the window takes both folders back.
    MessageCatcher messages;
    ModalScript save({[](QWidget* modal) {
      QCOMPARE(Child<QLineEdit>(modal, "pictureFolder")->text(), QString("/old"));
      Child<QLineEdit>(modal, "videoFolder")->setText("/new/videos");
      QTest::mouseClick(Child<QPushButton>(modal, "save"), Qt::LeftButton);
    }});
    // The exit timer is still running, but this dialog opens with /old, not the folder it waits
    // for, so it doesn't close it.
    window.OnSettings();
    QCOMPARE(window.Folders().picturePath, std::string("/old"));
    QCOMPARE(window.Folders().videoPath, std::string("/new/videos"));
    window.OnDestroy();
  }
};

LUMO_PLAYER_TEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
