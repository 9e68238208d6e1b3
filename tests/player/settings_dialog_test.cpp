// The settings dialog: what it reads from ./config.ini, its captions, saving,
// cancelling, the folder chooser and the main window's folders.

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
#include <fstream>
#include <functional>
#include <sstream>

#include "app/dlg_set.h"
#include "app/lumo_player_app.h"
#include "mainwnd/lumo_player_dlg.h"
#include "playback_test_support.h"
#include "player_test_main.h"

namespace {

std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const QString& path, const std::string& text) { std::ofstream(path.toStdString(), std::ios::binary) << text; }

template <typename Widget>
Widget* Child(QWidget* parent, int id) {
  return parent->findChild<Widget*>(QString::number(id));
}

// Accepts a folder chooser with `path` chosen.
void ChooseFolder(QWidget* modal, const QString& path) {
  auto* chooser = qobject_cast<QFileDialog*>(modal);
  QVERIFY(chooser);
  chooser->setDirectory(path);
  if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit")) name->clear();
  static_cast<QDialog*>(chooser)->accept();
}

// Runs the steps in turn, each on the modal window that is open when it comes.
class ModalScript {
 public:
  explicit ModalScript(std::vector<std::function<void(QWidget*)>> steps) : m_steps(std::move(steps)) {
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == m_last || m_next >= m_steps.size()) return;
      m_last = modal;
      // After this slot returns: a step that opens a modal window of its own must
      // not hold up the polling.
      const size_t step = m_next++;
      QTimer::singleShot(0, modal, [this, step, modal] { m_steps[step](modal); });
    });
    m_timer.start();
  }
  size_t done() const { return m_next; }

 private:
  std::vector<std::function<void(QWidget*)>> m_steps;
  size_t m_next = 0;
  QWidget* m_last = nullptr;
  QTimer m_timer;
};

}  // namespace

class SettingsDialogTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder;
  QString startFolder;

 private slots:
  void init() {
    startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));  // the dialog works on ./config.ini
    QFile::remove("config.ini");
  }

  void cleanup() { QDir::setCurrent(startFolder); }

  void OpensWithTheFileCaptionsAndStreamList() {
    WriteAll("config.ini", "[RealTimeVideoSet]\nStream=5\n[PathSet]\nVideoPath=/videos\n");
    CDlgSet dialog;
    dialog.picturePath = "/set/by/caller";
    dialog.OnInitDialog();
    // No PicPath in the file: empty, whatever the caller had.
    QCOMPARE(dialog.picturePath, std::string());
    QCOMPARE(Child<QLineEdit>(&dialog, 1020)->text(), QString());
    QCOMPARE(Child<QLineEdit>(&dialog, 1022)->text(), QString("/videos"));
    QCOMPARE(dialog.windowTitle(), QString("Settings"));
    QCOMPARE(Child<QGroupBox>(&dialog, 1051)->title(), QString("Folders"));
    QCOMPARE(Child<QGroupBox>(&dialog, 1053)->title(), QString("Live Video"));
    QCOMPARE(Child<QLabel>(&dialog, 1035)->text(), QString("Picture folder:"));
    QCOMPARE(Child<QLabel>(&dialog, 1036)->text(), QString("Video folder:"));
    QCOMPARE(Child<QLabel>(&dialog, 1034)->text(), QString("Stream:"));
    QCOMPARE(Child<QPushButton>(&dialog, 1)->text(), QString("Save"));
    QCOMPARE(Child<QPushButton>(&dialog, 2)->text(), QString("Exit"));
    QCOMPARE(Child<QPushButton>(&dialog, 1024)->text(), QString("..."));
    QComboBox* streams = Child<QComboBox>(&dialog, 1088);
    QCOMPARE(streams->count(), 2);
    QCOMPARE(streams->itemText(0), QString("Main stream"));
    QCOMPARE(streams->itemText(1), QString("Sub stream"));
    QCOMPARE(streams->currentIndex(), 1);  // any value but 0
    QCOMPARE(theApp->streamType, 5);
  }

  void SavingWritesTheFileAtOnce() {
    WriteAll("config.ini", "[LanguageSet]\nLanguage=x.xml\n");
    CDlgSet dialog;
    dialog.OnInitDialog();
    QCOMPARE(theApp->streamType, 0);
    Child<QLineEdit>(&dialog, 1020)->setText("/pictures");
    Child<QLineEdit>(&dialog, 1022)->setText("/videos");
    Child<QComboBox>(&dialog, 1088)->setCurrentIndex(1);
    MessageCatcher messages;
    QTest::mouseClick(Child<QPushButton>(&dialog, 1), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList{"The settings have been saved."});
    QCOMPARE(messages.captions, QStringList{"Lumo Player"});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.picturePath, std::string("/pictures"));
    QCOMPARE(theApp->streamType, 1);
    const std::string text = ReadAll("config.ini");
    QVERIFY(text.find("Language=x.xml") != std::string::npos);  // other lines stay
    QVERIFY(text.find("PicPath=/pictures") != std::string::npos);
    QVERIFY(text.find("VideoPath=/videos") != std::string::npos);
    QVERIFY(text.find("Stream=1") != std::string::npos);

    CDlgSet again;
    again.OnInitDialog();
    Child<QComboBox>(&again, 1088)->setCurrentIndex(0);
    again.OnOK();
    QVERIFY(ReadAll("config.ini").find("Stream=0") != std::string::npos);
    QCOMPARE(theApp->streamType, 0);
  }

  void TheFolderChooserFillsTheField() {
    const QString chosen = folder.filePath("shots");
    QVERIFY(QDir().mkpath(chosen));
    CDlgSet dialog;
    dialog.OnInitDialog();
    QString title;
    ModalScript script({[&](QWidget* modal) {
      title = modal->windowTitle();
      ChooseFolder(modal, chosen);
    }});
    dialog.OnBrowse(1024);
    QCOMPARE(script.done(), size_t(1));
    QCOMPARE(title, QString("Choose a folder"));
    QCOMPARE(dialog.picturePath, chosen.toStdString());
    QCOMPARE(Child<QLineEdit>(&dialog, 1020)->text(), chosen);
    // Cancelling the chooser changes nothing.
    ModalScript cancel({[](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
    dialog.OnBrowse(1025);
    QCOMPARE(cancel.done(), size_t(1));
    QCOMPARE(dialog.videoPath, std::string());
  }

  void TheMainWindowTakesTheFoldersOnlyOnSave() {
    WriteAll("config.ini", "[PathSet]\nPicPath=/old\n");
    const std::string before = ReadAll("config.ini");
    CLumo_PlayerDlg window;
    QVERIFY(window.OnInitDialog());
    window.picturePath = "/main/pictures";
    const QString chosen = folder.path();
    // Exit after browsing: neither the file nor the window's folders change.
    ModalScript cancel({[](QWidget* modal) { QTest::mouseClick(Child<QPushButton>(modal, 1024), Qt::LeftButton); },
                        [&](QWidget* modal) { ChooseFolder(modal, chosen); }});
    QTimer exitLater;
    QObject::connect(&exitLater, &QTimer::timeout, [&] {
      auto* settings = qobject_cast<CDlgSet*>(QApplication::activeModalWidget());
      if (settings && cancel.done() >= 2 && settings->picturePath == chosen.toStdString()) settings->reject();
    });
    exitLater.start(20);
    window.OnSettings();
    QCOMPARE(window.picturePath, std::string("/main/pictures"));
    QCOMPARE(ReadAll("config.ini"), before);

    // Save: the window takes both folders back.
    MessageCatcher messages;
    ModalScript save({[](QWidget* modal) {
      Child<QLineEdit>(modal, 1022)->setText("/new/videos");
      QTest::mouseClick(Child<QPushButton>(modal, 1), Qt::LeftButton);
    }});
    window.OnSettings();
    QCOMPARE(window.picturePath, std::string("/old"));
    QCOMPARE(window.videoPath, std::string("/new/videos"));
    window.OnDestroy();
  }
};

LUMO_PLAYER_TEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
