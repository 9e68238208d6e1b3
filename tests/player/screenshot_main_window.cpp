// Opens the main window on a real display (Xvfb under the test) and saves what the
// display shows of it, in each view mode (and once with the Chinese texts), as PNG
// files in the folder given on the command line, so that anyone can look at the
// window without running it.

#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/lumo_player_app.h"
#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "widgets/image_button.h"

namespace {

QString g_folder;
const CLanguageX* g_english = nullptr;

CLumo_PlayerApp& App() { return *static_cast<CLumo_PlayerApp*>(QCoreApplication::instance()); }

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

  // Saves the window as the screen shows it.
  static void Save(MainWindow& window, const QString& name) {
    QCoreApplication::processEvents();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    QCoreApplication::processEvents();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    QVERIFY(!shot.isNull());
    QCOMPARE(shot.size(), window.size());
    const QString path = QDir(g_folder).filePath(name);
    QVERIFY2(shot.save(path), qPrintable(path));
    // The window is on the screen: its title strip and background are there.
    const QImage image = shot.toImage();
    QCOMPARE(image.pixelColor(60, 0), QColor(135, 135, 139));
    QCOMPARE(image.pixelColor(290, 400), QColor(40, 40, 50));
  }

 private slots:
  void EachViewMode() {
    MainWindow window(App().Settings());
    QVERIFY(window.OnInitDialog());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), window.screen()->availableGeometry().size());
    window.Grid()->SetWindowTitle(0, "CH1");
    window.Grid()->SetWindowTitle(1, "CH2");
    Save(window, "main_window_mode0_live.png");
    window.EnterMode(VIEW_REMOTE);  // the mode a chosen unit opens
    window.Layout(window.width(), window.height());
    Save(window, "main_window_mode1_remote.png");
    QTest::mouseClick(window.Buttons().modeFiles, Qt::LeftButton);
    QCOMPARE(window.Mode(), VIEW_FILES);
    window.SetSplitCount(9);
    Save(window, "main_window_mode2_files.png");
    window.OnDestroy();
  }

  void ChineseTexts() {
    CLanguageX chinese;
    QVERIFY(chinese.Load((ResourceFolder() + "/Lumo_Player_Language-cn.xml").c_str()));
    InstallAppLanguage(&chinese, "Lumo_Player_Language-cn.xml");
    MainWindow window(App().Settings());
    QVERIFY(window.OnInitDialog());
    window.show();
    window.Grid()->SetWindowTitle(0, "通道 1");
    QTest::mouseClick(window.Buttons().modeFiles, Qt::LeftButton);
    Save(window, "main_window_mode2_files_cn.png");
    window.OnDestroy();
    InstallAppLanguage(g_english, "Lumo_Player_Language-en.xml");
  }
};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot_main_window FOLDER\n");
    return 2;
  }
  g_folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_folder);
  int qtArgc = 1;
  QTemporaryDir configHome;  // the settings of this run only
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  CLumo_PlayerApp app(qtArgc, argv);
  CLanguageX english;
  english.Load((ResourceFolder() + "/Lumo_Player_Language-en.xml").c_str());
  g_english = &english;
  InstallAppLanguage(&english, "Lumo_Player_Language-en.xml");
  ScreenshotTest test;
  return QTest::qExec(&test, qtArgc, argv);
}
#include "screenshot_main_window.moc"
